// The two ends of a pipe, each owned from creation to close.
#pragma once

#include "common/unique_fd.h"

namespace qiv {

struct PipePair {
    UniqueFd read_end;
    UniqueFd write_end;

    // Both ends close-on-exec, so no other child (a nested run's) holds
    // them. False with errno set when no pipe could be made.
    bool open(int extra_flags = 0);
};

}  // namespace qiv
