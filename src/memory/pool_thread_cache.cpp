// The registry of the pools' thread caches: making a thread's cache on its
// first use, spilling bins into the shared lists, emptying a cache when its
// thread ends, and summing the byte counters. See pool_thread_cache.h.
#include "memory/pool_thread_cache.h"

#include <cstdlib>

#include "platform/os/os_threads.h"

namespace keel {

namespace {

os::CriticalSection g_registryLock;
PoolThreadCache* g_caches;  // every live thread's cache, under g_registryLock

void Link(PoolThreadCache* cache) {
    cache->prev = nullptr;
    cache->next = g_caches;
    if (g_caches != nullptr) g_caches->prev = cache;
    g_caches = cache;
}

void Unlink(PoolThreadCache* cache) {
    if (cache->prev != nullptr) cache->prev->next = cache->next;
    else g_caches = cache->next;
    if (cache->next != nullptr) cache->next->prev = cache->prev;
}

void SpillAll(PoolThreadCache* cache) {
    for (uint32_t cls = 0; cls < POOL_CACHED_CLASSES; ++cls) {
        if (cache->bins[cls].count != 0) PoolCacheSpill(cache, int32_t(cls), 0);
    }
}

// The thread slot's hook: runs on a thread that ends with a cache. Its free
// blocks go back to the shared lists (unless the pools are shut down, which
// dropped them) and its byte count to the shared counter, in one step under
// the registry lock so that a sum never sees the count twice or not at all.
void ThreadEnded(void* value) {
    PoolThreadCache* cache = static_cast<PoolThreadCache*>(value);
    PoolForgetCurrentCache();  // a later call on this thread makes a new one
    {
        os::ScopedLock hold(g_registryLock);
        if (PoolState().table != nullptr) SpillAll(cache);
        __atomic_fetch_add(&PoolState().allocatedBytes, cache->bytes, __ATOMIC_SEQ_CST);
        Unlink(cache);
    }
    std::free(cache);
}

// The slot, made once; 0 (and remembered as failed) when the OS has none.
uintptr_t ThreadSlotLocked() {
    PoolGlobals& s = PoolState();
    if (s.threadSlot != 0 || s.threadSlotFailed != 0) return s.threadSlot;
    const uintptr_t slot = os::CreateThreadSlot(ThreadEnded);
    if (slot == 0) __atomic_store_n(&s.threadSlotFailed, 1, __ATOMIC_RELAXED);
    __atomic_store_n(&s.threadSlot, slot, __ATOMIC_RELEASE);
    return slot;
}

}  // namespace

os::CriticalSection& PoolRegistryLock() { return g_registryLock; }

PoolThreadCache* PoolMakeThreadCache() {
    if (__atomic_load_n(&PoolState().threadSlotFailed, __ATOMIC_RELAXED) != 0) return nullptr;
    os::ScopedLock hold(g_registryLock);
    const uintptr_t slot = ThreadSlotLocked();
    if (slot == 0) return nullptr;
    // Not from the pools themselves: the cache must outlive PoolShutdown.
    PoolThreadCache* cache = static_cast<PoolThreadCache*>(std::calloc(1, sizeof(PoolThreadCache)));
    if (cache == nullptr) return nullptr;
    for (uint32_t cls = 0; cls < POOL_CACHED_CLASSES; ++cls) {
        cache->bins[cls].limit = pool_detail::BinLimitOf(cls);
        cache->bins[cls].blockSize = pool_detail::BlockSizeOf(cls);
    }
    if (!os::SetThreadSlot(slot, cache)) {
        std::free(cache);
        return nullptr;
    }
    Link(cache);
    return cache;
}

void PoolCacheSpill(PoolThreadCache* cache, int32_t cls, uint32_t keep) {
    PoolCacheBin& bin = cache->bins[cls];
    if (bin.count <= keep) return;
    // The chain starts behind the keep newest blocks and runs to the oldest.
    void* last = nullptr;  // the newest block that stays, null when none stays
    void* first = bin.first;
    for (uint32_t i = 0; i < keep; ++i) {
        last = first;
        first = reinterpret_cast<void*>(pool_detail::ReadLink(reinterpret_cast<uintptr_t>(first)));
    }
    void* tail = first;
    const uint32_t moved = bin.count - keep;
    for (uint32_t i = 1; i < moved; ++i) {
        tail = reinterpret_cast<void*>(pool_detail::ReadLink(reinterpret_cast<uintptr_t>(tail)));
    }
    if (last == nullptr) bin.first = nullptr;
    else pool_detail::WriteLink(last, 0);  // the bin ends at its oldest kept block
    bin.count = keep;
    cache->cachedBytes -= moved * bin.blockSize;
    PoolFreeListPushChain(&PoolState().table[cls].freeList, first, tail, moved);
}

bool PoolCachePut(PoolThreadCache* cache, int32_t cls, void* block) {
    PoolCacheBin& bin = cache->bins[cls];
    if (bin.count >= bin.limit) PoolCacheSpill(cache, cls, bin.limit / 2u);
    if (!PoolCacheHasRoom(cache, bin)) PoolCacheSpill(cache, cls, 0);
    if (!PoolCacheHasRoom(cache, bin)) return false;
    PoolCacheGive(cache, bin, block);
    return true;
}

int32_t PoolSumBytesLocked() {
    uint32_t sum = uint32_t(__atomic_load_n(&PoolState().allocatedBytes, __ATOMIC_ACQUIRE));
    for (const PoolThreadCache* c = g_caches; c != nullptr; c = c->next) {
        sum += uint32_t(__atomic_load_n(&c->bytes, __ATOMIC_RELAXED));
    }
    return int32_t(sum);
}

void PoolDropThreadCachesLocked() {
    for (PoolThreadCache* c = g_caches; c != nullptr; c = c->next) {
        for (PoolCacheBin& bin : c->bins) {
            bin.first = nullptr;
            bin.count = 0;
        }
        c->cachedBytes = 0;
    }
}

void PoolFlushThreadCacheForTest() {
    PoolThreadCache* cache = PoolCurrentCacheSlow();
    if (cache != nullptr && PoolState().table != nullptr) SpillAll(cache);
}

}  // namespace keel
