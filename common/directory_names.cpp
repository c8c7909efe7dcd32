/*
 * Walks an open directory through a duplicate descriptor, handing entries to a callback; the name
 * list is built on that walk.
 */
#include "common/directory_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qiv {

bool each_directory_entry(int dir, const std::function<void(const char *name, uint64_t ino, unsigned char type)> &visit) {
    // The stream takes a descriptor of its own; it shares the position with
    // dir, which the *at calls never use.
    int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    DIR *stream = fdopendir(copy);
    if (!stream) {
        // close may change errno, so fdopendir's reason is kept across it.
        int saved = errno;
        close(copy);
        errno = saved;
        return false;
    }
    // An earlier walk may have left the shared position at the end.
    rewinddir(stream);
    int err = 0;
    for (;;) {
        // readdir returns null at the end and on error alike; only errno, cleared first, tells
        // them apart.
        errno = 0;
        const dirent *entry = readdir(stream);
        if (!entry) {
            err = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            visit(entry->d_name, static_cast<uint64_t>(entry->d_ino), entry->d_type);
    }
    closedir(stream);
    errno = err;
    return err == 0;
}

bool directory_names(int dir, std::vector<std::string> &names) {
    names.clear();
    return each_directory_entry(dir, [&names](const char *name, uint64_t, unsigned char) { names.emplace_back(name); });
}

}  // namespace qiv
