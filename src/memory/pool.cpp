// The pools' life cycle and their allocation functions. Requests up to
// 262144 bytes pop a block from their class's free list (growing the class
// when it is empty); larger ones go to the C runtime's heap. Every block
// handed out adds its counted size to the bytes handed out. The calling
// thread's cache of free blocks is asked first and given freed blocks first
// (pool_thread_cache.h).
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "memory/pool_internal.h"
#include "memory/pool_thread_cache.h"
#include "platform/check.h"
#include "platform/fixed_string.h"

namespace keel {

static PoolGlobals g_pool;

PoolGlobals& PoolState() { return g_pool; }

// The calling thread's cache; null until its first call (or when none can be
// made). A plain pointer read is the whole cost on the allocation path; the
// OS seam's thread slot holds the same pointer for the end of the thread.
// Initial-exec keeps the read a single load in the shared library too.
#if defined(__GNUC__) && defined(__ELF__)
#define KEEL_POOL_TLS_MODEL __attribute__((tls_model("initial-exec")))
#else
#define KEEL_POOL_TLS_MODEL
#endif
static thread_local PoolThreadCache* t_cache KEEL_POOL_TLS_MODEL = nullptr;

PoolThreadCache* PoolCurrentCacheSlow() {
    if (t_cache == nullptr) t_cache = PoolMakeThreadCache();
    return t_cache;
}

void PoolForgetCurrentCache() { t_cache = nullptr; }

static inline PoolThreadCache* CurrentCache() {
    PoolThreadCache* cache = t_cache;
    return cache != nullptr ? cache : PoolCurrentCacheSlow();
}

static void ResetClass(PoolClass& c, int32_t cls) {
    std::memset(&c, 0, sizeof c);
    c.blockSize = PoolClassBlockSize(cls);
}

int PoolInit(const char* statsPath) {
    KEEL_CHECK(g_pool.table == nullptr, 1);  // already running: keep the live table
    CopyText(g_pool.statsPath, statsPath);
    // calloc aligns for every fundamental type, the free-list head included.
    static_assert(alignof(PoolClass) <= alignof(std::max_align_t), "table alignment");
    void* table = std::calloc(POOL_CLASS_COUNT, sizeof(PoolClass));
    if (table == nullptr) return 0;
    PoolClass* classes = static_cast<PoolClass*>(table);
    for (int32_t i = 0; i < POOL_CLASS_COUNT; ++i) ResetClass(classes[i], i);
    {
        // A thread that ends now reads the table under this lock.
        os::ScopedLock hold(PoolRegistryLock());
        g_pool.table = classes;
    }
    PoolLoadStats();
    for (int32_t i = 0; i < POOL_CLASS_COUNT; ++i) {
        if (g_pool.table[i].savedCount > 0) PoolGrow(i);
    }
    return 1;
}

void PoolShutdown() {
    // Under the registry lock, so that a thread ending meanwhile either
    // returns its cached blocks before the chunks go or finds no table.
    os::ScopedLock hold(PoolRegistryLock());
    if (g_pool.table == nullptr) return;
    PoolDropThreadCachesLocked();
    PoolSaveStats();
    for (int32_t i = 0; i < POOL_CLASS_COUNT; ++i) {
        PoolClass& c = g_pool.table[i];
        for (int32_t k = 0; k < c.chunkCount; ++k) std::free(c.chunks[k]);
        std::free(c.chunks);
    }
    std::free(g_pool.table);
    g_pool.table = nullptr;
}

// Pops a block of class cls, growing the class when its list is empty. Other
// threads may take the new blocks before this one pops again, so it grows
// again until it gets a block or a chunk cannot be allocated.
static void* PopBlock(int32_t cls) {
    PoolClass& c = g_pool.table[cls];
    void* p = PoolFreeListPop(&c.freeList);
    while (p == nullptr) {
        if (!PoolGrow(cls)) return nullptr;
        p = PoolFreeListPop(&c.freeList);
    }
    return p;
}

// The allocations the calling thread's cache does not serve: big requests,
// classes without a bin, empty bins and threads without a cache.
static void* AllocRawUncached(uint32_t size, int32_t cls) {
    PoolThreadCache* cache = CurrentCache();
    if (cls < 0) {
        void* p = std::malloc(size);
        if (p != nullptr) PoolCountBytes(cache, int32_t(size));
        return p;
    }
    KEEL_CHECK(g_pool.table != nullptr, nullptr);
    const uint32_t blockSize = g_pool.table[cls].blockSize;
    void* p = PopBlock(cls);
    if (p != nullptr) PoolCountBytes(cache, int32_t(blockSize));
    return p;
}

// A bin holds blocks only while the pools run (PoolShutdown drops them, and
// no block reaches a bin without a table), so a cached allocation needs no
// table test.
void* PoolAllocRaw(uint32_t size) {
    const int32_t cls = PoolClassIndex(size);
    PoolThreadCache* cache = t_cache;
    if (cache != nullptr && uint32_t(cls) < POOL_CACHED_CLASSES) {
        PoolCacheBin& bin = cache->bins[cls];
        if (bin.first != nullptr) {
            PoolCountBytes(cache, int32_t(bin.blockSize));
            return PoolCacheTake(cache, bin);
        }
    }
    return AllocRawUncached(size, cls);
}

// The frees the calling thread's cache does not take at once.
static void FreeRawUncached(void* p, uint32_t size, int32_t cls) {
    PoolThreadCache* cache = CurrentCache();
    if (cls < 0) {
        std::free(p);
        PoolCountBytes(cache, int32_t(0u - size));
        return;
    }
    KEEL_CHECK_VOID(g_pool.table != nullptr);
    PoolClass& c = g_pool.table[cls];
    // Either way the block's first bytes become its link.
    bool cached = cache != nullptr && uint32_t(cls) < POOL_CACHED_CLASSES && PoolCachePut(cache, cls, p);
    if (!cached) PoolFreeListPush(&c.freeList, p);
    PoolCountBytes(cache, int32_t(0u - c.blockSize));
}

void PoolFreeRaw(void* p, uint32_t size) {
    if (p == nullptr) return;
    const int32_t cls = PoolClassIndex(size);
    PoolThreadCache* cache = t_cache;
    if (cache != nullptr && uint32_t(cls) < POOL_CACHED_CLASSES && g_pool.table != nullptr) {
        PoolCacheBin& bin = cache->bins[cls];
        if (PoolCacheHasRoom(cache, bin)) {
            PoolCacheGive(cache, bin, p);
            PoolCountBytes(cache, -int32_t(bin.blockSize));
            return;
        }
    }
    FreeRawUncached(p, size, cls);
}

void* PoolAlloc(uint32_t size) {
    if (size > UINT32_MAX - sizeof(PoolBlockHeader)) return nullptr;
    const uint32_t whole = size + uint32_t(sizeof(PoolBlockHeader));
    PoolBlockHeader* header = static_cast<PoolBlockHeader*>(PoolAllocRaw(whole));
    if (header == nullptr) return nullptr;
    header->magic = POOL_MAGIC_IN_USE;
    header->size = whole;
    return header + 1;
}

void PoolFree(void* p) {
    if (p == nullptr) return;
    PoolBlockHeader* header = static_cast<PoolBlockHeader*>(p) - 1;
    header->magic = POOL_MAGIC_FREED;
    PoolFreeRaw(header, header->size);
}

void* PoolRealloc(void* userData, void* block, size_t oldSize, size_t newSize) {
    (void)userData;
    KEEL_CHECK(oldSize <= UINT32_MAX, nullptr);
    if (newSize > UINT32_MAX) return nullptr;
    void* p = nullptr;
    if (newSize != 0) {
        p = PoolAllocRaw(uint32_t(newSize));
        if (p == nullptr) {
            // The interpreter relies on a shrink never failing; a block whose
            // class also serves the new size is already the answer.
            const int32_t cls = PoolClassIndex(uint32_t(newSize));
            const bool sameClass = cls >= 0 && cls == PoolClassIndex(uint32_t(oldSize));
            return block != nullptr && sameClass ? block : nullptr;
        }
        if (block != nullptr) std::memcpy(p, block, oldSize < newSize ? oldSize : newSize);
    }
    if (block != nullptr) PoolFreeRaw(block, uint32_t(oldSize));
    return p;
}

int32_t PoolGetAllocatedBytes() {
    os::ScopedLock hold(PoolRegistryLock());
    return PoolSumBytesLocked();
}

void PoolFailChunkAllocsForTest(int32_t count) { g_pool.failChunkAllocs = count; }

void PoolSetStatsPathForTest(const char* path) { CopyText(g_pool.statsPath, path); }

}  // namespace keel
