#include "keel/memory/pool.h"
#include "memory/pool_internal.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "fault_walk.h"
#include "log_capture.h"

namespace keel {
namespace {

// A statistics file as bytes, built here independently of the library.
struct StatsFile {
    std::string bytes = std::string(3268, '\0');

    StatsFile() { Put(0, 0x15012010u); }
    void Put(size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = char((v >> (8 * i)) & 0xFF);
    }
    void Entry(int32_t i, uint32_t blockSize, uint32_t count) {
        Put(4 + 8 * size_t(i), blockSize);
        Put(8 + 8 * size_t(i), count);
    }
};

class PoolStats : public ::testing::Test {
protected:
    void TearDown() override { PoolShutdown(); }
    std::string Path() const { return (folder_.path() / "pool.stats").string(); }
    void Init() { ASSERT_EQ(PoolInit(Path().c_str()), 1); }
    static PoolClass& Class(int32_t cls) { return PoolState().table[cls]; }

    keel_test::TempFolder folder_;
};

TEST_F(PoolStats, FileIsWrittenByteForByteWithBlendedCounts) {
    StatsFile saved;
    saved.Entry(0, 4, 1);        // saved 1: one block pre-allocated and nothing more used
    saved.Entry(32, 160, 100);   // saved 100: only the 80 pre-allocated blocks used
    saved.Entry(40, 416, 20);    // saved 20, then grown by this run
    folder_.Write("pool.stats", saved.bytes);
    Init();
    EXPECT_EQ(Class(0).blocksCreated, 1);
    EXPECT_EQ(Class(32).blocksCreated, 80);
    EXPECT_EQ(Class(40).blocksCreated, 16);
    std::vector<void*> live;
    for (int i = 0; i < 17; ++i) live.push_back(PoolAllocRaw(416));  // one growth: 16 + 4
    for (int i = 0; i < 10; ++i) live.push_back(PoolAllocRaw(64));   // no saved count: 10 blocks
    EXPECT_EQ(Class(40).blocksCreated, 20);
    for (size_t i = 0; i < live.size(); ++i) PoolFreeRaw(live[i], i < 17 ? 416 : 64);
    PoolShutdown();

    StatsFile expected;
    expected.Entry(0, 4, 1);              // (1 + 3) / 4
    expected.Entry(32, 160, 95);          // (80 + 300) / 4
    expected.Entry(40, 416, 20);          // (20 + 60) / 4
    expected.Entry(PoolSizeClass(64), 64, 10);
    EXPECT_EQ(folder_.Read("pool.stats"), expected.bytes);
}

// When the first chunk of a remembered count cannot be had, the class grows
// as one without statistics instead of refusing every allocation.
TEST_F(PoolStats, ARememberedCountTheHeapRefusesFallsBackToOrdinaryGrowth) {
    StatsFile saved;
    saved.Entry(32, 160, 100);
    folder_.Write("pool.stats", saved.bytes);
    PoolFailChunkAllocsForTest(1);  // the chunk of 80 blocks at start-up
    Init();
    EXPECT_EQ(Class(32).blocksCreated, 1);
    std::vector<void*> live;
    for (int i = 0; i < 3; ++i) live.push_back(PoolAllocRaw(160));
    for (void* p : live) EXPECT_NE(p, nullptr);
    EXPECT_EQ(Class(32).blocksCreated, 3);
    for (void* p : live) PoolFreeRaw(p, 160);
    PoolFailChunkAllocsForTest(0);
}

TEST_F(PoolStats, UnusedPoolsWriteAWholeFileOfEmptyEntries) {
    Init();
    PoolShutdown();
    EXPECT_EQ(folder_.Read("pool.stats"), StatsFile().bytes);
}

TEST_F(PoolStats, BlendWeighsTheRememberedCountThreeToOne) {
    struct Case {
        int32_t created, saved, blended;
    };
    const Case cases[] = {
        {37, 0, 37},   {100, 20, 40}, {80, 100, 95}, {1, 1, 1},
        {0, 0, 0},     {0, 3, 2},     // a saved count that this run never grew into
        {0x7FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF},  // wide arithmetic, kept loadable
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PoolBlendCount(c.created, c.saved), c.blended) << c.created << " " << c.saved;
    }
}

TEST_F(PoolStats, EntriesAreMatchedByBlockSizeNotPosition) {
    StatsFile saved;
    saved.Entry(0, 4096, 10);  // stored first, belongs to class 155
    saved.Entry(1, 5, 6);      // 5 bytes are served by the 8-byte class
    folder_.Write("pool.stats", saved.bytes);
    Init();
    EXPECT_EQ(Class(155).savedCount, 10);
    EXPECT_EQ(Class(155).blocksCreated, 8);
    EXPECT_EQ(Class(1).savedCount, 6);
    EXPECT_EQ(Class(0).savedCount, 0);
}

TEST_F(PoolStats, BadFilesAndEntriesChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(StatsFile&)> spoil;
        bool goodEntryTaken;  // the valid entry of class 10 beside the bad one
    };
    const Case cases[] = {
        {"short", [](StatsFile& f) { f.bytes.pop_back(); }, false},
        {"long", [](StatsFile& f) { f.bytes.push_back('\0'); }, false},
        {"empty", [](StatsFile& f) { f.bytes.clear(); }, false},
        {"other magic", [](StatsFile& f) { f.Put(0, 0x10201501u); }, false},
        {"count 0", [](StatsFile& f) { f.Entry(20, 84, 0); }, true},
        {"negative count", [](StatsFile& f) { f.Entry(20, 84, 0xFFFFFFFFu); }, true},
        {"count 0x40000000", [](StatsFile& f) { f.Entry(20, 84, 0x40000000u); }, true},
        {"most negative count", [](StatsFile& f) { f.Entry(20, 84, 0x80000000u); }, true},
        {"block size 0", [](StatsFile& f) { f.Entry(20, 0, 5); }, true},
        {"block size above the classes", [](StatsFile& f) { f.Entry(20, 262145, 5); }, true},
        {"block size 0xFFFFFFFF", [](StatsFile& f) { f.Entry(20, 0xFFFFFFFFu, 5); }, true},
    };
    for (const Case& c : cases) {
        StatsFile file;
        file.Entry(10, 44, 5);
        c.spoil(file);
        folder_.Write("pool.stats", file.bytes);
        Init();
        for (int32_t i = 0; i < POOL_CLASS_COUNT; ++i) {
            const int32_t want = i == 10 && c.goodEntryTaken ? 5 : 0;
            ASSERT_EQ(Class(i).savedCount, want) << c.what << ", class " << i;
            ASSERT_EQ(Class(i).blocksCreated, want == 0 ? 0 : 4) << c.what << ", class " << i;
        }
        PoolSetStatsPathForTest("");  // keep the spoilt file for the record
        PoolShutdown();
    }
}

TEST_F(PoolStats, MissingFileMeansNoPreallocation) {
    Init();
    EXPECT_EQ(PoolLoadStats(), 0);
    for (int32_t i = 0; i < POOL_CLASS_COUNT; ++i) ASSERT_EQ(Class(i).chunkCount, 0);
}

TEST_F(PoolStats, NoPathReadsAndWritesNothing) {
    ASSERT_EQ(PoolInit(nullptr), 1);
    EXPECT_EQ(PoolLoadStats(), 1);
    PoolFreeRaw(PoolAllocRaw(8), 8);
    EXPECT_EQ(PoolSaveStats(), 1);
}

TEST_F(PoolStats, UnwritableFileStillFreesTheChunks) {
    const std::string path = (folder_.path() / "no such folder" / "pool.stats").string();
    ASSERT_EQ(PoolInit(path.c_str()), 1);
    PoolFreeRaw(PoolAllocRaw(8), 8);
    EXPECT_EQ(PoolSaveStats(), 0);
    PoolShutdown();  // the sanitizer's leak check sees the chunks freed
    EXPECT_EQ(PoolState().table, nullptr);
    EXPECT_EQ(PoolSaveStats(), 0);
}

TEST_F(PoolStats, LongPathIsCutTo259Characters) {
    const std::string longPath(400, 'p');
    ASSERT_EQ(PoolInit(longPath.c_str()), 1);
    EXPECT_EQ(std::string(PoolState().statsPath), longPath.substr(0, 259));
    PoolSetStatsPathForTest("");
}

}  // namespace
// The statistics file is replaced whole: a save that fails at any write,
// flush, sync or rename says so and leaves the counts of the last run.
TEST_F(PoolStats, AFailedSaveKeepsTheLastFile) {
    StatsFile saved;
    saved.Entry(0, 4, 7);  // pre-allocates 5 blocks; the blend of this run gives 6
    keel_test::ForEachFault(
        [&] {
            PoolShutdown();
            folder_.Write("pool.stats", saved.bytes);
            Init();
        },
        [&] {
            int result = 0;
            std::string log = keel_test::LogOf([&] { result = PoolSaveStats(); });
            if (result == 0) {
                EXPECT_NE(log.find("pool.stats"), std::string::npos) << log;
            }
            return result == 1;
        },
        [&](int32_t n, bool ok) {
            std::string now = folder_.Read("pool.stats");
            if (n > 0) {
                EXPECT_FALSE(ok) << n;
                EXPECT_TRUE(now == saved.bytes) << "operation " << n;
            } else {
                EXPECT_EQ(now.size(), 3268u);
                EXPECT_TRUE(now != saved.bytes);
            }
            EXPECT_EQ(keel_test::LeftTemporaries(folder_.path()), 0) << n;
        });
}

}  // namespace keel
