// What the library's own code may ask of mapped files beyond the exported
// interface (keel/platform/mapped_file.h).
#pragma once

#include <cstdint>

#include "keel/platform/mapped_file.h"

namespace keel {

// Closes the file's descriptor while its mapping stays usable, so that a
// process can hold more mapped files than it may have open descriptors.
// Views already made are untouched; GetSize and MapView keep working, but
// fail once the file's path names another file (the file was replaced or
// removed on disk; on POSIX it is then reached only through its views).
// False, and the descriptor kept, when this cannot be arranged.
bool ReleaseMappedFileDescriptor(MappedFile* file);

// The bytes mapped by all live views in full (MappedViewBytes stops at
// 2 GiB - 1, the most its 32-bit result holds).
int64_t MappedViewBytes64();

}  // namespace keel
