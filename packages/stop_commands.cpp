// ::qiv::cancel and ::qiv::stopped make and read the stop request (see
// stop_request.h); ::qiv::trapsignals turns SIGINT, SIGTERM and SIGHUP into
// the same request and runs a script of the installer's for each.
//
// A signal handler may do very little: it records the request (which wakes
// any run waiting on a child program) and writes the signal's number to a
// notice pipe. A thread of ours, with every signal blocked, reads that pipe
// and does what a handler must not: Tcl_AsyncMark takes locks that the
// interrupted thread may be holding. It marks each trapping interpreter's
// async handler, which runs the script at the next safe point: between two
// commands, or in the event loop, whose wait the mark's alert to the
// interpreter's thread ends (vwait with nothing else to do included, with
// Tcl's notifier and with the shells' own alike).
#include "packages/stop_commands.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/command_result.h"
#include "common/stop_request.h"

namespace qiv {

namespace {

const int kTrapped[] = {SIGINT, SIGTERM, SIGHUP};
const char kTrapKey[] = "qiv::trapsignals";

unsigned bit(int signo) { return 1u << signo; }

// One interpreter's trap, made by its first ::qiv::trapsignals and kept as
// its associated data until it is deleted.
struct Trap {
    Tcl_Interp *interp;
    Tcl_AsyncHandler async = nullptr;
    Tcl_Obj *script = nullptr;  // nullptr: signals are only recorded
    unsigned pending = 0;       // signals not yet given to the script (under traps_lock)
};

std::mutex traps_lock;
// Under traps_lock: the traps the watcher marks, whether the watcher and
// the handlers are in place, and whether Tcl is being finalized (no more
// calls into it from the watcher then).
std::vector<Trap *> traps;
bool watching = false;
bool finalizing = false;

// Written by the signal handler: a lock-free atomic.
std::atomic<int> notice_write{-1};

void on_signal(int signo) {
    int saved = errno;
    request_stop(stop_reason_for_signal(signo));
    int fd = notice_write.load();
    if (fd >= 0) {
        auto byte = static_cast<unsigned char>(signo);
        ssize_t ignored = write(fd, &byte, 1);  // full: the watcher is behind, and will see one
        (void)ignored;
    }
    errno = saved;
}

void *watch(void *arg) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        unsigned char signo;
        ssize_t n = read(fd, &signo, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        std::lock_guard<std::mutex> hold(traps_lock);
        if (finalizing) continue;
        for (Trap *trap : traps) {
            trap->pending |= bit(signo);
            Tcl_AsyncMark(trap->async);
        }
    }
}

void stop_watching(ClientData) {
    std::lock_guard<std::mutex> hold(traps_lock);
    finalizing = true;
}

// Under traps_lock: the notice pipe, the watcher and the handlers, once.
// A signal the installer was started with ignored (nohup, a background
// job) stays ignored. Empty, or what failed.
std::string start_watching() {
    if (watching) return std::string();
    stop_wake_fd();  // before any handler can want it
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
    // The handler must never block; the watcher does, in read.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);  // the watcher inherits "all blocked"
    pthread_t thread;
    int err = pthread_create(&thread, nullptr, watch,
                             reinterpret_cast<void *>(static_cast<intptr_t>(ends[0])));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (err != 0) {
        close(ends[0]);
        close(ends[1]);
        return std::string("cannot start a thread: ") + std::strerror(err);
    }
    pthread_detach(thread);
    notice_write.store(ends[1]);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signo : kTrapped) sigaddset(&action.sa_mask, signo);
    // Waits on child programs use poll, which a signal always interrupts
    // (and the wake-up pipe ends anyway). Restarting keeps the script's own
    // blocking reads, writes and waits from failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signo : kTrapped) {
        struct sigaction old {};
        if (sigaction(signo, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
            old.sa_handler == SIG_IGN)
            continue;
        sigaction(signo, &action, nullptr);
    }
    Tcl_CreateExitHandler(stop_watching, nullptr);
    watching = true;
    return std::string();
}

const char *signal_name(int signo) { return stop_reason_name(stop_reason_for_signal(signo)); }

// The async handler: the script once for each signal that came since it
// last ran (several of one signal make one run), at global level, leaving
// the interrupted work's result and return code as they were.
int run_trap(ClientData data, Tcl_Interp *interp, int code) {
    auto *trap = static_cast<Trap *>(data);
    unsigned pending;
    {
        std::lock_guard<std::mutex> hold(traps_lock);
        pending = std::exchange(trap->pending, 0u);
    }
    if (pending == 0 || trap->script == nullptr) return code;
    Tcl_Interp *target = trap->interp;
    const bool own = interp == target;
    Tcl_Obj *script = trap->script;
    Tcl_IncrRefCount(script);  // the script may replace itself
    Tcl_Preserve(target);      // or delete the interpreter, trap and all
    Tcl_InterpState state = Tcl_SaveInterpState(target, own ? code : TCL_OK);
    for (int signo : kTrapped) {
        if (!(pending & bit(signo)) || Tcl_InterpDeleted(target)) continue;
        Tcl_Obj *command = Tcl_DuplicateObj(script);
        Tcl_IncrRefCount(command);
        Tcl_AppendStringsToObj(command, " ", signal_name(signo), static_cast<char *>(nullptr));
        int result = Tcl_EvalObjEx(target, command, TCL_EVAL_GLOBAL);
        Tcl_DecrRefCount(command);
        if (result != TCL_OK) {
            Tcl_AddErrorInfo(target, "\n    (script of ::qiv::trapsignals)");
            Tcl_BackgroundException(target, result);
        }
    }
    Tcl_DecrRefCount(script);
    int restored = Tcl_RestoreInterpState(target, state);
    Tcl_Release(target);  // the trap may be gone from here on
    return own ? restored : code;
}

void forget_trap(ClientData data, Tcl_Interp *) {
    auto *trap = static_cast<Trap *>(data);
    bool tcl_finalizing;
    {
        std::lock_guard<std::mutex> hold(traps_lock);
        traps.erase(std::remove(traps.begin(), traps.end(), trap), traps.end());
        tcl_finalizing = finalizing;
    }
    if (!tcl_finalizing) Tcl_AsyncDelete(trap->async);
    if (trap->script) Tcl_DecrRefCount(trap->script);
    delete trap;
}

// The interpreter's trap, made on first use (under traps_lock).
Trap *trap_of(Tcl_Interp *interp) {
    if (auto *trap = static_cast<Trap *>(Tcl_GetAssocData(interp, kTrapKey, nullptr))) return trap;
    auto *trap = new Trap{interp};
    trap->async = Tcl_AsyncCreate(run_trap, trap);
    Tcl_SetAssocData(interp, kTrapKey, forget_trap, trap);
    traps.push_back(trap);
    return trap;
}

bool blank(const char *text) {
    for (; *text; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

}  // namespace

int trapsignalsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 1 && argc != 2) return wrong_num_args(interp);
    Trap *trap;
    {
        std::lock_guard<std::mutex> hold(traps_lock);
        std::string failure = start_watching();
        if (!failure.empty()) return set_result(interp, "cannot trap signals: " + failure, TCL_ERROR);
        trap = trap_of(interp);
    }
    Tcl_Obj *script = nullptr;
    if (argc == 2 && !blank(argv[1])) {
        script = Tcl_NewStringObj(argv[1], -1);
        Tcl_IncrRefCount(script);
    }
    if (trap->script) Tcl_DecrRefCount(trap->script);
    trap->script = script;
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int cancelCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 1) return wrong_num_args(interp);
    request_stop(StopReason::cancelled);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int stoppedCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 1 && argc != 2) return wrong_num_args(interp);
    if (argc == 2 && std::strcmp(argv[1], "-reset") != 0)
        return set_result(interp, std::string("bad option \"") + argv[1] + "\": must be -reset", TCL_ERROR);
    StopReason reason = argc == 2 ? reset_stop() : stop_reason();
    return set_result(interp, stop_reason_name(reason), TCL_OK);
}

}  // namespace qiv
