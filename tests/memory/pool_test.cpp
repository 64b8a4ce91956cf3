/*
 * Exercises the pools from one thread through their public calls and their internal class table.
 * The fixture starts fresh pools for each test and measures bytes as a difference from the count
 * at the start, so a balanced test ends at zero. Some tests go through PoolAlloc, which puts a
 * header before the block; others use the raw and realloc calls, where the caller passes the size
 * back. Growth and failure tests read the class counters directly or make chunk allocations fail.
 */
#include "keel/memory/pool.h"
#include "memory/pool_internal.h"
#include "memory/pool_thread_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace keel {
namespace {

// Pools without a statistics file for the length of one test.
class Pool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PoolInit(nullptr), 1);
        start_ = PoolGetAllocatedBytes();
    }
    void TearDown() override {
        // Disarms failures a test left behind, also when an ASSERT ended it early, so they can't
        // reach the next test.
        PoolFailChunkAllocsForTest(0);
        PoolShutdown();
    }
    int32_t Delta() const { return PoolGetAllocatedBytes() - start_; }
    static PoolClass& Class(int32_t cls) { return PoolState().table[cls]; }

    int32_t start_ = 0;
};

TEST_F(Pool, AllocCountsTheWholeBlockOfTheHeaderedRequest) {
    struct Case {
        uint32_t size;
        int32_t counted;  // the block of size + 8
    };
    // 121 plus the 8-byte header is 129, which takes a 160-byte block. 262137 becomes 262145, too
    // big for any class, and is counted at exactly that size.
    const Case cases[] = {{120, 128}, {121, 160}, {1, 12}, {4088, 4096}, {4089, 5120},
                          {262136, 262144}, {262137, 262145}};
    for (const Case& c : cases) {
        unsigned char* p = static_cast<unsigned char*>(PoolAlloc(c.size));
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(Delta(), c.counted) << c.size;
        const PoolBlockHeader* header = reinterpret_cast<const PoolBlockHeader*>(p) - 1;
        EXPECT_EQ(header->magic, POOL_MAGIC_IN_USE);
        // The header keeps the request plus 8, not the block size: for 121 it holds 129 although
        // 160 bytes are counted.
        EXPECT_EQ(header->size, c.size + 8);
        std::memset(p, 0xAB, c.size);
        PoolFree(p);
        EXPECT_EQ(Delta(), 0) << c.size;
    }
}

TEST_F(Pool, FreedBlockIsReusedFirst) {
    void* a = PoolAlloc(40);
    void* b = PoolAlloc(40);
    PoolFree(a);
    EXPECT_EQ(PoolAlloc(40), a);
    PoolFree(a);
    PoolFree(b);
    PoolFree(nullptr);
    EXPECT_EQ(Delta(), 0);
}

TEST_F(Pool, AllocRejectsSizesWhoseHeaderDoesNotFit) {
    // Adding 8 to 0xFFFFFFF8 wraps to 0 in 32 bits, so a missing check would hand out a tiny
    // block.
    EXPECT_EQ(PoolAlloc(0xFFFFFFF8u), nullptr);
    EXPECT_EQ(PoolAlloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(Delta(), 0);
}

TEST_F(Pool, RawBlocksCountTheirClassAndBigOnesTheirSize) {
    void* small = PoolAllocRaw(5);
    EXPECT_EQ(Delta(), 8);
    void* big = PoolAllocRaw(300000);
    ASSERT_NE(big, nullptr);
    // Raw blocks carry no header: 8 for the rounded-up 5 plus exactly 300000.
    EXPECT_EQ(Delta(), 300008);
    std::memset(big, 1, 300000);
    PoolFreeRaw(big, 300000);
    PoolFreeRaw(small, 5);
    PoolFreeRaw(nullptr, 64);
    EXPECT_EQ(Delta(), 0);
}

TEST_F(Pool, EmptyClassGrowsOneBlockAtATimeThenByAQuarter) {
    const int32_t cls = PoolSizeClass(64);
    // Each growth adds a quarter of the blocks created so far, rounded down but at least one.
    // Eight single blocks make 8, then 8 / 4 = 2 makes 10, 10 / 4 = 2 makes 12, and 12 / 4 = 3
    // makes 15.
    const int32_t expected[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 4, 5, 6, 8};
    std::vector<void*> live;
    std::vector<int32_t> chunks;
    while (chunks.size() < sizeof expected / sizeof expected[0]) {
        const int32_t before = Class(cls).blocksCreated;
        // The blocks stay live, so the class runs dry again and has to grow.
        live.push_back(PoolAllocRaw(64));
        ASSERT_NE(live.back(), nullptr);
        if (Class(cls).blocksCreated != before) chunks.push_back(Class(cls).blocksCreated - before);
    }
    EXPECT_EQ(chunks, std::vector<int32_t>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(Class(cls).chunkCount, int32_t(chunks.size()));
    for (void* p : live) PoolFreeRaw(p, 64);
    EXPECT_EQ(Delta(), 0);
}

TEST_F(Pool, SavedCountPreallocatesFourFifthsThenGrowsByAQuarter) {
    const int32_t cls = PoolSizeClass(200);
    // Has to be set before the first growth, which creates 100 * 4 / 5 = 80 blocks. The 81st
    // allocation then adds 80 / 4 = 20.
    Class(cls).savedCount = 100;
    PoolGrow(cls);
    EXPECT_EQ(Class(cls).blocksCreated, 80);
    EXPECT_EQ(PoolFreeListDepth(&Class(cls).freeList), 80u);
    // The chunk's last block comes first, then downwards in address order.
    const uint32_t stride = PoolBlockStride(Class(cls).blockSize);
    const uintptr_t chunk = reinterpret_cast<uintptr_t>(Class(cls).chunks[0]);
    std::vector<void*> live;
    for (int32_t i = 79; i >= 0; --i) {
        live.push_back(PoolAllocRaw(200));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(live.back()), chunk + uintptr_t(i) * stride);
    }
    EXPECT_EQ(Class(cls).chunkCount, 1);
    live.push_back(PoolAllocRaw(200));
    EXPECT_EQ(Class(cls).blocksCreated, 100);
    EXPECT_EQ(Class(cls).chunkCount, 2);
    for (void* p : live) PoolFreeRaw(p, 200);
}

TEST_F(Pool, GrowDoesNothingWhileTheListHoldsBlocks) {
    const int32_t cls = PoolSizeClass(16);
    PoolFreeRaw(PoolAllocRaw(16), 16);
    PoolFlushThreadCacheForTest();  // the freed block from this thread's cache to the list
    PoolGrow(cls);
    EXPECT_EQ(Class(cls).blocksCreated, 1);
    EXPECT_EQ(Class(cls).chunkCount, 1);
}

TEST_F(Pool, OutOfMemoryReturnsNullAndCountsNothing) {
    // One failure for each of the two calls below, so the later request gets its chunk.
    PoolFailChunkAllocsForTest(2);
    EXPECT_EQ(PoolAllocRaw(100), nullptr);
    EXPECT_EQ(PoolAlloc(100), nullptr);  // a block of 108, another class
    EXPECT_EQ(Delta(), 0);
    EXPECT_EQ(Class(PoolSizeClass(100)).blocksCreated, 0);
    EXPECT_EQ(Class(PoolSizeClass(108)).chunkCount, 0);
    // The heap recovers: the next request grows the class.
    void* p = PoolAllocRaw(100);
    ASSERT_NE(p, nullptr);
    PoolFreeRaw(p, 100);
}

TEST_F(Pool, ReallocMovesTheContentAndFreesTheOldBlock) {
    char* p = static_cast<char*>(PoolRealloc(nullptr, nullptr, 0, 10));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789", 10);
    EXPECT_EQ(Delta(), 12);
    // The old size comes from the caller, as in Lua's allocator interface. Counted bytes go from
    // 12 to 5120, then to 4 for a request of 3.
    char* q = static_cast<char*>(PoolRealloc(nullptr, p, 10, 5000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::memcmp(q, "0123456789", 10), 0);
    EXPECT_EQ(Delta(), 5120);
    char* r = static_cast<char*>(PoolRealloc(nullptr, q, 5000, 3));
    EXPECT_EQ(std::memcmp(r, "012", 3), 0);
    EXPECT_EQ(Delta(), 4);
    EXPECT_EQ(PoolRealloc(nullptr, r, 3, 0), nullptr);
    EXPECT_EQ(Delta(), 0);
}

TEST_F(Pool, ReallocFailureKeepsTheOldBlock) {
    char* p = static_cast<char*>(PoolRealloc(nullptr, nullptr, 0, 100));
    std::memcpy(p, "keep", 5);
    // 1000 bytes need a class that has no blocks yet, so the call must ask for a chunk and fails.
    PoolFailChunkAllocsForTest(10);
    // Growing into an empty class fails and p stays valid.
    EXPECT_EQ(PoolRealloc(nullptr, p, 100, 1000), nullptr);
    EXPECT_STREQ(p, "keep");
    EXPECT_EQ(Delta(), 100);
    // A size the block's own class serves cannot fail.
    EXPECT_EQ(PoolRealloc(nullptr, p, 100, 98), p);
    EXPECT_STREQ(p, "keep");
    if (sizeof(size_t) > 4) {
        // Cut to 32 bits this size would be 0. Where size_t has 32 bits the sum itself wraps,
        // hence the condition.
        EXPECT_EQ(PoolRealloc(nullptr, nullptr, 0, size_t(UINT32_MAX) + 1), nullptr);
    }
    PoolFailChunkAllocsForTest(0);
    PoolRealloc(nullptr, p, 98, 0);
    EXPECT_EQ(Delta(), 0);
}

// Uses no fixture, since that would start the pools. Without them a small request returns null,
// while one above the largest class still succeeds because it needs no class.
TEST(PoolLifecycle, ShutdownWithoutInitAndAllocAfterShutdownAreHarmless) {
    PoolShutdown();
    EXPECT_EQ(PoolAllocRaw(16), nullptr);
    PoolFreeRaw(nullptr, 16);
    void* big = PoolAllocRaw(300000);
    ASSERT_NE(big, nullptr);
    PoolFreeRaw(big, 300000);
}

}  // namespace
}  // namespace keel
