#include "shell/commands.h"

#include <cstdio>
#include <cstdlib>

namespace qiv {

void flushStdout() {
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
    std::fflush(stdout);
}

void hostFailure(const std::string &message) {
    flushStdout();  // what the UI script printed so far comes first
    std::printf("Error - %s\n", message.c_str());
    // Flushed here: exit handlers must not be able to lose the message.
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace qiv
