// A single-threaded event notifier for the shell's one interpreter thread.
#pragma once

namespace qiv {

// Replaces Tcl's notifier (which hands every poll to a separate notifier
// thread and waits for its answer) by one that polls the file descriptors
// itself. Must run before Tcl is initialised.
void InstallNotifier();

}  // namespace qiv
