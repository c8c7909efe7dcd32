// What a run over an existing installation is about to overwrite, kept in
// root's backup area inside it (TOP/.qivinstall/backup, mode 0700) until the
// run has either committed or been rolled back. A regular file is kept as a
// hard link: the product's unpack programs replace files (a new inode), so
// the old inode keeps the old content at no cost in space. Where a hard link
// cannot be made across a mount inside the tree, a copy is made instead.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/host_error.h"
#include "state/pinned_dir.h"

namespace qiv {

// Name of the backup area inside the record directory, and of the record's
// own kept copy there.
extern const char kBackupDirName[];
extern const char kKeptRecordName[];

// Told how far a long step is: done of total.
using BackupProgress = std::function<void(size_t done, size_t total)>;

// Each takes the tree's top as a path and, in within, the identity it must
// have: the tree's owner may swap another directory in for it at any time.

// Keeps each regular file at paths (relative to top). A path that is not a
// regular file now is skipped, and so is one with a copy kept already (the
// older one counts). An error (no space, too many links, a link on
// the way) names the path: the caller refuses the run then; a path that
// cannot name an entry of the tree is refused before anything is kept.
// Each directory is opened once, and its files are kept in the order of
// their inodes. progress: after each path, done of paths.size().
HostError back_up_files(const std::string &top, const std::vector<std::string> &paths, size_t &kept,
                        const BackupProgress &progress = {}, const Within &within = {});

// How an entry looked before the run, as the journal has it.
struct EntryLook {
    char type = 'f';  // 'f' file, 'd' directory, 'l' link
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string link_text;
};

// Puts rel back as it looked: a file from its kept copy (given its mode and
// owner first, then renamed over whatever is there), a directory made
// afresh, a link written again. same_inode says the kept copy was the very
// file still at rel (it was changed in place: only mode and owner could be
// put back).
HostError restore_entry(const std::string &top, const std::string &rel, const EntryLook &look,
                        bool &same_inode, const Within &within = {});

// The record kept aside before a run writes a new one, and put back when
// the run is rolled back; dropped when the run is over.
HostError keep_record(const std::string &top, bool &kept, const Within &within = {});
HostError put_back_record(const std::string &top, bool &restored, const Within &within = {});

// Removes the backup area and the kept record (an absent one is fine): the
// area is listed first, then each directory's entries go in the order of
// their inodes, before the directory. progress: after each entry removed,
// done of the entries the listing found.
HostError drop_backups(const std::string &top, const BackupProgress &progress = {}, const Within &within = {});

}  // namespace qiv
