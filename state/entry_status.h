// The status of a directory's entries for a walk, taken by two threads: a
// walk of hundreds of thousands of files spends most of its time in
// fstatat, and the second processor would otherwise wait. The walk takes
// each entry's status in order from the first name on; a helper thread,
// when it is free, takes them from the last name back until the two meet.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qiv {

class EntryStatus {
public:
    // The entries names (kept by the caller while this lives) of the
    // directory open as dir.
    EntryStatus(int dir, const std::vector<std::string> &names);
    // Waits until the helper has let go of these entries.
    ~EntryStatus();
    EntryStatus(const EntryStatus &) = delete;
    EntryStatus &operator=(const EntryStatus &) = delete;

    // The status of names[i] as fstatat without following a link gives it:
    // 0 with st, or fstatat's errno. Each i once.
    int at(size_t i, struct stat &st);

    // Whether the helper took part (for the tests).
    bool shared() const { return shared_; }

    // Entries the helper took, since the program started (for the tests).
    static size_t taken_by_helper();

    // The fewest entries a directory must have for the helper to take part:
    // below it, waking the helper costs more than it saves.
    static constexpr size_t kFewest = 32;

    // Used by the helper thread.
    struct Slot {
        std::atomic<unsigned char> state{0};  // free, claimed, done
        int err = 0;
        struct stat st {};
    };
    int dir() const { return dir_; }
    const std::vector<std::string> &names() const { return names_; }
    Slot *slots() { return slots_.get(); }

private:
    int dir_;
    const std::vector<std::string> &names_;
    std::unique_ptr<Slot[]> slots_;
    bool shared_ = false;
};

}  // namespace qiv
