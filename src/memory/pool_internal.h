// Internal state of the memory pools, shared by the allocator
// (pool.cpp), chunk growth (pool_grow.cpp) and the statistics file
// (pool_stats.cpp), and reachable by the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keel/memory/pool.h"
#include "memory/pool_free_list.h"
#include "platform/os.h"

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
    volatile int32_t allocatedBytes;  // changed only by atomic add
    char statsPath[POOL_PATH_SIZE];  // empty: no statistics file
    int32_t failChunkAllocs;         // test hook: chunk allocations still to fail
};

PoolGlobals& PoolState();

// The class of a request size; the body of PoolSizeClass, inline for the
// allocation path.
inline int32_t PoolClassIndex(uint32_t size) {
    if (size == 0) return -1;
    if (size <= 128) return int32_t((size - 1) / 4);
    if (size <= 4096) return int32_t((size - 129) / 32 + 32);
    if (size <= uint32_t(POOL_MAX_BLOCK_SIZE)) return int32_t((size - 4097) / 1024 + 156);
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

// Test hooks: the next count chunk allocations fail as if the heap were
// exhausted; and replacing the statistics path of running pools.
void PoolFailChunkAllocsForTest(int32_t count);
void PoolSetStatsPathForTest(const char* path);

}  // namespace keel
