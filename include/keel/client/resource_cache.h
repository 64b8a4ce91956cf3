// keel resource cache.
//
// Keeps objects that are expensive to make, keyed by HashFileName of their
// name, creates them on first request through a callback, and, once the cache
// holds more than maxCount entries, now and then throws away the objects not
// asked for in the last 100 seconds (unless canKeep says otherwise). Callers
// keep a small lookup state per name (its key and the last position found),
// so repeated requests cost one comparison. Names with the same hash share
// one entry. An entry whose create failed holds null until it is trimmed or
// removed; create is not called again for it before that.
//
// Threads: none; one thread uses a cache at a time.
// Ownership: the cache owns its entries and destroys the objects through the
// destroy callback (Remove, Trim, Clear and destruction). Copies are refused;
// Assign moves the entries of another cache into this one.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

struct CacheEntry {
    uint32_t key;      // HashFileName of the name
    uint32_t lastUse;  // millisecond tick of the last request
    void* object;      // may be null
};

class KEEL_API ResourceCache {
public:
    typedef int32_t (*CreateFunction)(const char* name, void** object);  // non-zero: success
    typedef void (*DestroyFunction)(void* object, int32_t zero);
    typedef int32_t (*CanKeepFunction)(void* object, int32_t zero);     // non-zero: keep
    typedef void (*VisitFunction)(void* object, void* context);

    ResourceCache();
    ~ResourceCache();  // Clear
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // Installs the callbacks; a null one is replaced by a default that makes
    // nothing (create stores null and fails, destroy does nothing, canKeep
    // keeps nothing). The defaults are in place from construction.
    void SetCallbacks(CreateFunction create, DestroyFunction destroy, CanKeepFunction canKeep);
    void SetLimits(int32_t maxCount, uint32_t trimInterval);
    // The cached or newly created object for name, or null (also when the
    // name hashes to 0 or the array cannot grow). Set *key to 0 and *hint to
    // -1 before the first request for a name; null key or hint is allowed.
    void* Get(const char* name, uint32_t* key, int32_t* hint);
    // The position of key, or -(insertion position) - 1 when it is absent;
    // the search starts at hint (the middle when hint is out of range).
    int32_t Find(uint32_t key, int32_t hint) const;
    // Drops every entry older than 100 seconds whose object canKeep refuses,
    // when the cache holds more than maxCount entries.
    void Trim();
    // Destroys and drops the entry of name, if any.
    void Remove(const char* name);
    // Destroys every object and frees the array.
    void Clear();
    // Calls function for every non-null object in key order.
    void ForEach(VisitFunction function, void* context);
    // True when canKeep refuses object.
    bool CanRelease(void* object);
    // Clears this cache, then takes over every field of other, which is left
    // empty with its settings kept.
    void Assign(ResourceCache& other);

    CacheEntry* entries;
    int32_t capacity;
    int32_t count;
    uint32_t accessCounter;
    uint32_t trimInterval;
    int32_t maxCount;
    CreateFunction create;
    DestroyFunction destroy;
    CanKeepFunction canKeep;

private:
    void CountAccess();
    // Opens a null entry for key at pos (growing the array); its position, or
    // -1 when the array cannot grow.
    int32_t InsertEntry(int32_t pos, uint32_t key, uint32_t now);
};

}  // namespace keel
