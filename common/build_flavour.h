// Which of the two programs this is. Defined once per program (the legacy
// build appends new groups to /etc/group and prints extra diagnostics from
// user_exists); everything else is the same code.
#pragma once

namespace qiv {

extern const bool kLegacyBuild;

}  // namespace qiv
