// The handle pool: entries[p].handleAt and entries[h].positionOf are inverse
// permutations of 0..capacity-1, with handle 0 fixed at position 0.
#include "keel/platform/handle_pool.h"

#include <cstdint>
#include <cstdlib>

namespace keel {

HandlePool::~HandlePool() { Destroy(); }

// The capacity includes handle 0, so 8 gives seven usable handles. With an unchanged capacity the
// array is kept in its present order, and handles may then come out in another order than from a
// fresh pool. A failed call leaves the pool empty.
bool HandlePool::Init(int newCapacity) {
    if (newCapacity == capacity && entries != nullptr) {
        usedCount = 0;
        return true;
    }
    Destroy();
    if (newCapacity < 1 || static_cast<size_t>(newCapacity) > SIZE_MAX / sizeof(Entry)) return false;
    entries = static_cast<Entry*>(malloc(sizeof(Entry) * static_cast<size_t>(newCapacity)));
    if (entries == nullptr) return false;
    capacity = newCapacity;
    for (int32_t i = 0; i < capacity; ++i) entries[i] = Entry{i, i};
    return true;
}

void HandlePool::Clear() { usedCount = 0; }

// Positions 1..usedCount hold the used handles, so the next free one is just behind them. With
// take false it is only looked at; 0 means the pool is full.
int32_t HandlePool::Acquire(bool take) {
    if (usedCount >= capacity - 1) return 0;
    int32_t handle = entries[usedCount + 1].handleAt;
    if (take) ++usedCount;
    return handle;
}

// Takes handles, not positions, and updates both directions so that they stay inverse.
void HandlePool::Swap(int32_t a, int32_t b) {
    int32_t pa = entries[a].positionOf;
    int32_t pb = entries[b].positionOf;
    entries[pa].handleAt = b;
    entries[pb].handleAt = a;
    entries[a].positionOf = pb;
    entries[b].positionOf = pa;
}

void HandlePool::Claim(int handle) {
    if (handle <= 0 || handle >= capacity || entries[handle].positionOf <= usedCount) return;
    ++usedCount;
    // Brings the handle to the first free position. In a fresh pool Claim(3) swaps it with handle
    // 1, leaving 3 at position 1 and 1 at position 3.
    int32_t there = entries[usedCount].handleAt;
    if (there != handle) Swap(handle, there);
}

void HandlePool::ReleaseHandle(int handle) {
    if (handle <= 0 || handle >= capacity) return;
    int32_t position = entries[handle].positionOf;
    if (position > usedCount) return;
    // The last used handle fills the gap, which keeps the used range unbroken but changes its
    // order: a NextUsed walk that releases as it goes must allow for that. The released handle is
    // the next one Acquire gives out.
    if (position < usedCount) Swap(handle, entries[usedCount].handleAt);
    --usedCount;
}

bool HandlePool::IsUsed(int handle) const {
    if (handle <= 0 || handle >= capacity) return false;
    int32_t position = entries[handle].positionOf;
    return position > 0 && position <= usedCount;
}

// Starting from handle 0 gives the first used handle, and 0 marks the end; a free handle also
// gives 0.
int32_t HandlePool::NextUsed(int handle) const {
    if (handle < 0 || handle >= capacity) return 0;
    int32_t position = entries[handle].positionOf;
    return position < usedCount ? entries[position + 1].handleAt : 0;
}

int32_t HandlePool::PrevUsed(int handle) const {
    if (handle < 0 || handle >= capacity) return 0;
    int32_t position = entries[handle].positionOf;
    return (position >= 1 && position <= usedCount) ? entries[position - 1].handleAt : 0;
}

void HandlePool::Destroy() {
    free(entries);
    entries = nullptr;
    capacity = 0;
    usedCount = 0;
}

}  // namespace keel
