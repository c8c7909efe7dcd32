/*
 * Makes a pipe and gives each descriptor its owner; on failure both members stay unchanged.
 */
#include "common/pipe_pair.h"

#include <fcntl.h>
#include <unistd.h>

namespace qiv {

bool PipePair::open(int extra_flags) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | extra_flags) != 0) return false;
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
    return true;
}

}  // namespace qiv
