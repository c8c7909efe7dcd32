// The host's lock for the account files (lckpwdf), the one every account
// tool of the host takes.
#pragma once

namespace qiv {

// Holds the lock while it lives.
class AccountLock {
public:
    AccountLock() = default;
    AccountLock(const AccountLock &) = delete;
    AccountLock &operator=(const AccountLock &) = delete;
    ~AccountLock() { release(); }

    // Waits as lckpwdf does (a few seconds at most); false if not taken.
    bool acquire();
    void release();

private:
    bool held_ = false;
};

}  // namespace qiv
