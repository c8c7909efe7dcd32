// A thread that works beside the interpreter for the life of the process.
#pragma once

namespace qiv {

// Starts work on a detached thread that handles no signal (they stay with
// the threads that handle them); false when no thread could be made.
bool start_background_thread(void *(*work)(void *));

}  // namespace qiv
