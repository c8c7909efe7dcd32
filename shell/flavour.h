// What differs between the two programs, defined by each program's own
// object (shell/flavour.cpp, compiled once per program) and handed to the
// layers below by main at start-up.
#pragma once

namespace qiv {

extern const bool kLegacyProgram;

}  // namespace qiv
