// The process-wide cache of decoded package entries: ten slots that hold an
// entry's whole uncompressed content (for block-stored entries, the blocks
// decoded so far plus the table of those still pending), found by name hash
// and evicted by age. Guarded by one lock, cacheLock.
//
// Threads: every function below except the lock accessors is called with
// the cache lock held. Ownership: a slot owns its data and block table.
#pragma once

#include <cstdint>

#include "keel/package/package_format.h"
#include "platform/os/os.h"

namespace keel {

enum : int32_t { CACHE_SLOTS = 10 };
enum : uint32_t { CACHE_AGE_FRESH = 0xFFFFFFFFu };

struct EntryCacheSlot {
    uint8_t* data;                    // size bytes, malloc'ed
    uint32_t hash;                    // the entry's name hash, the key
    uint32_t size;                    // uncompressed length
    int32_t packageNumber;            // -1 for a free slot
    int32_t entryIndex;               // position in that package's index
    uint32_t age;                     // CACHE_AGE_FRESH when filled or used
    int32_t blockCount;               // descriptors in blockTable while blocks are pending
    PackBlockDescriptor* blockTable;  // storedAndFlags 0 marks a decoded block
};

namespace entry_cache {

// The lock around every cache and package-file operation. It exists for the
// whole process; IsInitialised tells whether packages may be opened.
os::CriticalSection& Lock();
bool IsInitialised();
// Marks the cache usable (OpenFromSettings).
void Initialise();
// Frees every slot and marks the cache unusable (CloseAll).
void ShutDown();

int32_t SlotCount();
EntryCacheSlot& Slot(int32_t slot);

// The slot holding hash: hint when it does, else the first one; -1 when
// none. A found slot is marked as just used.
int32_t Find(uint32_t hash, int32_t hint);
// A free slot appended at the end, or -1 when all ten are in use.
int32_t Append();
// Lowers every non-zero age by one and frees the oldest slot (the lowest
// number among equals), which stays in place to be refilled; -1 when empty.
int32_t Evict();
// Frees the slot's data and table and clears its fields.
void Free(int32_t slot);
// Frees the slot and closes the gap by moving the last slot into its place.
void Remove(int32_t slot);
// Removes every slot that belongs to packageNumber (last to first).
void RemovePackage(int32_t packageNumber);

}  // namespace entry_cache

}  // namespace keel
