// Compiled once per program: QIV_LEGACY says which of the two this is.
#include "shell/flavour.h"

namespace qiv {

const bool kLegacyProgram = QIV_LEGACY != 0;

}  // namespace qiv
