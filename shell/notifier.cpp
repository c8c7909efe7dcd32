// The event notifier: file handlers, waiting with a timeout, and wake-ups.
//
// Tcl's threaded build polls through a helper thread: every non-blocking
// event check (two per "update") becomes a round trip between threads. This
// shell's threads each poll their own descriptors directly. Tcl keeps one
// notifier per thread, so every thread that runs an event loop (the main
// one, and any a script starts with the Thread package) has its own
// handlers and its own wake-up pipe.
#include "shell/notifier.h"

#include <fcntl.h>
#include <poll.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace qiv {

namespace {

struct FileHandler {
    int fd;
    int mask;        // TCL_READABLE | TCL_WRITABLE | TCL_EXCEPTION wanted
    int readyMask;   // conditions seen and not yet dispatched
    Tcl_FileProc *proc;
    ClientData clientData;
};

struct FileEvent {
    Tcl_Event header;  // must come first: Tcl frees the event as a block
    int fd;
};

// One thread's notifier.
struct ThreadNotifier {
    std::vector<FileHandler> handlers;
    std::vector<pollfd> pollSet;
    int wakePipe[2] = {-1, -1};  // written by alertNotifier, from any thread
};

// The calling thread's notifier, made by initNotifier on that thread.
thread_local ThreadNotifier *current = nullptr;

FileHandler *FindHandler(int fd) {
    for (FileHandler &h : current->handlers)
        if (h.fd == fd) return &h;
    return nullptr;
}

void CreateFileHandler(int fd, int mask, Tcl_FileProc *proc, ClientData clientData) {
    if (FileHandler *h = FindHandler(fd)) {
        h->mask = mask;
        h->proc = proc;
        h->clientData = clientData;
        return;
    }
    current->handlers.push_back({fd, mask, 0, proc, clientData});
}

void DeleteFileHandler(int fd) {
    if (FileHandler *h = FindHandler(fd))
        current->handlers.erase(current->handlers.begin() + (h - current->handlers.data()));
}

int FileEventProc(Tcl_Event *event, int flags) {
    if (!(flags & TCL_FILE_EVENTS)) return 0;  // leave it queued
    int fd = reinterpret_cast<FileEvent *>(event)->fd;
    FileHandler *h = FindHandler(fd);
    if (!h) return 1;  // deleted since it was queued
    int mask = h->readyMask & h->mask;
    h->readyMask = 0;
    if (mask) {
        // The handler may create or delete handlers: copy what it needs.
        Tcl_FileProc *proc = h->proc;
        ClientData clientData = h->clientData;
        proc(clientData, mask);
    }
    return 1;
}

void SetTimer(const Tcl_Time *) {
    // Timers are handled by the timeout of WaitForEvent.
}

int WaitForEvent(const Tcl_Time *timePtr) {
    ThreadNotifier &n = *current;
    n.pollSet.clear();
    n.pollSet.push_back({n.wakePipe[0], POLLIN, 0});
    for (const FileHandler &h : n.handlers) {
        short events = 0;
        if (h.mask & TCL_READABLE) events |= POLLIN;
        if (h.mask & TCL_WRITABLE) events |= POLLOUT;
        if (h.mask & TCL_EXCEPTION) events |= POLLPRI;
        // A muted handler is not polled at all: poll reports a hang-up or an
        // error whatever was asked for, so a closed descriptor would wake
        // every wait at once and spin.
        n.pollSet.push_back({events ? h.fd : -1, events, 0});
    }

    timespec timeout{};
    timespec *timeoutPtr = nullptr;
    if (timePtr) {
        timeout.tv_sec = timePtr->sec;
        timeout.tv_nsec = timePtr->usec * 1000L;
        timeoutPtr = &timeout;
    }
    int ready = ppoll(n.pollSet.data(), n.pollSet.size(), timeoutPtr, nullptr);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;

    if (n.pollSet[0].revents & POLLIN) {
        char drain[64];
        while (read(n.wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    int found = 0;
    for (size_t i = 1; i < n.pollSet.size(); ++i) {
        short rev = n.pollSet[i].revents;
        if (!rev) continue;
        FileHandler *h = &n.handlers[i - 1];  // built from handlers just above
        int mask = 0;
        // Hang-up and errors count as readable: the reader then sees the end.
        if (rev & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) mask |= TCL_READABLE;
        if (rev & (POLLOUT | POLLERR)) mask |= TCL_WRITABLE;
        if (rev & POLLPRI) mask |= TCL_EXCEPTION;
        mask &= h->mask;
        if (!mask) continue;
        if (h->readyMask == 0) {
            auto *ev = reinterpret_cast<FileEvent *>(Tcl_Alloc(sizeof(FileEvent)));
            ev->header.proc = FileEventProc;
            ev->fd = h->fd;
            Tcl_QueueEvent(&ev->header, TCL_QUEUE_TAIL);
        }
        h->readyMask = mask;
        ++found;
    }
    return found > 0 ? 1 : 0;
}

ClientData InitNotifier() {
    auto *n = new ThreadNotifier;
    if (pipe2(n->wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        Tcl_Panic("cannot create the notifier's wake-up pipe");
    current = n;
    return n;
}

void FinalizeNotifier(ClientData clientData) {
    auto *n = static_cast<ThreadNotifier *>(clientData);
    if (!n) return;
    close(n->wakePipe[0]);
    close(n->wakePipe[1]);
    if (current == n) current = nullptr;
    delete n;
}

void AlertNotifier(ClientData clientData) {
    auto *n = static_cast<ThreadNotifier *>(clientData);
    if (!n) return;
    char byte = 0;
    ssize_t ignored = write(n->wakePipe[1], &byte, 1);  // a full pipe wakes anyway
    (void)ignored;
}

void ServiceModeHook(int) {}

}  // namespace

void InstallNotifier() {
    Tcl_NotifierProcs procs{};
    procs.setTimerProc = SetTimer;
    procs.waitForEventProc = WaitForEvent;
    procs.createFileHandlerProc = CreateFileHandler;
    procs.deleteFileHandlerProc = DeleteFileHandler;
    procs.initNotifierProc = InitNotifier;
    procs.finalizeNotifierProc = FinalizeNotifier;
    procs.alertNotifierProc = AlertNotifier;
    procs.serviceModeHookProc = ServiceModeHook;
    Tcl_SetNotifier(&procs);
}

}  // namespace qiv
