/*
 * Answers a Tcl command with the free megabytes of a directory's file system. The command converts
 * its words, hands the directory to the measuring function and turns a negative answer into a Tcl
 * error that carries the reason.
 */
#include "packages/free_space_command.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"

namespace qiv {

int64_t statvfs_megabytes(const std::string &dir, std::string &problem) {
    struct statvfs fs;
    int rc;
    do {
        rc = statvfs(dir.c_str(), &fs);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        problem = std::strerror(errno);
        return -1;
    }
    unsigned long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    // In kilobytes first, as df counts: a block size that is a multiple of
    // 1 KiB cannot overflow the product of a huge file system.
    unsigned long long avail = fs.f_bavail;
    // With 4096-byte units and 1000000 of them available, 1000000 * 4 gives 4000000 KiB, which the
    // next division truncates to 3906 MiB. Other units multiply first, so no fraction is lost
    // early.
    unsigned long long kb = unit % 1024 == 0 ? avail * (unit / 1024) : avail * unit / 1024;
    return static_cast<int64_t>(kb / 1024);
}

int freespaceCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    std::string problem;
    int64_t mb = statvfs_megabytes(w[1], problem);
    if (mb < 0) {
        return set_result(interp, "cannot measure the free space at \"" + printable(argv[1]) + "\": " + problem,
                          TCL_ERROR);
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(mb));
    return TCL_OK;
}

}  // namespace qiv
