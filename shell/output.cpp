#include "shell/commands.h"

#include <cstdio>
#include <cstdlib>

namespace qiv {

void flushStdout() {
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
    std::fflush(stdout);
}

void printLine(const std::string &line) {
    flushStdout();  // what the UI script printed so far comes first
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void hostFailure(const std::string &message) {
    // Flushed by printLine: exit handlers must not be able to lose the message.
    printLine("Error - " + message);
    std::exit(1);
}

}  // namespace qiv
