#include "shell/event_restriction.h"

#include <X11/Xlib.h>
#include <tk.h>

#include "packages/wait_hook.h"

namespace qiv {

namespace {

// Set once by InstallWindowUpkeep, read only on that thread afterwards.
Tcl_ThreadId ownerThread = nullptr;
Display *display = nullptr;
Atom sendAtom = None;  // the property through which "send" delivers scripts

// At most this many events and idle rounds per call: a script that keeps
// queueing idle work cannot hold the wait. The next silence goes on.
constexpr int kMaxRounds = 500;

// Whether the restriction is in force, and what it replaced.
bool restricting = false;
Tk_RestrictProc *previousProc = nullptr;
ClientData previousArg = nullptr;

bool Keeps(const XEvent *event) {
    switch (event->type) {
        case Expose:
        case GraphicsExpose:
        case NoExpose:
        case ConfigureNotify:
        case MapNotify:
        case UnmapNotify:
        case VisibilityNotify:
        case ReparentNotify:
        case GravityNotify:
            return true;
        case PropertyNotify:
            // The window manager's WM_STATE and _NET_WM_STATE, a
            // selection's transfer; but a "send" from another application
            // would evaluate its script.
            return event->xproperty.atom != sendAtom;
        default:
            // Input, focus, crossing, client messages, selection requests,
            // keymap and mapping changes, Tk's virtual events.
            return false;
    }
}

void Lift() {
    if (!restricting) return;
    ClientData ignored;
    Tk_RestrictEvents(previousProc, previousArg, &ignored);
    restricting = false;
}

// Lets one kept event through and lifts the restriction before Tk handles
// it: the bindings and widget code that run for it, and any "update" or
// "vwait" they call, see the event loop as usual.
Tk_RestrictAction Restrict(ClientData, XEvent *event) {
    if (!Keeps(event)) return TK_DEFER_EVENT;
    Lift();
    return TK_PROCESS_EVENT;
}

// In force for one Tcl_DoOneEvent; lifted on every way out.
class Restriction {
public:
    Restriction() {
        previousProc = Tk_RestrictEvents(Restrict, nullptr, &previousArg);
        restricting = true;
    }
    ~Restriction() { Lift(); }
    Restriction(const Restriction &) = delete;
    Restriction &operator=(const Restriction &) = delete;
    // Another restriction was in force (Tk waiting for an event of its own,
    // such as a selection's transfer): it is not ours to widen.
    bool nested() const { return previousProc != nullptr; }
};

void Upkeep() {
    if (Tcl_GetCurrentThread() != ownerThread || Tk_GetNumMainWindows() == 0) return;
    for (int round = 0; round < kMaxRounds; ++round) {
        // A signal's trap script waits for the next report, like the rest.
        if (Tcl_AsyncReady()) break;
        // Tk's event source queues only what Xlib has read; the reading is
        // Tk's file handler's, a file event. (Xlib's flush happens to read
        // too; this does not rest on it.)
        XEventsQueued(display, QueuedAfterReading);
        int done;
        {
            Restriction restriction;
            if (restriction.nested()) break;
            done = Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_DONT_WAIT);
        }
        // Idle callbacks apart, with no restriction: Tk draws and lays out
        // in them, and a script's "update" there is its own.
        if (!done) done = Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT);
        if (!done) break;
    }
    XFlush(display);
}

}  // namespace

void InstallWindowUpkeep(Tcl_Interp *interp) {
    Tk_Window main = Tk_MainWindow(interp);
    if (!main) return;
    ownerThread = Tcl_GetCurrentThread();
    display = Tk_Display(main);
    sendAtom = Tk_InternAtom(main, "Comm");
    set_wait_hook(Upkeep);
}

}  // namespace qiv
