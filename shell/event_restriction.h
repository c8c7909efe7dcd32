// Keeping the window painted while a package command waits on a program.
//
// The package commands report to the UI script, with an "update", only when
// their program prints; in between they wait in poll. The wait hook
// installed here (see packages/wait_hook.h) services, during that wait, only
// what the window system needs for the window to stay drawn and to follow
// its size: exposures, configuration and mapping changes, visibility,
// reparenting and property changes. Everything else stays queued, in order,
// for the next report's update: user input (keys, buttons, motion,
// crossing, focus), client messages (among them the window manager's
// WM_DELETE_WINDOW and WM_TAKE_FOCUS), selection requests, Tk's virtual
// events and "send" requests. No timer, file event or signal trap of the
// UI script runs in the hook. (Tk's restriction cannot hold back events
// that serve whatever kinds are asked for, such as the Thread package's
// messages from other threads: those run at the first silence.)
//
// Idle callbacks do run: Tk draws widgets and lays out geometry through
// them, and those cannot be told apart from the script's own "after idle"
// scripts. Such a script is rarely pending when a wait begins, since every
// report ends with an update that empties the idle queue; one that is
// (queued by a ::qiv::childerror procedure, say) runs at the first silence,
// as the idle moment it asked for. Scripts that Tk itself runs while
// drawing and laying out run too: <Configure>, <Expose>, <Map> and similar
// bindings, and widgets' scroll commands.
#pragma once

#include <tcl.h>

namespace qiv {

// Installs the hook for interp's display; call on the thread that runs the
// interpreter, once its main window exists. Other threads' waits do not
// call it.
void InstallWindowUpkeep(Tcl_Interp *interp);

}  // namespace qiv
