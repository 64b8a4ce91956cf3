// Lower-casing of UTF-16 units for the text filter.
#pragma once

#include <cstdint>

namespace keel {

// The lower-case form of one UTF-16 unit, the same on every platform and in
// every locale: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the
// full-width Latin letters; every other unit is returned unchanged.
uint16_t LowerCaseUnit(uint16_t unit);

}  // namespace keel
