// The text form of float cells, shared by both table kinds.
#pragma once

#include <cstddef>

namespace keel {

// Writes value as the shortest text of 6 to 9 significant digits that reads
// back (as a double, then narrowed) to exactly value without leaving the
// float range; otherwise the 17 digits of the widened value, which always
// do. Infinities and NaN are written as printf writes them. At most 24
// characters, so 32 bytes always hold the result.
void FormatFloat(float value, char* out, size_t size);

}  // namespace keel
