// Adding a chunk to a size class: a quarter of the blocks the class already
// has (at least one), or four fifths of the remembered count for the first
// chunk of a class with statistics. One lock serves every class and is held
// only here.
#include <cstdlib>

#include "memory/pool_internal.h"
#include "platform/check.h"

namespace keel {

static os::CriticalSection g_poolGrowLock;

// Blocks in the next chunk of a class.
static int32_t NextChunkBlocks(const PoolClass& c) {
    int64_t n = c.blocksCreated != 0 ? c.blocksCreated / 4 : int64_t(c.savedCount) * 4 / 5;
    return n < 1 ? 1 : int32_t(n);
}

static bool TakeFailedChunk() {
    PoolGlobals& s = PoolState();
    if (s.failChunkAllocs <= 0) return false;
    --s.failChunkAllocs;
    return true;
}

// A chunk of n blocks, or null when the heap (or the byte count) runs out.
static void* AllocateChunk(uint32_t stride, int32_t n) {
    uint64_t bytes = uint64_t(stride) * uint64_t(n);
    if (bytes > uint64_t(SIZE_MAX) || TakeFailedChunk()) return nullptr;
    return std::malloc(size_t(bytes));
}

// Appends chunk to the class's chunk list; false when the list cannot grow.
static bool RecordChunk(PoolClass& c, void* chunk) {
    if (c.chunkCount == c.chunkCapacity) {
        int32_t capacity = c.chunkCapacity == 0 ? 8 : c.chunkCapacity * 2;
        void* grown = std::realloc(c.chunks, sizeof(void*) * size_t(capacity));
        if (grown == nullptr) return false;
        c.chunks = static_cast<void**>(grown);
        c.chunkCapacity = capacity;
    }
    c.chunks[c.chunkCount++] = chunk;
    return true;
}

int32_t PoolGrow(int32_t cls) {
    PoolGlobals& s = PoolState();
    KEEL_CHECK(s.table != nullptr && cls >= 0 && cls < POOL_CLASS_COUNT, 0);
    PoolClass& c = s.table[cls];
    os::ScopedLock lock(g_poolGrowLock);
    if (__atomic_load_n(&c.freeList.first, __ATOMIC_ACQUIRE) != 0) return 1;  // just grown by another thread
    int32_t n = NextChunkBlocks(c);
    if (n > INT32_MAX - c.blocksCreated) return 0;
    const uint32_t stride = PoolBlockStride(c.blockSize);
    unsigned char* chunk = static_cast<unsigned char*>(AllocateChunk(stride, n));
    // A remembered count the heap cannot give in one chunk (a statistics
    // file from a larger run, or a damaged one) must not disable the class:
    // the class then grows as one without statistics does.
    if (chunk == nullptr && c.blocksCreated == 0 && n > 1) {
        n = 1;
        chunk = static_cast<unsigned char*>(AllocateChunk(stride, n));
    }
    if (chunk == nullptr) return 0;
    if (!RecordChunk(c, chunk)) {
        std::free(chunk);
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        unsigned char* block = chunk + size_t(i) * stride;
        pool_detail::WriteLink(block, 0);
        PoolFreeListPush(&c.freeList, block);
    }
    c.blocksCreated += n;
    return 1;
}

}  // namespace keel
