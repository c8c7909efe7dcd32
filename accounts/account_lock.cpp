/*
 * held_ pairs each successful lckpwdf with one ulckpwdf, however often acquire is called.
 */
#include "accounts/account_lock.h"

#include <shadow.h>

namespace qiv {

bool AccountLock::acquire() {
    if (!held_) held_ = lckpwdf() == 0;
    return held_;
}

void AccountLock::release() {
    if (held_) ulckpwdf();
    held_ = false;
}

}  // namespace qiv
