// The event notifier: file handlers, waiting with a timeout, and wake-ups.
//
// Tcl's threaded build polls through a helper thread: every non-blocking
// event check (two per "update") becomes a round trip between threads. This
// shell runs Tcl on one thread only, so it polls the descriptors directly.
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

std::vector<FileHandler> handlers;
std::vector<pollfd> pollSet;
int wakePipe[2] = {-1, -1};  // written by Tcl_AlertNotifier, from any thread

FileHandler *findHandler(int fd) {
    for (FileHandler &h : handlers)
        if (h.fd == fd) return &h;
    return nullptr;
}

void createFileHandler(int fd, int mask, Tcl_FileProc *proc, ClientData clientData) {
    if (FileHandler *h = findHandler(fd)) {
        h->mask = mask;
        h->proc = proc;
        h->clientData = clientData;
        return;
    }
    handlers.push_back({fd, mask, 0, proc, clientData});
}

void deleteFileHandler(int fd) {
    if (FileHandler *h = findHandler(fd)) handlers.erase(handlers.begin() + (h - handlers.data()));
}

int fileEventProc(Tcl_Event *event, int flags) {
    if (!(flags & TCL_FILE_EVENTS)) return 0;  // leave it queued
    int fd = reinterpret_cast<FileEvent *>(event)->fd;
    FileHandler *h = findHandler(fd);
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

void setTimer(const Tcl_Time *) {
    // Timers are handled by the timeout of waitForEvent.
}

int waitForEvent(const Tcl_Time *timePtr) {
    pollSet.clear();
    pollSet.push_back({wakePipe[0], POLLIN, 0});
    for (const FileHandler &h : handlers) {
        short events = 0;
        if (h.mask & TCL_READABLE) events |= POLLIN;
        if (h.mask & TCL_WRITABLE) events |= POLLOUT;
        if (h.mask & TCL_EXCEPTION) events |= POLLPRI;
        pollSet.push_back({h.fd, events, 0});
    }

    timespec timeout{};
    timespec *timeoutPtr = nullptr;
    if (timePtr) {
        timeout.tv_sec = timePtr->sec;
        timeout.tv_nsec = timePtr->usec * 1000L;
        timeoutPtr = &timeout;
    }
    int n = ppoll(pollSet.data(), pollSet.size(), timeoutPtr, nullptr);
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;

    if (pollSet[0].revents & POLLIN) {
        char drain[64];
        while (read(wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    int found = 0;
    for (size_t i = 1; i < pollSet.size(); ++i) {
        short rev = pollSet[i].revents;
        if (!rev) continue;
        FileHandler *h = &handlers[i - 1];  // built from handlers just above
        int mask = 0;
        // Hang-up and errors count as readable: the reader then sees the end.
        if (rev & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) mask |= TCL_READABLE;
        if (rev & (POLLOUT | POLLERR)) mask |= TCL_WRITABLE;
        if (rev & POLLPRI) mask |= TCL_EXCEPTION;
        mask &= h->mask;
        if (!mask) continue;
        if (h->readyMask == 0) {
            auto *ev = reinterpret_cast<FileEvent *>(Tcl_Alloc(sizeof(FileEvent)));
            ev->header.proc = fileEventProc;
            ev->fd = h->fd;
            Tcl_QueueEvent(&ev->header, TCL_QUEUE_TAIL);
        }
        h->readyMask = mask;
        ++found;
    }
    return found > 0 ? 1 : 0;
}

ClientData initNotifier() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Tcl_Panic("cannot create the notifier's wake-up pipe");
    }
    return reinterpret_cast<ClientData>(&handlers);
}

void finalizeNotifier(ClientData) {
    handlers.clear();
}

void alertNotifier(ClientData) {
    char byte = 0;
    ssize_t ignored = write(wakePipe[1], &byte, 1);  // a full pipe wakes anyway
    (void)ignored;
}

void serviceModeHook(int) {}

}  // namespace

void InstallNotifier() {
    Tcl_NotifierProcs procs{};
    procs.setTimerProc = setTimer;
    procs.waitForEventProc = waitForEvent;
    procs.createFileHandlerProc = createFileHandler;
    procs.deleteFileHandlerProc = deleteFileHandler;
    procs.initNotifierProc = initNotifier;
    procs.finalizeNotifierProc = finalizeNotifier;
    procs.alertNotifierProc = alertNotifier;
    procs.serviceModeHookProc = serviceModeHook;
    Tcl_SetNotifier(&procs);
}

}  // namespace qiv
