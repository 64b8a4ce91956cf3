// The two content buffers of the archive code: a window of a mapped view
// (plain entries, whole disk files) and a block of heap memory (decompressed
// entries).
#pragma once

#include <cstdint>

#include "keel/archive/data_buffer.h"
#include "keel/platform/mapped_file.h"

namespace keel {

// A buffer of size bytes starting skip bytes into view, holding its own
// reference on the view. Null when skip + size exceeds the view or memory
// runs out.
IDataBuffer* CreateViewBuffer(MappedView* view, uint32_t skip, uint32_t size);

// A buffer owning size bytes of uninitialised heap memory (at least one byte
// is allocated, so an empty content has an address too). Null when memory
// runs out.
IDataBuffer* CreateMemoryBuffer(uint32_t size);

}  // namespace keel
