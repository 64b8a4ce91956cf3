/*
 * Checks the mapping from request size to size class in both directions: PoolSizeClass picks a
 * class, PoolClassBlockSize gives its block size. Fixed cases pin the edges, a walk over the
 * classes checks that the two functions agree, and a sweep over the sizes tests the rule directly.
 * None of it calls PoolInit, so the mapping works without running pools.
 */
#include "keel/memory/pool.h"
#include "memory/pool_internal.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(PoolSizeClass, MapsSizesToTheSmallestBlockThatHoldsThem) {
    struct Case {
        uint32_t size;
        int32_t cls;
    };
    // Block sizes step by 4 up to 128, by 32 up to 4096 and by 1024 up to 262144. So 129 goes to
    // 160 and 4097 to 5120; 0 and sizes above 262144 have no class.
    const Case cases[] = {
        {0, -1},     {1, 0},        {4, 0},          {5, 1},          {128, 31},
        {129, 32},   {160, 32},     {161, 33},       {4096, 155},     {4097, 156},
        {5120, 156}, {5121, 157},   {262144, 407},   {262145, -1},    {0xFFFFFFFFu, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(PoolSizeClass(c.size), c.cls) << "size " << c.size;
}

TEST(PoolSizeClass, EveryClassHoldsItsRequestsAndNoSmallerClassDoes) {
    for (int32_t cls = 0; cls < POOL_CLASS_COUNT; ++cls) {
        const uint32_t size = PoolClassBlockSize(cls);
        EXPECT_EQ(PoolSizeClass(size), cls) << "class " << cls;
        if (cls > 0) {
            EXPECT_EQ(PoolSizeClass(PoolClassBlockSize(cls - 1) + 1), cls) << "class " << cls;
        }
    }
    EXPECT_EQ(PoolClassBlockSize(0), 4u);
    EXPECT_EQ(PoolClassBlockSize(32), 160u);
    EXPECT_EQ(PoolClassBlockSize(156), 5120u);
    EXPECT_EQ(PoolClassBlockSize(407), 262144u);
}

// Every request size, against the rule itself rather than a formula: the
// class's block holds the request and the class below it does not.
TEST(PoolSizeClass, EverySizeGetsTheSmallestBlockThatHoldsIt) {
    uint32_t firstWrong = 0;
    int32_t wrong = 0;
    for (uint32_t size = 1; size <= uint32_t(POOL_MAX_BLOCK_SIZE); ++size) {
        const int32_t cls = PoolSizeClass(size);
        const bool holds = cls >= 0 && cls < POOL_CLASS_COUNT && PoolClassBlockSize(cls) >= size;
        const bool smallest = holds && (cls == 0 || PoolClassBlockSize(cls - 1) < size);
        // Counting failures and keeping the first gives one message instead of up to 262144.
        if (!smallest && wrong++ == 0) firstWrong = size;
    }
    EXPECT_EQ(wrong, 0) << "first wrong size " << firstWrong;
}

}  // namespace
}  // namespace keel
