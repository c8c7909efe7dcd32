/*
 * Makes a detached thread with signals blocked around its creation.
 */
#include "common/background_thread.h"

#include <pthread.h>
#include <signal.h>

namespace qiv {

bool start_background_thread(void *(*work)(void *)) {
    sigset_t all, before;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so blocking must come before pthread_create.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    bool ok = pthread_create(&thread, nullptr, work, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (ok) pthread_detach(thread);
    return ok;
}

}  // namespace qiv
