// The pools' per-thread state: the bytes one thread handed out minus those
// it took back, and a small cache of free blocks per class, so that the
// common allocation and free touch no shared cache line.
//
// Counting: each thread adds to its own counter with a plain atomic store
// (no lock prefix); PoolGetAllocatedBytes sums, under the registry lock, the
// counters of the live threads and the shared counter that holds the bytes
// of ended threads and of threads without a cache. A block freed by another
// thread than the one that made it adds to one counter and subtracts from
// the other, so the sum is exact whenever no allocation is in flight. The
// sum wraps in 32 bits exactly as one shared signed counter would.
//
// Caching: a freed block of a class up to 65536 bytes goes to the front of
// the thread's bin of that class; an allocation takes the bin's front block
// first. A full bin moves its older half, as one linked chain in a single
// compare-and-swap, to the front of the class's shared list. The bin's
// blocks are thus always the newest end of the class's free blocks seen by
// this thread: on one thread the order of reuse, the blocks handed out and
// every growth step are exactly those of the shared list alone. A bin holds
// at most 16 blocks and 64 KiB; a thread's bins together hold at most
// POOL_CACHE_THREAD_BYTES. Bins are emptied into the shared lists when their
// thread ends (through the OS seam's thread slot) and dropped at
// PoolShutdown, whose chunks they belong to.
#pragma once

#include <cstdint>

#include "memory/pool_internal.h"

namespace keel {

enum : uint32_t {
    POOL_CACHED_CLASSES = 216,           // classes 0..215: blocks of 4 to 65536 bytes
    POOL_CACHE_BIN_BLOCKS = 16,          // blocks one bin holds at most
    POOL_CACHE_BIN_BYTES = 65536,        // bytes one bin holds at most
    POOL_CACHE_THREAD_BYTES = 2u << 20,  // bytes all bins of one thread hold at most
};

// One class's bin; everything the fast path needs of the class is here, so
// that a cached allocation or free reads one line of the cache and none of
// the shared class table.
struct PoolCacheBin {
    void* first;         // newest free block; the blocks link through their first bytes
    uint16_t count;      // blocks in the bin
    uint16_t limit;      // blocks the bin holds at most
    uint32_t blockSize;  // the class's block size
};

struct PoolThreadCache {
    // This thread's allocations minus its frees; written by the thread only,
    // read by PoolGetAllocatedBytes from any thread.
    volatile int32_t bytes;
    uint32_t cachedBytes;  // bytes held in the bins
    PoolThreadCache* prev;  // registry links, under the registry lock
    PoolThreadCache* next;
    PoolCacheBin bins[POOL_CACHED_CLASSES];
};

namespace pool_detail {

constexpr uint32_t BlockSizeOf(uint32_t cls) {
    return cls < 32 ? (cls + 1) * 4 : cls < 156 ? (cls - 32) * 32 + 160 : (cls - 156) * 1024 + 5120;
}

// Blocks a bin of class cls holds at most: 16, fewer for classes whose 16
// blocks would pass 64 KiB (one block of 65536 bytes).
constexpr uint16_t BinLimitOf(uint32_t cls) {
    return uint16_t(POOL_CACHE_BIN_BYTES / BlockSizeOf(cls) < POOL_CACHE_BIN_BLOCKS
                        ? POOL_CACHE_BIN_BYTES / BlockSizeOf(cls)
                        : POOL_CACHE_BIN_BLOCKS);
}

}  // namespace pool_detail

// Makes the calling thread's cache on its first use and hands it to its
// thread's slot, whose hook gives it back when the thread ends; null when it
// cannot be made (no thread slot or no memory): the thread then works on the
// shared lists and the shared counter.
PoolThreadCache* PoolMakeThreadCache();

// The calling thread's cache as the allocation path remembers it (a
// thread_local in pool.cpp), made when there is none; and the forgetting of
// it when the thread's slot hook has taken it back.
PoolThreadCache* PoolCurrentCacheSlow();
void PoolForgetCurrentCache();

// Adds n (negative to subtract) to the bytes handed out.
inline void PoolCountBytes(PoolThreadCache* cache, int32_t n) {
    if (cache == nullptr) {
        __atomic_fetch_add(&PoolState().allocatedBytes, n, __ATOMIC_SEQ_CST);
        return;
    }
    const uint32_t now = uint32_t(__atomic_load_n(&cache->bytes, __ATOMIC_RELAXED));
    __atomic_store_n(&cache->bytes, int32_t(now + uint32_t(n)), __ATOMIC_RELAXED);
}

// The bin's newest block, which it must have.
inline void* PoolCacheTake(PoolThreadCache* cache, PoolCacheBin& bin) {
    void* block = bin.first;
    bin.first = reinterpret_cast<void*>(pool_detail::ReadLink(reinterpret_cast<uintptr_t>(block)));
    bin.count -= 1;
    cache->cachedBytes -= bin.blockSize;
    return block;
}

// Whether the bin takes one more block without a spill.
inline bool PoolCacheHasRoom(const PoolThreadCache* cache, const PoolCacheBin& bin) {
    return bin.count < bin.limit && cache->cachedBytes + bin.blockSize <= POOL_CACHE_THREAD_BYTES;
}

// Puts a freed block at the front of the bin, which has room.
inline void PoolCacheGive(PoolThreadCache* cache, PoolCacheBin& bin, void* block) {
    pool_detail::WriteLink(block, reinterpret_cast<uintptr_t>(bin.first));
    bin.first = block;
    bin.count += 1;
    cache->cachedBytes += bin.blockSize;
}

// Moves the bin's blocks behind its newest keep ones to the front of the
// class's shared list, in their order.
void PoolCacheSpill(PoolThreadCache* cache, int32_t cls, uint32_t keep);

// Puts a freed block of a cached class into its bin, spilling first when the
// bin (its older half goes) or the thread's bins (the whole bin goes) are
// full; false when the block must go to the shared list itself, because the
// thread's bins are full even with this class's bin emptied.
bool PoolCachePut(PoolThreadCache* cache, int32_t cls, void* block);

// Empties every bin of the calling thread's cache into the shared lists
// (what the end of the thread does); for tests.
void PoolFlushThreadCacheForTest();

}  // namespace keel
