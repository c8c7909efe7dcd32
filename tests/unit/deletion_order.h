// The order in which entries leave directories, as inotify reports it: what
// a test reads to see that a removal went in the order of the inodes.
#pragma once

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qiv::test {

// The names removed from each of dirs while act() runs, in the order they
// went, by directory.
inline std::map<std::string, std::vector<std::string>> deleted_during(const std::vector<std::string> &dirs,
                                                                      const std::function<void()> &act) {
    std::map<std::string, std::vector<std::string>> out;
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(fd, 0);
    std::map<int, std::string> watched;
    for (const std::string &dir : dirs) {
        int wd = inotify_add_watch(fd, dir.c_str(), IN_DELETE);
        EXPECT_GE(wd, 0) << dir;
        watched[wd] = dir;
    }
    act();
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char *at = buffer; at < buffer + n;) {
            auto *event = reinterpret_cast<inotify_event *>(at);
            if ((event->mask & IN_DELETE) && event->len) out[watched[event->wd]].push_back(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(fd);
    return out;
}

// The names given, in dir, sorted by their inode numbers.
inline std::vector<std::string> by_inode(const std::string &dir, const std::vector<std::string> &names) {
    std::vector<std::pair<ino_t, std::string>> found;
    for (const std::string &name : names) {
        struct stat st;
        EXPECT_EQ(lstat((dir + "/" + name).c_str(), &st), 0) << name;
        found.push_back({st.st_ino, name});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto &f : found) out.push_back(f.second);
    return out;
}

}  // namespace qiv::test
