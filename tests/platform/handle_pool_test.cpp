// The handle pool: the documented sequences, bad handles and capacities, and
// a long random run checked against a plain set.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "keel/platform/handle_pool.h"

namespace {

// The permutation invariant every operation must keep.
void ExpectConsistent(const keel::HandlePool& pool) {
    // The ASSERT macros return only from this helper, so the calling test goes on after a failure
    // here.
    ASSERT_GE(pool.usedCount, 0);
    // Handle 0 is never given out, so at most capacity - 1 handles are in use: 0 to 3 for a
    // capacity of 4. An empty pool uses the bound 1, which still lets a count of 0 pass.
    ASSERT_LT(pool.usedCount, pool.capacity > 0 ? pool.capacity : 1);
    // handleAt and positionOf must be inverse maps: the handle at position p has to name p as its
    // own position. A handle stored at two positions would fail for one of them, since it holds a
    // single positionOf.
    for (int p = 0; p < pool.capacity; ++p) ASSERT_EQ(p, pool.entries[pool.entries[p].handleAt].positionOf);
    if (pool.capacity > 0) {
        // Handle 0 keeps position 0, which leaves 0 free to mean "none" in the answers of Acquire,
        // NextUsed and PrevUsed.
        ASSERT_EQ(0, pool.entries[0].handleAt);
    }
}

TEST(HandlePoolTest, AcquireHandsOutEveryHandleOnce) {
    keel::HandlePool pool;
    EXPECT_EQ(0, pool.capacity);
    ASSERT_TRUE(pool.Init(4));
    EXPECT_EQ(1, pool.Acquire(false));
    EXPECT_EQ(1, pool.Acquire(false));  // peeking changes nothing
    EXPECT_EQ(0, pool.GetUsedCount());
    EXPECT_EQ(1, pool.Acquire(true));
    EXPECT_EQ(2, pool.Acquire(true));
    EXPECT_EQ(3, pool.Acquire(true));
    EXPECT_EQ(0, pool.Acquire(true));  // exhausted
    EXPECT_EQ(3, pool.GetUsedCount());
    EXPECT_FALSE(pool.IsUsed(0));
    EXPECT_TRUE(pool.IsUsed(2));

    pool.ReleaseHandle(2);
    EXPECT_FALSE(pool.IsUsed(2));
    pool.ReleaseHandle(2);  // already free: nothing changes
    EXPECT_EQ(2, pool.GetUsedCount());
    EXPECT_EQ(2, pool.Acquire(true));  // the last released comes back first
    ExpectConsistent(pool);
}

TEST(HandlePoolTest, ClaimTakesAGivenHandle) {
    keel::HandlePool pool;
    ASSERT_TRUE(pool.Init(4));
    pool.Claim(3);
    EXPECT_TRUE(pool.IsUsed(3));
    EXPECT_EQ(1, pool.GetUsedCount());
    pool.Claim(3);  // already used
    EXPECT_EQ(1, pool.GetUsedCount());
    // The order 2, then 1 fits a swap: claiming 3 exchanges it with handle 1 at the first free
    // position, so positions 1 to 3 hold 3, 2, 1.
    EXPECT_EQ(2, pool.Acquire(true));
    EXPECT_EQ(1, pool.Acquire(true));
    EXPECT_EQ(0, pool.Acquire(true));
    ExpectConsistent(pool);
}

TEST(HandlePoolTest, WalksUsedHandlesInPositionOrder) {
    keel::HandlePool pool;
    ASSERT_TRUE(pool.Init(5));
    // A walk begins by passing 0 and ends when 0 comes back, so an empty pool ends it at once.
    EXPECT_EQ(0, pool.NextUsed(0));  // none used
    for (int i = 0; i < 3; ++i) pool.Acquire(true);
    EXPECT_EQ(1, pool.NextUsed(0));
    EXPECT_EQ(2, pool.NextUsed(1));
    EXPECT_EQ(3, pool.NextUsed(2));
    EXPECT_EQ(0, pool.NextUsed(3));
    EXPECT_EQ(0, pool.NextUsed(4));  // free
    EXPECT_EQ(0, pool.PrevUsed(1));
    EXPECT_EQ(2, pool.PrevUsed(3));
    EXPECT_EQ(0, pool.PrevUsed(4));  // free
    EXPECT_EQ(0, pool.PrevUsed(0));
}

TEST(HandlePoolTest, OutOfRangeHandlesAreIgnored) {
    keel::HandlePool pool;
    ASSERT_TRUE(pool.Init(4));
    pool.Acquire(true);
    // The last value is the smallest int. It is written as a subtraction because 2147483648 does
    // not fit an int literal.
    for (int h : {-1, 0, 4, 1000, -2147483647 - 1}) {
        SCOPED_TRACE(h);
        pool.Claim(h);
        pool.ReleaseHandle(h);
        EXPECT_FALSE(pool.IsUsed(h));
        // Handle 0 is the start of a walk here and not a bad handle, so it yields handle 1, the
        // only one in use.
        EXPECT_EQ(h == 0 ? 1 : 0, pool.NextUsed(h));
        EXPECT_EQ(0, pool.PrevUsed(h));
        EXPECT_EQ(1, pool.GetUsedCount());
    }
    ExpectConsistent(pool);
}

TEST(HandlePoolTest, TinyAndRepeatedCapacities) {
    keel::HandlePool pool;
    EXPECT_FALSE(pool.Init(0));
    EXPECT_EQ(0, pool.Acquire(true));
    EXPECT_FALSE(pool.Init(-5));
    EXPECT_EQ(nullptr, pool.entries);
    ASSERT_TRUE(pool.Init(1));  // only handle 0, which is never given out
    EXPECT_EQ(0, pool.Acquire(true));
    EXPECT_EQ(0, pool.GetUsedCount());

    ASSERT_TRUE(pool.Init(8));
    for (int i = 0; i < 5; ++i) pool.Acquire(true);
    // Handle 2 becomes the next one to be handed out, which is what nextBefore picks up below.
    pool.ReleaseHandle(2);
    const keel::HandlePool::Entry* array = pool.entries;
    int nextBefore = pool.Acquire(false);
    ASSERT_TRUE(pool.Init(8));  // same capacity: everything free, same array and order
    EXPECT_EQ(array, pool.entries);
    EXPECT_EQ(0, pool.GetUsedCount());
    EXPECT_NE(nextBefore, pool.Acquire(false));
    // The next handle is the one standing at position 1, so the test does not assume that the
    // order went back to 1, 2, 3.
    EXPECT_EQ(pool.entries[1].handleAt, pool.Acquire(false));
    // Another capacity starts over in ascending order, with handle 1 first.
    ASSERT_TRUE(pool.Init(3));
    EXPECT_EQ(1, pool.Acquire(true));
    pool.Destroy();
    EXPECT_EQ(0, pool.capacity);
    EXPECT_EQ(0, pool.Acquire(true));
    // Clear must also cope with a pool that has no array after Destroy.
    pool.Clear();
}

TEST(HandlePoolTest, RandomOperationsMatchASet) {
    const int capacity = 33;
    keel::HandlePool pool;
    ASSERT_TRUE(pool.Init(capacity));
    std::set<int> used;
    // The fixed seed gives the same sequence in each run, so a failing step can be repeated.
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        // The cast comes before the subtraction, because the remainder is unsigned and 0 - 1 would
        // wrap. The remainder 0 to 34 becomes -1 to 33, which includes the bad handles -1, 0 and
        // 33.
        int h = static_cast<int>(rng() % (capacity + 2)) - 1;  // -1 .. capacity
        switch (rng() % 4) {
        case 0: {
            int got = pool.Acquire(true);
            // With 32 handles in use only handle 0 is left, and Acquire must answer 0.
            if (static_cast<int>(used.size()) == capacity - 1) {
                ASSERT_EQ(0, got);
            } else {
                // insert reports false for a handle already in the set, so a handle given out
                // twice fails here.
                ASSERT_TRUE(got > 0 && used.insert(got).second);
            }
            break;
        }
        case 1:
            pool.Claim(h);
            if (h > 0 && h < capacity) used.insert(h);
            break;
        // Both 2 and 3 land here, so releases are drawn twice as often as either way of taking a
        // handle.
        default:
            pool.ReleaseHandle(h);
            used.erase(h);
            break;
        }
        ASSERT_EQ(static_cast<int>(used.size()), pool.GetUsedCount());
        ASSERT_EQ(used.count(h) == 1, pool.IsUsed(h));
    }
    ExpectConsistent(pool);
    std::set<int> walked;
    // Comparing the walk with the set shows that no used handle is skipped and no free one is
    // visited.
    for (int h = pool.NextUsed(0); h != 0; h = pool.NextUsed(h)) walked.insert(h);
    EXPECT_EQ(used, walked);
}

}  // namespace
