#include "packages/packages.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "packages/childrun.h"
#include "shell/commands.h"
#include "shell/numbers.h"

namespace qiv {

namespace {

// The path reaches df as "$1", never as shell text; "--" keeps a path
// that begins with "-" a path.
const char kPipeline[] = "df -k -- \"$1\" | tail -1 | awk '{print $4}'";

// A path that can be opened for reading is measured as it is; any other
// is measured one level up, once.
std::string probePath(const std::string &dir) {
    // Non-blocking, so a FIFO at the path cannot stall the probe.
    int fd = open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return dir;
    }
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return dir.substr(0, slash);
}

}  // namespace

int32_t free_megabytes(const std::string &dir) {
    ChildRun run = ChildRun::start("/bin/sh", {"-c", kPipeline, "sh", probePath(dir)});
    if (!run.running()) return 0;
    std::string line;
    std::string_view piece;
    if (run.next_piece(piece)) line.assign(piece.data(), piece.size());
    run.close();
    return read_decimal(line.c_str()) / 1024;
}

int checkdiskCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return wrongNumArgs(interp);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(nullptr, argv[1], -1, &ds);
    std::string dir(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    Tcl_SetObjResult(interp, Tcl_NewIntObj(free_megabytes(dir)));
    return TCL_OK;
}

}  // namespace qiv
