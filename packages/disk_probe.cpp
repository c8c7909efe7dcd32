#include "packages/disk_probe.h"
#include "packages/package_commands.h"

#include <fcntl.h>

#include <string_view>
#include <vector>

#include "common/command_result.h"
#include "common/decimal.h"
#include "common/command_words.h"
#include "common/unique_fd.h"
#include "common/path_parts.h"
#include "packages/child_run.h"

namespace qiv {

namespace {

// The path reaches df as "$1", never as shell text; "--" keeps a path
// that begins with "-" a path.
const char kPipeline[] = "df -k -- \"$1\" | tail -1 | awk '{print $4}'";

}  // namespace

std::string probe_path(const std::string &dir) {
    // Non-blocking, so a FIFO at the path cannot stall the probe.
    if (UniqueFd(open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))) return dir;
    std::string_view parent = parent_part(dir);
    return parent.empty() ? "/" : std::string(parent);
}

int32_t megabytes_of_df_answer(const std::string &line) { return read_decimal(line.c_str()) / 1024; }

int32_t free_megabytes(const std::string &dir) {
    ChildRun run = ChildRun::start("/bin/sh", {"-c", kPipeline, "sh", probe_path(dir)});
    if (!run.running()) return 0;
    std::string line;
    std::string_view piece;
    if (run.next_piece(piece)) line.assign(piece.data(), piece.size());
    run.close();
    return megabytes_of_df_answer(line);
}

int checkdiskCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(free_megabytes(w[1])));
    return TCL_OK;
}

}  // namespace qiv
