// The console: standard input as a command source when no script is given.
#pragma once

#include <tcl.h>

namespace qiv {

// The readable handler of descriptor 0.
void StdinProc(ClientData clientData, int mask);
// Prints the prompt: tcl_prompt1 or tcl_prompt2 when set, else "% ".
void Prompt(Tcl_Interp *interp, int partial);

}  // namespace qiv
