// Memory pools with a statistics file: two runs of the same workload. The
// first starts with nothing and grows its classes step by step; at shutdown
// it remembers the block counts, and the second run pre-allocates them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "demo.h"
#include "keel/keel.h"
#include "keel/memory/pool.h"

void DemoPool(const DemoContext& ctx);

namespace {

uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Prints what a statistics file remembers: the classes with a count.
void ShowStats(const std::string& path) {
    unsigned char bytes[3268];
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t got = f != nullptr ? std::fread(bytes, 1, sizeof bytes, f) : 0;
    if (f != nullptr) std::fclose(f);
    if (got != sizeof bytes) {
        std::printf("  no statistics file yet: no pre-allocation\n");
        return;
    }
    int classes = 0;
    for (int i = 0; i < 408; ++i) {
        const uint32_t blockSize = ReadU32(bytes + 4 + 8 * i);
        const int32_t count = int32_t(ReadU32(bytes + 8 + 8 * i));
        if (count <= 0) continue;
        if (++classes <= 6) {
            std::printf("  class of %6u bytes remembers %5d blocks: %d pre-allocated in one chunk\n",
                        blockSize, count, count * 4 / 5 < 1 ? 1 : count * 4 / 5);
        }
    }
    std::printf("  %d classes remembered in %s\n", classes, path.c_str());
}

// A workload that holds a few thousand blocks of a handful of sizes.
double RunWorkload() {
    const uint32_t sizes[] = {16, 48, 120, 500, 2000, 9000};
    const auto start = std::chrono::steady_clock::now();
    std::vector<void*> live;
    for (int i = 0; i < 6000; ++i) live.push_back(keel::PoolAlloc(sizes[i % 6]));
    std::printf("  %d bytes in use by the workload\n", keel::PoolGetAllocatedBytes());
    for (void* p : live) keel::PoolFree(p);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

}  // namespace

void DemoPool(const DemoContext& ctx) {
    DemoSection("Memory pools");
    const std::string path = std::string(ctx.workFolder) + "/pool.stats";
    for (int run = 1; run <= 2; ++run) {
        std::printf(" run %d:\n", run);
        ShowStats(path);
        if (!keel::PoolInit(path.c_str())) {
            std::printf("  the pools could not be set up\n");
            return;
        }
        const double us = RunWorkload();
        std::printf("  workload took %.0f us\n", us);
        keel::PoolShutdown();
    }
}
