// Root's own records: the manifest kept in the installation directory and
// the journal beside the system's state. The installation directory belongs
// to another user, so a record counts only when neither it nor its
// directory can have been put there or changed by anyone but root.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/host_error.h"
#include "state/pinned_dir.h"

namespace qiv {

// within: the device and inode that the directory holding the record's
// directory must have (an installation's record lies in the tree's top,
// which its owner may swap for another directory at any moment); another
// directory there is refused. Without it the path is taken as it is: the
// journal's directory is root's all the way down.

// Replaces the record at path (absolute) with data, crash-safely: mode
// 0644 (0600 when private: a journal holds copies of configuration files),
// owner root. Its directory must be a real directory of root's that
// no one else can write to; an absent one is made so (in a parent that may
// belong to anyone).
HostError write_record(const std::string &path, const std::string &data, bool private_record = false,
                       const Within &within = {});

// Writes what a record holds to the descriptor of its new content, as many
// writes as it takes; false with errno set when one failed.
using RecordWriter = std::function<bool(int fd)>;

// The same with the data written by write: a record too large to be made
// whole in memory first.
HostError write_record(const std::string &path, const RecordWriter &write, bool private_record = false,
                       const Within &within = {});

// Appends data to the record at path and syncs it; an absent record is
// made. Its mode becomes 0644 (0600 when private); it is checked as
// read_record checks it before a byte is written.
HostError append_record(const std::string &path, const std::string &data, bool private_record = false);
HostError append_record(const std::string &path, const RecordWriter &write, bool private_record = false);

// The content of the record at path: a regular file of root's, not a link,
// with one name only and writable by no one else, in a directory as above.
// An absent record (or directory) gives err() ENOENT. status, when given,
// gets the status of the file read (see record_status).
HostError read_record(const std::string &path, std::string &data, const Within &within = {},
                      struct stat *status = nullptr);

// The same given to block piece by piece, in order: a record too large to
// be held whole. block returning false stops the reading (no error then).
HostError read_record(const std::string &path, const std::function<bool(std::string_view piece)> &block,
                      const Within &within = {}, struct stat *status = nullptr);

// The status of the record at path, checked as read_record checks it: a
// record is replaced whole (a new inode), so an unchanged status says
// that what was read from it still holds.
HostError record_status(const std::string &path, struct stat &st, const Within &within = {});

// Removes the record at path (an absent one is fine); with also_dir its
// directory as well once it is empty.
HostError remove_record(const std::string &path, bool also_dir, const Within &within = {});

}  // namespace qiv
