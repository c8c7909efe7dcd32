// Compiled once per program: QIV_LEGACY says which of the two this is.
#include "common/build_flavour.h"

namespace qiv {

const bool kLegacyBuild = QIV_LEGACY != 0;

}  // namespace qiv
