// Process start-up and main loop.
//
// Tk 8.6 creates the main window inside Tk_Init and takes its options from
// the global "argv". We parse our own four options first, anywhere among the
// words, and then hand Tk_Init an "argv" holding only what it must know to
// open the window (name and display); the UI script's words never reach Tk's
// parser. Class, geometry and synchronous mode are applied afterwards.
#include "shell/startup.h"

#include "common/path_parts.h"
#include "shell/command_table.h"
#include "shell/console.h"
#include "shell/event_restriction.h"
#include "shell/notifier.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qiv {

Tcl_Interp *interp = nullptr;
Tk_Window mainWindow = nullptr;
int tty = 0;
Tcl_DString command;

namespace {

const char *fileName = nullptr;
const char *name = nullptr;
const char *display = nullptr;
const char *geometry = nullptr;
int synchronize = 0;
const char errorExitCmd[] = "exit 1";

const Tcl_ArgvInfo argTable[] = {
    {TCL_ARGV_STRING, "-display", nullptr, &display, "Display to use", nullptr},
    {TCL_ARGV_STRING, "-geometry", nullptr, &geometry, "Initial geometry for window", nullptr},
    {TCL_ARGV_STRING, "-name", nullptr, &name, "Name to use for application", nullptr},
    {TCL_ARGV_CONSTANT, "-sync", reinterpret_cast<void *>(1), &synchronize,
     "Use synchronous mode for display server", nullptr},
    TCL_ARGV_AUTO_HELP,
    TCL_ARGV_TABLE_END};

// A word of the process's argument vector as a Tcl string (argv is in the
// system encoding, Tcl works in UTF-8).
Tcl_Obj *WordObj(const char *word) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(nullptr, word, -1, &ds);
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

[[noreturn]] void FailWithResult() {
    std::fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
    std::exit(1);
}

void SetGlobal(const char *var, Tcl_Obj *value) {
    Tcl_SetVar2Ex(interp, var, nullptr, value, TCL_GLOBAL_ONLY);
}

// Evaluates a command given as separate words, so no word is ever parsed as
// script text.
int EvalWords(std::initializer_list<Tcl_Obj *> words) {
    std::vector<Tcl_Obj *> objv(words);
    for (Tcl_Obj *o : objv) Tcl_IncrRefCount(o);
    int code = Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj *o : objv) Tcl_DecrRefCount(o);
    return code;
}

// Tk_Init creates the main window; give it only the name and the display.
int InitToolkit(const std::string &appName) {
    Tcl_Obj *tkArgv = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, tkArgv, Tcl_NewStringObj("-name", -1));
    Tcl_ListObjAppendElement(nullptr, tkArgv, Tcl_NewStringObj(appName.c_str(), -1));
    if (display) {
        Tcl_ListObjAppendElement(nullptr, tkArgv, Tcl_NewStringObj("-display", -1));
        Tcl_ListObjAppendElement(nullptr, tkArgv, Tcl_NewStringObj(display, -1));
    }
    Tcl_Obj *scriptArgv = Tcl_GetVar2Ex(interp, "argv", nullptr, TCL_GLOBAL_ONLY);
    Tcl_Obj *scriptArgc = Tcl_GetVar2Ex(interp, "argc", nullptr, TCL_GLOBAL_ONLY);
    Tcl_IncrRefCount(scriptArgv);
    Tcl_IncrRefCount(scriptArgc);
    SetGlobal("argv", tkArgv);
    int code = Tk_Init(interp);
    if (code != TCL_OK) {
        // No main window means the display could not be opened: that is the
        // toolkit's own message, not a library failure. Kept aside, since
        // asking for the main window replaces the result.
        Tcl_Obj *message = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(message);
        if (Tk_MainWindow(interp) == nullptr) {
            std::fprintf(stderr, "%s\n", Tcl_GetString(message));
            std::exit(1);
        }
        Tcl_DecrRefCount(message);
    }
    SetGlobal("argv", scriptArgv);
    SetGlobal("argc", scriptArgc);
    Tcl_DecrRefCount(scriptArgv);
    Tcl_DecrRefCount(scriptArgc);
    return code;
}

}  // namespace

int Tk_Main(int argc, char **argv) {
    // Children are waited for: an ignored SIGCHLD inherited from the caller
    // would let the kernel reap them and hide their exit statuses.
    signal(SIGCHLD, SIG_DFL);
    // QIV_THREADED_NOTIFIER keeps Tcl's own notifier, for comparisons.
    if (!std::getenv("QIV_THREADED_NOTIFIER")) InstallNotifier();
    Tcl_FindExecutable(argv[0]);
    interp = Tcl_CreateInterp();
    const char *programWord = argv[0];

    // A view on the argument vector: view[0] plays the program's part.
    char **view = argv;
    int count = argc;
    if (count > 1) {
        size_t len = std::strlen(view[1]);
        if (len >= 2 && len <= 5 && std::strncmp(view[1], "-file", len) == 0) {
            ++view;
            --count;
        }
    }
    if (count > 1 && view[1][0] != '-') {
        fileName = view[1];
        ++view;
        --count;
    }

    // Options, recognised anywhere; every other word stays, in order.
    std::vector<Tcl_Obj *> words;
    for (int i = 0; i < count; ++i) {
        words.push_back(WordObj(view[i]));
        Tcl_IncrRefCount(words.back());
    }
    Tcl_Obj **rest = nullptr;
    if (Tcl_ParseArgsObjv(interp, argTable, &count, words.data(), &rest) != TCL_OK)
        FailWithResult();

    std::string appName;
    if (name) {
        appName = name;
    } else {
        Tcl_Obj *source = WordObj(fileName ? fileName : programWord);
        appName = Tcl_GetString(source);
        Tcl_DecrRefCount(source);
        appName = std::string(last_part(appName));
    }

    SetGlobal("argv", Tcl_NewListObj(count - 1, rest + 1));
    SetGlobal("argc", Tcl_NewIntObj(count - 1));
    SetGlobal("argv0", WordObj(fileName ? fileName : programWord));
    Tcl_Free(reinterpret_cast<char *>(rest));
    if (display) Tcl_SetVar2(interp, "env", "DISPLAY", display, TCL_GLOBAL_ONLY);

    tty = isatty(0);
    Tcl_SetVar(interp, "tcl_interactive", (!fileName && tty) ? "1" : "0", TCL_GLOBAL_ONLY);

    if (CreateUICommands(interp) != TCL_OK) FailWithResult();

    if (Tcl_Init(interp) == TCL_ERROR) {
        std::fprintf(stderr, "Tcl_Init failed\n");
        Tcl_DeleteInterp(interp);
        interp = nullptr;
        return 1;
    }
    if (InitToolkit(appName) == TCL_ERROR) {
        std::fprintf(stderr, "Tk_Init failed\n");
        Tcl_DeleteInterp(interp);
        interp = nullptr;
        return 1;
    }
    mainWindow = Tk_MainWindow(interp);
    // The window stays painted while a package command waits on a program.
    InstallWindowUpkeep(interp);
    // Tk is linked in: "load {} Tk" (a child interpreter, a background
    // shell started by a script) finds it as a package already loaded here.
    Tcl_StaticPackage(interp, "Tk", Tk_Init, Tk_SafeInit);

    // The class is the name with only its first byte upper-cased.
    std::string className = appName;
    if (!className.empty())
        className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(className[0])));
    Tk_SetClass(mainWindow, className.c_str());

    if (synchronize) XSynchronize(Tk_Display(mainWindow), True);

    if (geometry) {
        Tcl_SetVar(interp, "geometry", geometry, TCL_GLOBAL_ONLY);
        if (EvalWords({Tcl_NewStringObj("wm", -1), Tcl_NewStringObj("geometry", -1),
                       Tcl_NewStringObj(".", -1), Tcl_NewStringObj(geometry, -1)}) != TCL_OK)
            std::fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
    }
    for (Tcl_Obj *w : words) Tcl_DecrRefCount(w);  // option values were copied above

    if (fileName) {
        if (EvalWords({Tcl_NewStringObj("source", -1), WordObj(fileName)}) != TCL_OK) {
            const char *info = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
            std::fprintf(stderr, "%s\n", info ? info : Tcl_GetStringResult(interp));
            Tcl_Eval(interp, errorExitCmd);
            return 1;
        }
    } else {
        Tk_CreateFileHandler(0, TK_READABLE, StdinProc, nullptr);
        if (tty) Prompt(interp, 0);
    }

    std::fflush(stdout);
    Tcl_DStringInit(&command);
    Tcl_ResetResult(interp);
    Tk_MainLoop();
    Tcl_Eval(interp, "exit");
    std::exit(1);
}

}  // namespace qiv
