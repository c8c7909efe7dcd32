// Which of the two programs this is (the legacy build appends new groups to
// /etc/group and prints extra diagnostics from user_exists; everything else
// is the same code). The program's start-up says it once, before any
// command runs; what never says it (qivtclsh, the package) is the standard
// build.
#pragma once

namespace qiv {

void set_legacy_build(bool legacy);
bool legacy_build();

}  // namespace qiv
