#include "common/output.h"

#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qiv {

void flush_stdout() {
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
    std::fflush(stdout);
}

void print_line(const std::string &line) {
    flush_stdout();  // what the script printed so far comes first
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void host_failure(const std::string &message) {
    // Flushed by print_line: exit handlers must not be able to lose the message.
    print_line("Error - " + message);
    std::exit(1);
}

namespace {

void print_reason(const std::string &reason) {
    if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR)) Tcl_Flush(err);
    std::fprintf(stderr, "qivinstall: %s\n", reason.c_str());
    std::fflush(stderr);
}

}  // namespace

void host_failure(const HostError &error) {
    print_reason(error.reason());
    host_failure(error.message());
}

void host_failure(const std::string &message, int err) {
    print_reason(message + ": " + std::strerror(err));
    host_failure(message);
}

}  // namespace qiv
