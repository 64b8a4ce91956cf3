// Eight threads allocate and free blocks of mixed sizes across the classes,
// handing blocks to each other through shared slots, so that most blocks are
// freed by another thread than the one that allocated them. Every block
// carries a pattern that must be intact when it is freed.
#include "keel/memory/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace keel {
namespace {

constexpr int kThreads = 8;
constexpr int kSlots = 256;
constexpr int kRounds = 20000;

const uint32_t kSizes[] = {1, 4, 7, 24, 100, 128, 129, 500, 1000, 4096, 4097, 9000, 70000, 262136, 300000};

unsigned char PatternByte(const void* p, uint32_t size) {
    return static_cast<unsigned char>((reinterpret_cast<uintptr_t>(p) >> 3) ^ size ^ 0x5A);
}

void* Make(uint32_t size) {
    unsigned char* p = static_cast<unsigned char*>(PoolAlloc(size));
    if (p != nullptr) std::memset(p, PatternByte(p, size), size);
    return p;
}

// Checks the pattern, then frees. The size is the header's (size + 8).
bool CheckAndFree(void* p) {
    const uint32_t size = reinterpret_cast<const uint32_t*>(p)[-1] - 8;
    const unsigned char want = PatternByte(p, size);
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    bool intact = true;
    for (uint32_t i = 0; i < size; ++i) intact = intact && bytes[i] == want;
    PoolFree(p);
    return intact;
}

uint32_t NextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

TEST(PoolStress, ThreadsShareClassesAndFreeEachOthersBlocks) {
    ASSERT_EQ(PoolInit(nullptr), 1);
    const int32_t start = PoolGetAllocatedBytes();
    std::vector<std::atomic<void*>> slots(kSlots);
    for (auto& s : slots) s.store(nullptr);
    std::atomic<int> damaged{0}, failed{0};
    auto worker = [&](int id) {
        uint32_t rng = 0x9E3779B9u * uint32_t(id + 1);
        for (int round = 0; round < kRounds; ++round) {
            uint32_t r = NextRandom(rng);
            // Mostly small sizes; the big ones are rare.
            uint32_t size = kSizes[r % 10 == 0 ? (r >> 8) % 15 : (r >> 8) % 10];
            void* p = Make(size);
            if (p == nullptr) {
                failed++;
                continue;
            }
            void* old = slots[(r >> 16) % kSlots].exchange(p, std::memory_order_acq_rel);
            if (old != nullptr && !CheckAndFree(old)) damaged++;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    for (auto& t : threads) t.join();
    for (auto& s : slots) {
        void* p = s.exchange(nullptr);
        if (p != nullptr && !CheckAndFree(p)) damaged++;
    }
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(PoolGetAllocatedBytes(), start);
    PoolShutdown();
}

}  // namespace
}  // namespace keel
