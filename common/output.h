// The shell's own lines on standard output, in order with what the script
// printed, and the one way a host failure ends the process.
#pragma once

#include <string>

#include "common/host_error.h"

namespace qiv {

// Flushes Tcl's stdout channel and then C's: scripts print through the one,
// the shell's own messages go through the other, and neither may overtake.
void flush_stdout();

// One line of the shell's own on standard output, after what the script
// printed, flushed at once.
void print_line(const std::string &line);

// A host failure that a command cannot get past: "Error - MESSAGE" on
// standard output after what the script printed, the system's reason on
// standard error, and the process ends with status 1.
[[noreturn]] void host_failure(const HostError &error);
[[noreturn]] void host_failure(const std::string &message);
// The same with the system's reason for a message of its own form.
[[noreturn]] void host_failure(const std::string &message, int err);

}  // namespace qiv
