// A command's words as the host's bytes, checked before anything is done.
#pragma once

#include <tcl.h>

#include <string>
#include <vector>

namespace qiv {

// Every word of argv as host bytes (see to_host_bytes). On a word the host
// cannot be given unchanged: TCL_ERROR, with 'bad argument "WORD": why' as
// the result; else TCL_OK.
int host_words(Tcl_Interp *interp, int argc, const char *argv[], std::vector<std::string> &words);

// The kind word of an account command, "user" or "group": true with user
// set; else false, with 'bad kind "WORD": must be user or group' as the
// result.
bool account_kind(Tcl_Interp *interp, const char *word, bool &user);

}  // namespace qiv
