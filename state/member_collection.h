// The members unpack programs report, noted in an entry set while a run
// goes on, without a script call per line: each one an entry with empty
// fields and from TAG:N (N the counted run that reported it), and each one
// hashed ahead once the program has gone on to the next.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qiv {

// A reported line as a path relative to the target: a leading "./" and
// trailing "/" dropped; "" for a line that names no member there (empty,
// absolute or with a ".." component).
std::string member_path(std::string_view line);

// Collecting into set (made when absent) from the runs unpacking into top;
// one going on is stopped first.
void start_collecting(Tcl_Interp *interp, const std::string &set, const std::string &top, const std::string &tag);
// Stops collecting, the last member queued for hashing: how many members
// were noted.
size_t stop_collecting(Tcl_Interp *interp);

// A counted run starts: the members it reports carry the next number.
void collecting_run_started(Tcl_Interp *interp);
// A line a counted run printed.
void collect_member(Tcl_Interp *interp, std::string_view line);

}  // namespace qiv
