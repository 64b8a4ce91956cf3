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

// One flag per entry of an archive, set while a content buffer is alive that
// serves the entry from the archive's shared views (so at the same address
// every time). Reference counted, since such buffers may outlive the
// archive. Threads: any; claims are taken and given up atomically.
class EntryClaims {
public:
    // Null when memory runs out.
    static EntryClaims* Create(uint32_t count);
    // True when the entry was free and is now claimed.
    bool Claim(uint32_t entry);
    void Unclaim(uint32_t entry);
    void AddRef();
    void Release();

private:
    explicit EntryClaims(volatile int32_t* words) : words_(words) {}
    ~EntryClaims();

    volatile int32_t refCount_ = 1;
    volatile int32_t* words_;  // a bit per entry
};

// As CreateViewBuffer, for a buffer holding entry's claim (and a reference
// on claims): the claim is given up when the buffer goes. Null (the claim
// still held by the caller) as CreateViewBuffer.
IDataBuffer* CreateClaimedViewBuffer(MappedView* view, uint32_t skip, uint32_t size, EntryClaims* claims,
                                     uint32_t entry);

// A buffer owning size bytes of uninitialised heap memory (at least one byte
// is allocated, so an empty content has an address too). Null when memory
// runs out.
IDataBuffer* CreateMemoryBuffer(uint32_t size);

}  // namespace keel
