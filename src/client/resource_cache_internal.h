// Internals of the resource cache shared with its tests.
#pragma once

#include <cstdint>

namespace keel {

// Replaces the millisecond tick that stamps entries (null restores the
// library's millisecond clock).
void ResourceCacheSetClockForTest(uint32_t (*clock)());

}  // namespace keel
