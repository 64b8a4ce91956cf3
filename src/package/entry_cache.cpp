/*
 * Keeps decoded entries in a dense array: the slots below g_cache.count are in play, and lookups
 * scan only those. A caller looks up with Find, and on a miss takes a slot from Append, or from
 * Evict once the array is full, and fills it itself. Ages drive eviction, and Remove keeps the
 * array free of gaps, so slot numbers may change hands after it.
 */
#include "package/entry_cache.h"

#include <cstdlib>

namespace keel {
namespace entry_cache {

namespace {

struct CacheState {
    EntryCacheSlot slots[CACHE_SLOTS];
    int32_t count;
    int32_t initialised;
};

CacheState g_cache = {};

// A function-local static is built on first call, so a static initialiser elsewhere that asks for
// the lock still gets a constructed one.
os::CriticalSection& CacheLock() {
    static os::CriticalSection lock;
    return lock;
}

// Constructed while the library loads, so that no two threads race to make it.
os::CriticalSection& g_lockAtLoad = CacheLock();

void Clear(EntryCacheSlot& slot) {
    slot = EntryCacheSlot{};
    slot.packageNumber = -1;
}

}  // namespace

os::CriticalSection& Lock() { return CacheLock(); }
bool IsInitialised() { return g_cache.initialised != 0; }

void Initialise() {
    if (g_cache.initialised != 0) return;
    for (EntryCacheSlot& slot : g_cache.slots) Clear(slot);
    g_cache.count = 0;
    g_cache.initialised = 1;
}

void ShutDown() {
    os::ScopedLock hold(Lock());
    for (int32_t i = 0; i < g_cache.count; ++i) Free(i);
    g_cache.count = 0;
    g_cache.initialised = 0;
}

int32_t SlotCount() { return g_cache.count; }
EntryCacheSlot& Slot(int32_t slot) { return g_cache.slots[slot]; }

int32_t Find(uint32_t hash, int32_t hint) {
    int32_t found = -1;
    if (hint >= 0 && hint < g_cache.count && g_cache.slots[hint].hash == hash) {
        found = hint;
    } else {
        for (int32_t i = 0; i < g_cache.count && found < 0; ++i)
            if (g_cache.slots[i].hash == hash) found = i;
    }
    if (found >= 0) g_cache.slots[found].age = CACHE_AGE_FRESH;
    return found;
}

int32_t Append() {
    if (g_cache.count >= CACHE_SLOTS) return -1;
    int32_t slot = g_cache.count++;
    Clear(g_cache.slots[slot]);
    return slot;
}

// Ages move only here, so they count evictions since last use: a slot found just before has
// 0xFFFFFFFF and leaves this loop with 0xFFFFFFFE. The count stays unchanged, so the caller must
// refill the returned slot.
int32_t Evict() {
    int32_t oldest = -1;
    for (int32_t i = 0; i < g_cache.count; ++i) {
        EntryCacheSlot& slot = g_cache.slots[i];
        if (slot.age != 0) --slot.age;
        if (oldest < 0 || slot.age < g_cache.slots[oldest].age) oldest = i;
    }
    if (oldest >= 0) Free(oldest);
    return oldest;
}

void Free(int32_t slot) {
    EntryCacheSlot& s = g_cache.slots[slot];
    free(s.data);
    free(s.blockTable);
    Clear(s);
}

void Remove(int32_t slot) {
    Free(slot);
    int32_t last = --g_cache.count;
    if (slot != last) {
        g_cache.slots[slot] = g_cache.slots[last];
        // The copy above handed over both pointers, so the old slot is cleared, not freed; Free
        // here would release memory the moved slot now owns.
        Clear(g_cache.slots[last]);
    }
}

void RemovePackage(int32_t packageNumber) {
    // Going downwards, the slot Remove moves into place i has already been examined. With packages
    // 7, 8, 7, slot 2 goes, slot 1 stays, then slot 0 goes and package 8 moves there.
    for (int32_t i = g_cache.count - 1; i >= 0; --i)
        if (g_cache.slots[i].packageNumber == packageNumber) Remove(i);
}

}  // namespace entry_cache
}  // namespace keel
