// Conversion between the interpreter's words (UTF-8) and the host's bytes
// (the system encoding), done the same way by every command, and a word as
// a refusal quotes it. A command's whole argv is converted by host_words()
// in command_words.h.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <string>

namespace qiv {

// A script word as the host's bytes: for paths, names and program
// arguments. False, with why in problem, when the host cannot be given the
// word as it is: it holds a NUL character (which would cut it short) or a
// character the system encoding has no bytes for (which would become "?").
bool to_host_bytes(const char *word, std::string &bytes, std::string &problem);

// A word as a message can quote it: control characters (NUL among them)
// as \xNN, so a refusal never carries a line break, a NUL or a terminal
// escape; at most 64 characters, then "...".
std::string printable(const std::string &utf);

// Bytes the host gave (program output, an argument word, an account field)
// as a new interpreter string; always well-formed, whatever the bytes.
Tcl_Obj *script_word(const char *bytes, size_t len);
Tcl_Obj *script_word(const std::string &bytes);

}  // namespace qiv
