// Process start-up and main loop. The start-up module owns the interpreter,
// the main window and the console's input buffer for the life of the
// process.
#pragma once

#include <tcl.h>
#include <tk.h>

// Tk 8.6 defines Tk_Main as a macro for its own main program, which we do
// not use; the shell's routine of that name lives in namespace qiv.
#undef Tk_Main

namespace qiv {

extern Tcl_Interp *interp;     // the one interpreter of the process
extern Tk_Window mainWindow;   // "."
extern int tty;                // non-zero when standard input is a terminal
extern Tcl_DString command;    // console text gathered so far

int Tk_Main(int argc, char **argv);

}  // namespace qiv
