/*
 * Finds and unlinks stray temporary files beside the account files, judging them by name and file
 * type alone. remove_leftovers groups the expected base names by directory, so a directory shared
 * by several files is read once. clean_directory then walks each listing and asks is_leftover
 * about every entry. A directory that cannot be opened is skipped silently.
 */
#include "accounts/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "common/path_parts.h"
#include "common/unique_fd.h"

namespace qiv {

namespace {

// False for an empty tail, so a bare "passwd+" is no match. The cast keeps bytes above 127 from
// reaching the ctype test as negative values.
bool all_of(const std::string &text, size_t from, int (*test)(int)) {
    if (from >= text.size()) return false;
    for (size_t i = from; i < text.size(); ++i)
        if (!test(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Whether name is a leftover of one of the bases.
bool is_leftover(const std::string &name, const std::set<std::string> &bases) {
    std::string::size_type plus = name.rfind('+');
    if (plus == std::string::npos || !bases.count(name.substr(0, plus))) return false;
    std::string base = name.substr(0, plus);
    // mkostemp's six letters and digits
    if (name.size() - plus - 1 == 6 && all_of(name, plus + 1, isalnum)) return true;
    // the staged link of NAME.old: a pid
    return base.size() > 4 && base.compare(base.size() - 4, 4, ".old") == 0 &&
           all_of(name, plus + 1, isdigit);
}

void clean_directory(const std::string &dir, const std::set<std::string> &bases) {
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return;
    DIR *listing = fdopendir(fd.get());
    if (!listing) return;
    // closedir will close the descriptor, so ownership is given up here, but only once fdopendir
    // has succeeded; before that UniqueFd closes it.
    int dir_fd = fd.release();
    while (dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (!is_leftover(name, bases)) continue;
        struct stat st;
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dir_fd, name.c_str(), 0);
    }
    closedir(listing);
}

}  // namespace

void remove_leftovers(const AccountFiles &files) {
    // Usually one directory; a test's files may be spread out.
    std::map<std::string, std::set<std::string>> bases;
    for (const std::string *path :
         {&files.passwd, &files.shadow, &files.group, &files.gshadow, &files.services}) {
        std::set<std::string> &names = bases[directory_of(*path)];
        std::string base(last_part(*path));
        names.insert(base);
        // is_leftover looks up everything before the last plus, so "group.old+4711" matches only
        // because "group.old" is itself in the set.
        if (path == &files.passwd || path == &files.group) {
            names.insert(base + ".add");
            names.insert(base + ".old");
        }
    }
    for (const auto &[dir, names] : bases) clean_directory(dir, names);
}

}  // namespace qiv
