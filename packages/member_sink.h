// Where the members an unpack program reports go, besides the script's
// ::qiv::unpacked: the progress code knows only this hook, the shell points
// it at the installation state's collection (state/member_collection.h) at
// start-up. With none set the members only go to the script.
#pragma once

#include <tcl.h>

#include <string_view>

namespace qiv {

struct MemberSink {
    // A counted run starts: the members it reports carry the next number.
    void (*run_started)(Tcl_Interp *interp);
    // A line a counted run printed, its line end dropped.
    void (*member)(Tcl_Interp *interp, std::string_view line);
};

// Sets the sink for every interpreter (nullptr: none); sink must outlive its
// use. Returns the one it replaces.
const MemberSink *set_member_sink(const MemberSink *sink);
const MemberSink *member_sink();

}  // namespace qiv
