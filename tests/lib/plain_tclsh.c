/* A plain tclsh, built with the project: Tcl's own main loop and start-up,
 * nothing of the installer. A sanitizer build links its runtimes into this
 * program, so the sanitized package loads into it with nothing preloaded,
 * and the programs a suite starts from it (shells, tar, the account tools)
 * run without the runtimes. */
#include <tcl.h>

static int app_init(Tcl_Interp *interp) {
    if (Tcl_Init(interp) == TCL_ERROR) return TCL_ERROR;
    Tcl_ObjSetVar2(interp, Tcl_NewStringObj("tcl_rcFileName", -1), NULL,
                   Tcl_NewStringObj("~/.tclshrc", -1), TCL_GLOBAL_ONLY);
    return TCL_OK;
}

int main(int argc, char **argv) {
    Tcl_Main(argc, argv, app_init);
    return 0;
}
