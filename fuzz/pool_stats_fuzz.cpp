// Feeds arbitrary bytes to the pool statistics reader as the statistics file
// and checks that only well-formed counts are taken.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory/pool_internal.h"

static std::string StatsPath() {
    // A TMPDIR that is set but empty counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/keel_pool_stats_fuzz.bin";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = StatsPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    // Empty input skips the write, since data may then be null, and still counts as whole: an
    // empty statistics file is a case to test.
    const bool whole = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!whole) return 0;

    if (keel::PoolInit(nullptr) != 1) return 0;
    keel::PoolSetStatsPathForTest(path.c_str());
    const int taken = keel::PoolLoadStats();
    keel::PoolSetStatsPathForTest("");
    for (int32_t i = 0; i < keel::POOL_CLASS_COUNT; ++i) {
        const int32_t saved = keel::PoolState().table[i].savedCount;
        if (saved < 0 || saved > static_cast<int32_t>(keel::POOL_STATS_MAX_COUNT)) std::abort();
        // A nonzero count needs both a successful load and a file of exactly the expected size, so
        // a file one byte short or long must leave every savedCount at zero.
        if (saved != 0 && (taken != 1 || size != keel::POOL_STATS_FILE_SIZE)) std::abort();
    }
    keel::PoolShutdown();
    return 0;
}
