// keel content buffers.
//
// An IDataBuffer holds the whole content of one file served by the second
// package system: either a window of a memory-mapped archive or disk file, or
// a block of memory holding decompressed bytes. Reference counted like the
// mapped views (keel/platform/mapped_file.h), with the same operations in the
// same order.
//
// Threads: references may be taken and dropped on any thread; the bytes never
// change while the buffer lives.
// Ownership: whoever hands out a buffer hands out one reference; the holder
// gives it back with Release, and the last Release frees the buffer.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

class KEEL_API IDataBuffer {
public:
    // Always E_FAIL (0x80004005); *out (when given) is set to null.
    virtual int32_t QueryInterface(const void* interfaceId, void** out) = 0;
    virtual int32_t AddRef() = 0;
    // The new count; at 0 the buffer is freed.
    virtual int32_t Release() = 0;
    // The content's length in bytes.
    virtual uint32_t GetSize() = 0;
    // The content's first byte (never null, also for an empty content).
    virtual uint8_t* GetData() = 0;

protected:
    virtual ~IDataBuffer() {}
};

}  // namespace keel
