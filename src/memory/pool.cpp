// The pools' life cycle and their allocation functions. Requests up to
// 262144 bytes pop a block from their class's free list (growing the class
// when it is empty); larger ones go to the C runtime's heap. Every block
// handed out adds its counted size to allocatedBytes.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "memory/pool_internal.h"
#include "platform/check.h"
#include "platform/fixed_string.h"

namespace keel {

static PoolGlobals g_pool;

PoolGlobals& PoolState() { return g_pool; }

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
    g_pool.table = static_cast<PoolClass*>(table);
    for (int32_t i = 0; i < POOL_CLASS_COUNT; ++i) ResetClass(g_pool.table[i], i);
    PoolLoadStats();
    for (int32_t i = 0; i < POOL_CLASS_COUNT; ++i) {
        if (g_pool.table[i].savedCount > 0) PoolGrow(i);
    }
    return 1;
}

void PoolShutdown() {
    if (g_pool.table == nullptr) return;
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

void* PoolAllocRaw(uint32_t size) {
    const int32_t cls = PoolClassIndex(size);
    void* p;
    uint32_t counted = size;
    if (cls < 0) {
        p = std::malloc(size);
    } else {
        KEEL_CHECK(g_pool.table != nullptr, nullptr);
        counted = g_pool.table[cls].blockSize;
        p = PopBlock(cls);
    }
    if (p != nullptr) PoolCountBytes(g_pool, int32_t(counted));
    return p;
}

void PoolFreeRaw(void* p, uint32_t size) {
    if (p == nullptr) return;
    const int32_t cls = PoolClassIndex(size);
    if (cls < 0) {
        std::free(p);
        PoolCountBytes(g_pool, int32_t(0u - size));
        return;
    }
    KEEL_CHECK_VOID(g_pool.table != nullptr);
    PoolClass& c = g_pool.table[cls];
    // The push writes the block's link over its first bytes.
    PoolFreeListPush(&c.freeList, p);
    PoolCountBytes(g_pool, int32_t(0u - c.blockSize));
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

int32_t PoolGetAllocatedBytes() { return __atomic_load_n(&g_pool.allocatedBytes, __ATOMIC_ACQUIRE); }

void PoolFailChunkAllocsForTest(int32_t count) { g_pool.failChunkAllocs = count; }

void PoolSetStatsPathForTest(const char* path) { CopyText(g_pool.statsPath, path); }

}  // namespace keel
