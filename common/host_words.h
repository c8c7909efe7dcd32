// Conversion between the interpreter's words (UTF-8) and the host's bytes
// (the system encoding), the way the rest of the host reads them.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <string>

namespace qiv {

// A script word as the host's bytes: for paths, names and program arguments.
std::string host_bytes(const char *word);

// Bytes the host gave (program output, an argument word) as a new
// interpreter string; always well-formed, whatever the bytes.
Tcl_Obj *script_word(const char *bytes, size_t len);
Tcl_Obj *script_word(const char *text);

}  // namespace qiv
