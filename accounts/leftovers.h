// What an installer run that was killed part of the way left beside the
// account files.
#pragma once

#include "accounts/account_files.h"

namespace qiv {

// Removes the temporary files of killed runs: NAME+XXXXXX (a replacement
// or a copy being written) and NAME.old+PID (a link on its way to becoming
// NAME.old) beside each account file, where NAME is the file's or its
// staging copy's name. Only regular files of exactly those names go. Call
// with the lock of the account files held, so no running install's files
// are taken. Failures are ignored: what stays is only clutter.
void remove_leftovers(const AccountFiles &files);

}  // namespace qiv
