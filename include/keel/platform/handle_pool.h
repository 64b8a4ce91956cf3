// keel handle pool.
//
// Hands out small integer handles 1 .. capacity-1 in constant time, takes
// them back in constant time, can claim a given handle, and tells in constant
// time whether a handle is in use. Handle 0 is never handed out and means
// "none". Internally a permutation of the handles: positions 1..usedCount
// hold the used ones, the rest the free ones, next to be given out first.
//
// Threads: none; the owner serialises access.
// Ownership: the pool owns its array; copies are refused, since two pools
// would then share (and both free) one array.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

class KEEL_API HandlePool {
public:
    HandlePool() = default;
    ~HandlePool();
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;

    // Makes every handle free. The same capacity keeps the array (and the
    // order of the free handles); another one allocates a fresh one. Returns
    // whether an array exists: false for a capacity below 1 or when the
    // allocation fails, and the pool is then empty.
    bool Init(int capacity);
    // Frees every handle.
    void Clear();
    // The next free handle, taken when take is true; 0 when none is free.
    int32_t Acquire(bool take);
    // Marks handle as used; out-of-range or used handles are ignored.
    void Claim(int handle);
    // Frees handle; out-of-range or free handles are ignored.
    void ReleaseHandle(int handle);
    // Whether handle is in use (never for 0 or out-of-range handles).
    bool IsUsed(int handle) const;
    int32_t GetUsedCount() const { return usedCount; }
    // The used handle after handle in position order (NextUsed(0) is the
    // first); 0 at the end or for a free or out-of-range handle.
    int32_t NextUsed(int handle) const;
    // The used handle before handle; 0 for the first, a free or an
    // out-of-range handle.
    int32_t PrevUsed(int handle) const;
    // Frees the array; the pool is empty.
    void Destroy();

    struct Entry {
        int32_t handleAt;    // the handle at this position
        int32_t positionOf;  // the position of the handle with this number
    };

    Entry* entries = nullptr;
    int32_t capacity = 0;
    int32_t usedCount = 0;

private:
    void Swap(int32_t a, int32_t b);
};

}  // namespace keel
