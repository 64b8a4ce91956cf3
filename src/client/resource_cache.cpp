// The resource cache: a sorted array of entries grown in steps of 64, a
// search that starts at the caller's hint, and a trim by age.
#include "keel/client/resource_cache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/resource_cache_internal.h"
#include "keel/hash/name_hash.h"
#include "keel/platform/identity.h"

namespace keel {

namespace {

enum : int32_t { kGrowth = 64, kProbeStep = 8 };
// Entries used within the last 100 seconds survive a trim, whatever canKeep says.
enum : uint32_t { kKeepMilliseconds = 100000 };

uint32_t (*g_clock)() = GetElapsedMilliseconds;

// These defaults let the cache call its callbacks without null tests. Returning 0 from create
// means failure, so Get then stores a null object.
int32_t CreateNothing(const char* /*name*/, void** object) {
    if (object != nullptr) *object = nullptr;
    return 0;
}
void DestroyNothing(void* /*object*/, int32_t /*zero*/) {}
int32_t KeepNothing(void* /*object*/, int32_t /*zero*/) { return 0; }

}  // namespace

void ResourceCacheSetClockForTest(uint32_t (*clock)()) { g_clock = clock != nullptr ? clock : GetElapsedMilliseconds; }

ResourceCache::ResourceCache()
    : entries(nullptr),
      capacity(0),
      count(0),
      accessCounter(0),
      trimInterval(512),
      maxCount(256),
      create(CreateNothing),
      destroy(DestroyNothing),
      canKeep(KeepNothing) {}

ResourceCache::~ResourceCache() { Clear(); }

// Objects already cached are later passed to the new destroy, so it must be able to handle them.
void ResourceCache::SetCallbacks(CreateFunction newCreate, DestroyFunction newDestroy, CanKeepFunction newCanKeep) {
    create = newCreate != nullptr ? newCreate : CreateNothing;
    destroy = newDestroy != nullptr ? newDestroy : DestroyNothing;
    canKeep = newCanKeep != nullptr ? newCanKeep : KeepNothing;
}

void ResourceCache::SetLimits(int32_t newMaxCount, uint32_t newTrimInterval) {
    maxCount = newMaxCount;
    trimInterval = newTrimInterval;
}

// Needs keys in ascending order without duplicates. A hit returns the index; a miss returns -p -
// 1, where p is the position at which the key belongs. With keys 10, 20, 30, searching for 25 ends
// at index 2 and returns -3, which Get turns back into 2.
int32_t ResourceCache::Find(uint32_t key, int32_t hint) const {
    // Any hint is accepted: a stale or negative one, such as the result of an earlier miss, only
    // starts the search in the middle.
    if (hint < 0 || hint >= count) {
        if (count <= 0) return -1;
        hint = count / 2;
    }
    if (entries[hint].key == key) return hint;
    int32_t low, high, probe;
    if (entries[hint].key > key) {
        low = 0;
        high = hint - 1;
        probe = hint - kProbeStep;
    } else {
        low = hint + 1;
        high = count - 1;
        probe = hint + kProbeStep;
    }
    // The first probe lies 8 entries from the hint, which pays off when the key is near. In a
    // range too short for that step the midpoint is taken, so the probe cannot leave the array.
    if (!(low + kProbeStep < high)) probe = (low + high) / 2;
    while (low < high) {
        uint32_t probed = entries[probe].key;
        if (probed < key)
            low = probe + 1;
        else if (probed == key)
            return probe;
        else
            high = probe - 1;
        probe = (low + high) / 2;
    }
    if (low != high) return -low - 1;
    uint32_t probed = entries[low].key;
    if (probed > key) return -low - 1;
    if (probed < key) return -low - 2;
    return low;
}

void ResourceCache::CountAccess() {
    // Accesses count only while the cache is over its limit. With the defaults, a cache above 256
    // entries trims on the 513th such access.
    if (count <= maxCount) return;
    ++accessCounter;
    if (accessCounter > trimInterval) Trim();
}

void* ResourceCache::Get(const char* name, uint32_t* key, int32_t* hint) {
    uint32_t localKey = 0;
    int32_t localHint = -1;
    if (key == nullptr) key = &localKey;
    if (hint == nullptr) hint = &localHint;
    if (name == nullptr) return nullptr;
    // A caller that keeps the key between calls saves the hashing. Zero means not hashed yet, so a
    // name that hashes to 0 is never cached.
    if (*key == 0) *key = HashFileName(name);
    if (*key == 0) return nullptr;
    int32_t i = Find(*key, *hint);
    *hint = i;
    uint32_t now = g_clock();
    if (i >= 0) {
        entries[i].lastUse = now;
        // Read before CountAccess, because a trim there can move or drop the entry.
        void* found = entries[i].object;
        CountAccess();
        return found;
    }
    // The entry goes in with a null object before create runs, so a nested request for the same
    // name finds it and gets null instead of calling create again.
    int32_t pos = InsertEntry(-i - 1, *key, now);
    if (pos < 0) return nullptr;
    void* result = nullptr;
    if (create(name, &result) == 0) result = nullptr;
    // create may have asked this cache for other names, which moves entries
    // (or trims this one away), so the entry is looked up again.
    pos = Find(*key, pos);
    if (pos < 0) pos = InsertEntry(-pos - 1, *key, now);
    if (pos < 0) {
        // Without an entry nothing would own the new object, so it is destroyed here.
        if (result != nullptr) destroy(result, 0);
        return nullptr;
    }
    *hint = pos;
    // A failed create is remembered as null: later calls return null without trying again until
    // the entry is trimmed or removed.
    entries[pos].object = result;
    CountAccess();
    return result;
}

int32_t ResourceCache::InsertEntry(int32_t pos, uint32_t key, uint32_t now) {
    if (count >= capacity) {
        if (capacity > INT32_MAX - kGrowth ||
            static_cast<size_t>(capacity + kGrowth) > SIZE_MAX / sizeof(CacheEntry))
            return -1;
        size_t bytes = static_cast<size_t>(capacity + kGrowth) * sizeof(CacheEntry);
        auto* grown = static_cast<CacheEntry*>(realloc(entries, bytes));
        // A failed realloc leaves the old array valid, so entries and capacity change only after
        // success.
        if (grown == nullptr) return -1;
        entries = grown;
        capacity += kGrowth;
    }
    // Shifts the tail up to keep the keys sorted; when pos equals count, nothing moves and the
    // entry is appended.
    memmove(entries + pos + 1, entries + pos, sizeof(CacheEntry) * static_cast<size_t>(count - pos));
    ++count;
    entries[pos] = CacheEntry{key, now, nullptr};
    return pos;
}

// Survivors slide down in their old order, so the array stays sorted. The callbacks run while it
// is half compacted and must not call into this cache.
void ResourceCache::Trim() {
    accessCounter = 0;
    uint32_t now = g_clock();
    if (count <= maxCount) return;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        CacheEntry& e = entries[i];
        // Unsigned subtraction gives the right age across a clock wrap: now 0x100 minus lastUse
        // 0xFFFFFF00 is 512 milliseconds.
        bool recent = static_cast<int32_t>(now - e.lastUse) < static_cast<int32_t>(kKeepMilliseconds);
        // An entry without an object (its create failed) has nothing to keep.
        if (recent || (e.object != nullptr && canKeep(e.object, 0) != 0)) {
            entries[kept++] = e;
            continue;
        }
        if (e.object != nullptr) destroy(e.object, 0);
    }
    count = kept;
}

void ResourceCache::Remove(const char* name) {
    if (name == nullptr) return;
    int32_t i = Find(HashFileName(name), 0);
    if (i < 0) return;
    if (entries[i].object != nullptr) destroy(entries[i].object, 0);
    memmove(entries + i, entries + i + 1, sizeof(CacheEntry) * static_cast<size_t>(count - i - 1));
    --count;
}

// Limits and callbacks stay set, and the next insertion allocates a new array, so the cache
// remains usable.
void ResourceCache::Clear() {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].object != nullptr) destroy(entries[i].object, 0);
    free(entries);
    entries = nullptr;
    capacity = 0;
    count = 0;
    accessCounter = 0;
}

void ResourceCache::ForEach(VisitFunction function, void* context) {
    if (function == nullptr) return;
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].object != nullptr) function(entries[i].object, context);
}

bool ResourceCache::CanRelease(void* object) { return canKeep(object, 0) == 0; }

void ResourceCache::Assign(ResourceCache& other) {
    if (&other == this) return;
    // Must come before the callbacks are replaced, so that this cache's objects go to their own
    // destroy.
    Clear();
    entries = other.entries;
    capacity = other.capacity;
    count = other.count;
    accessCounter = other.accessCounter;
    trimInterval = other.trimInterval;
    maxCount = other.maxCount;
    create = other.create;
    destroy = other.destroy;
    canKeep = other.canKeep;
    // The array now belongs to this cache; emptying other keeps its destructor from freeing it a
    // second time.
    other.entries = nullptr;
    other.capacity = 0;
    other.count = 0;
    other.accessCounter = 0;
}

}  // namespace keel
