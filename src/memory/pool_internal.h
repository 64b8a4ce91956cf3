// Internal state of the memory pools, shared by the allocator
// (pool.cpp), chunk growth (pool_grow.cpp) and the statistics file
// (pool_stats.cpp), and reachable by the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keel/memory/pool.h"
#include "memory/pool_free_list.h"
#include "platform/os/os.h"

namespace keel {

enum : uint32_t {
    POOL_MAGIC_IN_USE = 0x19810824u,
    POOL_MAGIC_FREED = 0x42801891u,
    POOL_STATS_MAGIC = 0x15012010u,
    POOL_STATS_FILE_SIZE = 4 + 8 * POOL_CLASS_COUNT,  // 3268
    POOL_STATS_MAX_COUNT = 0x3FFFFFFF,
    POOL_PATH_SIZE = 260,
};

// In front of every PoolAlloc block.
struct PoolBlockHeader {
    uint32_t magic;  // POOL_MAGIC_IN_USE while in use, POOL_MAGIC_FREED after
    uint32_t size;   // the caller's size plus 8
};
static_assert(sizeof(PoolBlockHeader) == 8, "the header is 8 bytes");

struct PoolClass {
    void** chunks;          // every chunk of the class, in order of creation
    int32_t chunkCount;
    int32_t chunkCapacity;
    uint32_t blockSize;     // the class's block size
    int32_t blocksCreated;  // blocks carved during this run
    int32_t savedCount;     // blended count from the statistics file, 0 when none
    PoolFreeListHead freeList;
};

struct PoolGlobals {
    PoolClass* table;                // null before PoolInit and after PoolShutdown
    char statsPath[POOL_PATH_SIZE];  // empty: no statistics file
    int32_t failChunkAllocs;         // test hook: chunk allocations still to fail
    uintptr_t threadSlot;            // the OS thread slot of the thread caches, 0 until made
    int32_t threadSlotFailed;        // non-zero when the slot could not be made
    // The bytes of ended threads and of threads without a cache (see
    // pool_thread_cache.h); changed only by atomic add, on a cache line of
    // its own, away from the table pointer that every call reads.
    alignas(64) volatile int32_t allocatedBytes;
    char allocatedBytesLine[64 - sizeof(int32_t)];
};

PoolGlobals& PoolState();

namespace pool_detail {

// The classes of sizes 1 to 4096, indexed by (size - 1) / 4: classes 0..31
// step every 4 bytes and 32..155 every 32, a multiple of 4, so the four
// sizes sharing an index share a class. Built by the compiler.
struct PoolSmallClassTable {
    uint8_t cls[1024];
    constexpr PoolSmallClassTable() : cls() {
        for (uint32_t i = 0; i < 1024; ++i) {
            const uint32_t size = i * 4 + 1;
            cls[i] = uint8_t(size <= 128 ? (size - 1) / 4 : (size - 129) / 32 + 32);
        }
    }
};

inline constexpr PoolSmallClassTable kPoolSmallClasses{};

}  // namespace pool_detail

// The class of a request size; the body of PoolSizeClass, inline for the
// allocation path: one table read up to 4096 bytes, a shift above. Size 0
// wraps to the top of the range and, like sizes above 262144, has no class.
inline int32_t PoolClassIndex(uint32_t size) {
    const uint32_t k = size - 1;
    if (k < 4096) return pool_detail::kPoolSmallClasses.cls[k >> 2];
    if (k < uint32_t(POOL_MAX_BLOCK_SIZE)) return int32_t((k - 4096) >> 10) + 156;
    return -1;
}

// The block size of class cls (0..407).
uint32_t PoolClassBlockSize(int32_t cls);

// The distance between blocks in a chunk: the block size rounded up to the
// pointer size, so that every free block can hold its link and stays
// pointer-aligned. Equal to the block size on 32-bit builds.
inline uint32_t PoolBlockStride(uint32_t blockSize) {
    const uint32_t word = uint32_t(sizeof(uintptr_t));
    return (blockSize + word - 1) / word * word;
}

// Adds one chunk to class cls under the growth lock, unless its free list is
// already non-empty. Returns 1 when the list has blocks (its own or the new
// chunk's), 0 when the chunk could not be allocated (the list stays as it
// was).
int32_t PoolGrow(int32_t cls);

// Reads the statistics file into the classes' savedCount. Returns 1 when
// there is no path or the file was taken, 0 when it cannot be opened or is
// not a statistics file (then nothing is taken).
int PoolLoadStats();

// Takes an in-memory statistics file (the checks of PoolLoadStats). Returns
// 0 and takes nothing when size or magic are wrong.
int PoolTakeStats(const uint8_t* bytes, size_t size);

// Writes the statistics file. Returns 0 without a table or when the file
// cannot be written whole, 1 otherwise (an empty path included).
int PoolSaveStats();

// The count written for one class: blocksCreated alone when savedCount is
// 0, else (blocksCreated + 3 * savedCount) / 4.
int32_t PoolBlendCount(int32_t blocksCreated, int32_t savedCount);

// The lock of the thread-cache registry: taken to add or drop a thread's
// cache, to sum the byte counters, and by PoolInit and PoolShutdown.
os::CriticalSection& PoolRegistryLock();

// Under the registry lock: the sum of every byte counter, and the dropping
// of every thread's cached blocks (their chunks are about to be freed).
int32_t PoolSumBytesLocked();
void PoolDropThreadCachesLocked();

// Test hooks: the next count chunk allocations fail as if the heap were
// exhausted; and replacing the statistics path of running pools.
void PoolFailChunkAllocsForTest(int32_t count);
void PoolSetStatsPathForTest(const char* path);

}  // namespace keel
