// Conventions shared by the installer command procedures.
#pragma once

#include <tcl.h>

#include <string>

namespace qiv {

// The one error every installer command reports for a wrong word count.
inline int wrongNumArgs(Tcl_Interp *interp) {
    Tcl_SetResult(interp, const_cast<char *>("wrong # args"), TCL_STATIC);
    return TCL_ERROR;
}

// Flushes Tcl's stdout channel and then C's: scripts print through the one,
// the shell's own messages go through the other, and neither may overtake.
void flushStdout();

// One line of the shell's own on standard output, after what the UI script
// printed, flushed at once.
void printLine(const std::string &line);

// A host failure that a command cannot get past: "Error - MESSAGE" on
// standard output, after what the UI script printed, and the process ends
// with status 1.
[[noreturn]] void hostFailure(const std::string &message);

// Set at compile time: the legacy build appends new groups to /etc/group and
// prints extra diagnostics from user_exists.
constexpr bool kLegacyBuild = QIV_LEGACY != 0;

}  // namespace qiv
