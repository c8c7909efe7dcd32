/*
 * Snapshots files in memory and writes them back on request. Both remember calls go through keep,
 * which pushes one entry per successful call. undo walks the entries backwards, and put_back
 * compares each with the file's present state to choose between leaving, trimming, rewriting or
 * removing it.
 */
#include "accounts/file_undo.h"

#include <unistd.h>

#include <cerrno>

#include "accounts/safe_file.h"
#include "common/whole_file.h"

namespace qiv {

HostError FileUndo::keep(const std::string &path, const std::string &appended) {
    Kept kept{path, true, std::string(), {}, appended};
    if (HostError e = read_file(path, kept.content, kept.st)) {
        // A missing file is a state to restore too: undo removes it if it has appeared since.
        if (e.err() != ENOENT) return e;
        kept.existed = false;
    }
    kept_.push_back(std::move(kept));
    return {};
}

HostError FileUndo::remember(const std::string &path) { return keep(path, ""); }

HostError FileUndo::remember_append(const std::string &path, const std::string &line) {
    return keep(path, line);
}

HostError FileUndo::put_back(const Kept &kept) {
    std::string now;
    struct stat st;
    HostError read = read_file(kept.path, now, st);
    if (read && read.err() != ENOENT) return read;
    bool present = !read;
    if (present == kept.existed && now == kept.content) return {};
    if (!kept.appended.empty() && present && now.compare(0, kept.content.size(), kept.content) == 0) {
        // Take out our line only: lines others appended after it stay.
        std::string tail = now.substr(kept.content.size());
        std::string::size_type at = tail.find(kept.appended);
        if (at != std::string::npos) tail.erase(at, kept.appended.size());
        // The separating line break goes with the line: kept "a", now "a\nx\n" and appended "x\n"
        // leave a tail of "\n", which is cleared to give "a" again.
        if (tail == "\n" && !kept.content.empty() && kept.content.back() != '\n') tail.clear();
        now = kept.content + tail;
        if (!kept.existed && now.empty()) {
            if (unlink(kept.path.c_str()) != 0) return HostError::from_errno("remove", kept.path);
            return {};
        }
        return replace_file(kept.path, {now}, st);
    }
    if (!kept.existed) {
        if (present && unlink(kept.path.c_str()) != 0) return HostError::from_errno("remove", kept.path);
        return {};
    }
    return replace_file(kept.path, {kept.content}, kept.st);
}

HostError FileUndo::undo() {
    HostError first;
    // If a path was remembered twice, its older entry is handled last, so the earlier state wins.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        HostError e = put_back(*it);
        if (e && !first) first = e;
    }
    kept_.clear();
    return first;
}

}  // namespace qiv
