/*
 * Keeps one process-wide flag that reads false until it is set.
 */
#include "common/build_flavour.h"

namespace qiv {

namespace {

bool legacy = false;

}  // namespace

void set_legacy_build(bool value) { legacy = value; }

bool legacy_build() { return legacy; }

}  // namespace qiv
