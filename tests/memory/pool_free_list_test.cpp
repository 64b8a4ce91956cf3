#include "memory/pool_free_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace keel {
namespace {

using pool_detail::HeadDepth;
using pool_detail::HeadSequence;

struct alignas(sizeof(uintptr_t)) Block {
    unsigned char bytes[16];
};

TEST(PoolFreeList, LastPushedIsFirstPoppedAndDepthFollows) {
    PoolFreeListHead head = {0, 0};
    Block blocks[3];
    for (Block& b : blocks) PoolFreeListPush(&head, &b);
    EXPECT_EQ(PoolFreeListDepth(&head), 3u);
    EXPECT_EQ(PoolFreeListPop(&head), &blocks[2]);
    EXPECT_EQ(PoolFreeListPop(&head), &blocks[1]);
    EXPECT_EQ(PoolFreeListPop(&head), &blocks[0]);
    EXPECT_EQ(PoolFreeListPop(&head), nullptr);
    EXPECT_EQ(PoolFreeListDepth(&head), 0u);
    EXPECT_EQ(HeadSequence(head.tags), 6u);
}

TEST(PoolFreeList, HeadThatWasPoppedAndPushedBackDoesNotCompareEqual) {
    PoolFreeListHead head = {0, 0};
    Block a, b;
    PoolFreeListPush(&head, &a);
    PoolFreeListPush(&head, &b);
    // A slow pop saw b at the front with a behind it...
    PoolFreeListHead stale = head;
    // ...meanwhile b and a are taken and b is given back alone.
    EXPECT_EQ(PoolFreeListPop(&head), &b);
    EXPECT_EQ(PoolFreeListPop(&head), &a);
    PoolFreeListPush(&head, &b);
    ASSERT_EQ(head.first, stale.first);
    // Installing the stale pop's result (a as the front) must fail.
    PoolFreeListHead installed = {reinterpret_cast<uintptr_t>(&a), stale.tags};
    PoolFreeListHead expected = stale;
    EXPECT_FALSE(pool_detail::SwapHead(&head, installed, &expected));
    EXPECT_EQ(expected.first, head.first);
    EXPECT_EQ(expected.tags, head.tags);
    EXPECT_EQ(PoolFreeListPop(&head), &b);
    EXPECT_EQ(PoolFreeListPop(&head), nullptr);
}

TEST(PoolFreeList, DepthAndSequenceWrapWithinTheirOwnHalves) {
    const uintptr_t max = pool_detail::kHalfMask;
    Block a;
    PoolFreeListHead head = {0, pool_detail::MakeTags(max, max)};
    PoolFreeListPush(&head, &a);
    EXPECT_EQ(HeadDepth(head.tags), 0u);
    EXPECT_EQ(HeadSequence(head.tags), 0u);
    EXPECT_EQ(PoolFreeListPop(&head), &a);
    // A pop from a wrapped depth still advances the sequence.
    EXPECT_EQ(HeadDepth(head.tags), max);
    EXPECT_EQ(HeadSequence(head.tags), 1u);
}

// Threads cycle a few blocks through one list as fast as they can, which is
// where a head popped and pushed back between a pop's read and its swap
// shows: a block would be handed to two threads at once.
TEST(PoolFreeList, ContendedListNeverHandsABlockToTwoThreads) {
    constexpr int kBlocks = 4;
    constexpr int kThreads = 8;
    constexpr int kRounds = 200000;
    Block blocks[kBlocks];
    std::atomic<int> owner[kBlocks];
    PoolFreeListHead head = {0, 0};
    for (int i = 0; i < kBlocks; ++i) {
        owner[i].store(0);
        PoolFreeListPush(&head, &blocks[i]);
    }
    std::atomic<int> doubleOwned{0};
    auto worker = [&]() {
        for (int r = 0; r < kRounds; ++r) {
            Block* b = static_cast<Block*>(PoolFreeListPop(&head));
            if (b == nullptr) continue;
            const int i = int(b - blocks);
            if (owner[i].exchange(1) != 0) doubleOwned++;
            b->bytes[sizeof(uintptr_t)] = static_cast<unsigned char>(r);
            owner[i].store(0);
            PoolFreeListPush(&head, b);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    EXPECT_EQ(doubleOwned.load(), 0);
    EXPECT_EQ(PoolFreeListDepth(&head), uint32_t(kBlocks));
    int count = 0;
    while (PoolFreeListPop(&head) != nullptr && count <= kBlocks) ++count;
    EXPECT_EQ(count, kBlocks);
}

}  // namespace
}  // namespace keel
