// The pools' per-thread part: the order in which blocks are reused, byte
// counts summed over live and ended threads, caches given back when their
// thread ends or the pools shut down, and the bound on what caches hold.
#include "keel/memory/pool.h"
#include "memory/pool_internal.h"
#include "memory/pool_thread_cache.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace keel {
namespace {

class PoolThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PoolInit(nullptr), 1);
        start_ = PoolGetAllocatedBytes();
    }
    void TearDown() override { PoolShutdown(); }
    int32_t Delta() const { return PoolGetAllocatedBytes() - start_; }
    static PoolClass& Class(int32_t cls) { return PoolState().table[cls]; }
    // Free blocks of the class that sit in no thread's cache.
    static uint32_t SharedDepth(int32_t cls) { return PoolFreeListDepth(&Class(cls).freeList); }

    int32_t start_ = 0;
};

// Runs steps on a thread of its own, one at a time, each when the test asks;
// the thread ends at Finish (or destruction).
class Helper {
public:
    Helper() : thread_([this] { Loop(); }) {}
    ~Helper() { Finish(); }
    void Run(std::function<void()> step) {
        std::unique_lock<std::mutex> lock(mutex_);
        step_ = std::move(step);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !step_; });
    }
    void Finish() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return done_ || step_; });
            if (!step_) return;
            step_();
            step_ = nullptr;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> step_;
    bool done_ = false;
    std::thread thread_;
};

TEST_F(PoolThreads, OneThreadReusesBlocksLastFreedFirstPastItsCache) {
    // 40 blocks overflow the bin of 16, so most go to the shared list; the
    // order of reuse is still the reverse of the frees, as with the list alone.
    const int32_t cls = PoolSizeClass(64);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(PoolAllocRaw(64));
    const int32_t created = Class(cls).blocksCreated;
    for (void* p : blocks) PoolFreeRaw(p, 64);
    EXPECT_GE(SharedDepth(cls), 40u - POOL_CACHE_BIN_BLOCKS);
    for (int i = 39; i >= 0; --i) EXPECT_EQ(PoolAllocRaw(64), blocks[size_t(i)]) << i;
    EXPECT_EQ(Class(cls).blocksCreated, created);  // no growth while blocks are free anywhere
    for (void* p : blocks) PoolFreeRaw(p, 64);
    EXPECT_EQ(Delta(), 0);
}

TEST_F(PoolThreads, BytesAreExactAcrossLiveThreadsAndBlocksFreedElsewhere) {
    Helper helper;
    std::vector<void*> blocks;
    helper.Run([&] {
        for (int i = 0; i < 3; ++i) blocks.push_back(PoolAlloc(500));  // 512-byte blocks
    });
    EXPECT_EQ(Delta(), 3 * 512);
    void* big = nullptr;
    helper.Run([&] { big = PoolAllocRaw(300000); });
    EXPECT_EQ(Delta(), 3 * 512 + 300000);
    for (void* p : blocks) PoolFree(p);  // freed by this thread, made by the helper
    EXPECT_EQ(Delta(), 300000);
    helper.Run([&] { PoolFreeRaw(big, 300000); });
    EXPECT_EQ(Delta(), 0);
    void* kept = PoolAlloc(24);
    helper.Finish();  // the helper's count (now -3 * 512 + 0) joins the shared one
    EXPECT_EQ(Delta(), 32);
    PoolFree(kept);
    EXPECT_EQ(Delta(), 0);
}

TEST_F(PoolThreads, AThreadsCachedBlocksGoBackWhenItEnds) {
    const int32_t cls = PoolSizeClass(100);
    Helper helper;
    helper.Run([] {
        std::vector<void*> blocks;
        for (int i = 0; i < 10; ++i) blocks.push_back(PoolAllocRaw(100));
        for (void* p : blocks) PoolFreeRaw(p, 100);
    });
    EXPECT_LT(SharedDepth(cls), uint32_t(Class(cls).blocksCreated));  // some wait in its cache
    helper.Finish();
    EXPECT_EQ(SharedDepth(cls), uint32_t(Class(cls).blocksCreated));
    EXPECT_EQ(Delta(), 0);
}

TEST_F(PoolThreads, ShutdownDropsTheCachesOfThreadsThatLiveOn) {
    const int32_t cls = PoolSizeClass(200);
    Helper helper;
    helper.Run([] { PoolFreeRaw(PoolAllocRaw(200), 200); });  // one block in the helper's cache
    PoolShutdown();
    ASSERT_EQ(PoolInit(nullptr), 1);
    void* p = nullptr;
    helper.Run([&] { p = PoolAllocRaw(200); });
    // The block comes from a chunk of the new run, not from the freed one.
    ASSERT_EQ(Class(cls).chunkCount, 1);
    EXPECT_EQ(p, Class(cls).chunks[0]);
    helper.Run([&] { PoolFreeRaw(p, 200); });
}

TEST_F(PoolThreads, WhatOneThreadsCacheHoldsStaysBounded) {
    // Every cached class at once, 20 blocks each: each bin keeps at most 16
    // blocks and 64 KiB, and all of them together at most the thread's bound.
    std::vector<std::pair<void*, uint32_t>> blocks;
    for (int32_t cls = 0; cls < int32_t(POOL_CACHED_CLASSES); ++cls) {
        const uint32_t size = Class(cls).blockSize;
        for (int i = 0; i < 20; ++i) blocks.push_back({PoolAllocRaw(size), size});
    }
    for (const auto& b : blocks) PoolFreeRaw(b.first, b.second);
    uint64_t held = 0;
    for (int32_t cls = 0; cls < POOL_CLASS_COUNT; ++cls) {
        const uint32_t inCache = uint32_t(Class(cls).blocksCreated) - SharedDepth(cls);
        const uint32_t size = Class(cls).blockSize;
        EXPECT_LE(inCache, POOL_CACHE_BIN_BLOCKS) << cls;
        EXPECT_LE(inCache * size, POOL_CACHE_BIN_BYTES) << cls;
        held += uint64_t(inCache) * size;
    }
    EXPECT_LE(held, uint64_t(POOL_CACHE_THREAD_BYTES));
    EXPECT_GT(held, uint64_t(POOL_CACHE_THREAD_BYTES) / 2);  // and the caches are used
    EXPECT_EQ(Delta(), 0);
}

}  // namespace
}  // namespace keel
