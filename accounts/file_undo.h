// What the account work is about to change, kept so that a failure part of
// the way puts every file back as it was.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/host_error.h"

namespace qiv {

class FileUndo {
public:
    // Keeps path as it is now (or that it is absent). Call before the first
    // change, while holding the lock of the account files: undo writes the
    // whole file back.
    HostError remember(const std::string &path);
    // Keeps path as it is now, for a change that only appends line: undo
    // takes out just that line, so what others appended meanwhile stays.
    HostError remember_append(const std::string &path, const std::string &line);

    // Puts back every remembered file that changed, the last remembered
    // first. Goes on past a failure and returns the first one.
    HostError undo();

private:
    struct Kept {
        std::string path;
        bool existed;
        std::string content;
        struct stat st;
        std::string appended;  // the line, for an append; "" for a whole file
    };
    HostError keep(const std::string &path, const std::string &appended);
    static HostError put_back(const Kept &kept);

    std::vector<Kept> kept_;
};

}  // namespace qiv
