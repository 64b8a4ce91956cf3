// keel-mount of one package: the tree, the bytes, names without a list,
// reads of any size and offset, lazily decoded blocks, refused writes and
// readers on eight threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>

#include "keel/hash/name_hash.h"
#include "keel/package/package_format.h"
#include "mount_fixture.h"

namespace {

using namespace keel_mount_test;

const uint32_t kBlock = keel::PACK_BLOCK_SIZE;

class MountPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        src = t.str() + "/src";
        package = t.str() + "/game.pak";
        point = t.str() + "/mnt";
        t.Write("src/Maps/Town/a.dat", "hello\n");
        t.Write("src/Maps/Town/One.txt", "1");  // (the builder adds no empty files)
        t.Write("src/Maps/nums.txt", PatternText(600000, 1));        // one UCL stream
        t.Write("src/big.bin", PatternText(2 * kBlock + 12345, 2));  // three compressed blocks
        t.Write("src/noise.bin", RandomBytes(300000, 3));            // stored plain
        t.Write("src/Sounds/x.wav", RandomBytes(kBlock + 77, 4));    // two plain blocks
        ASSERT_FALSE(PackTool().empty()) << "KEEL_PACK_TOOL is not set";
        std::string out;
        ASSERT_TRUE(PackFolder(package, src, &out)) << out;
    }

    keel_test::TempFolder t;
    std::string src, package, point;
};

TEST_F(MountPackageTest, TreeAndBytesEqualTheSource) {
    Mount m;
    KEEL_MOUNT_OR_SKIP(m, Quote(package), point);
    std::string out;
    EXPECT_EQ(RunCommand("diff -r " + Quote(src) + " " + Quote(point), &out), 0) << out;
    EXPECT_EQ(FilesBelow(point), FilesBelow(src));
    // Sizes and times come from the name list, which records the sources'.
    for (const std::string& f : FilesBelow(src)) {
        struct stat a, b;
        ASSERT_EQ(stat((src + "/" + f).c_str(), &a), 0);
        ASSERT_EQ(stat((point + "/" + f).c_str(), &b), 0) << f;
        EXPECT_EQ(a.st_size, b.st_size) << f;
        EXPECT_EQ(a.st_mtime, b.st_mtime) << f;
        EXPECT_TRUE(S_ISREG(b.st_mode)) << f;
    }
}

TEST_F(MountPackageTest, NamesMatchWithoutRegardToCase) {
    Mount m;
    KEEL_MOUNT_OR_SKIP(m, Quote(package), point);
    EXPECT_EQ(ReadFile(point + "/MAPS/town/A.DAT"), "hello\n");
    EXPECT_EQ(ReadFile(point + "/maps/NUMS.TXT"), ReadFile(src + "/Maps/nums.txt"));
    EXPECT_EQ(ListNames(point), (std::vector<std::string>{"Maps", "Sounds", "big.bin", "noise.bin"}));
}

TEST_F(MountPackageTest, ReadsOfAnySizeAndOffset) {
    Mount m;
    KEEL_MOUNT_OR_SKIP(m, Quote(package), point);
    struct Case {
        const char* file;
        uint64_t offset;
        size_t count;
    } cases[] = {
        {"big.bin", 0, 1},
        {"big.bin", 1, 4095},
        {"big.bin", kBlock - 1, 2},                 // across the first block boundary
        {"big.bin", kBlock - 100, kBlock + 200},    // spans three blocks
        {"big.bin", 2 * kBlock + 12344, 10},        // the last byte, then the end
        {"big.bin", 2 * kBlock + 12345, 10},        // at the end: nothing
        {"big.bin", 5 * kBlock, 10},                // past the end: nothing
        {"Sounds/x.wav", kBlock + 1, 1000},         // second plain block
        {"noise.bin", 123457, 65537},
        {"Maps/nums.txt", 599999, 4096},
        {"Maps/Town/One.txt", 0, 100},
        {"Maps/Town/One.txt", 1, 100},
    };
    for (const Case& c : cases) {
        std::string whole = ReadFile(src + "/" + c.file);
        std::string expected = c.offset < whole.size() ? whole.substr(c.offset, c.count) : "";
        EXPECT_EQ(ReadAt(point + "/" + c.file, static_cast<off_t>(c.offset), c.count), expected)
            << c.file << " at " << c.offset << " for " << c.count;
    }
    std::mt19937 g(7);
    std::string whole = ReadFile(src + "/big.bin");
    for (int i = 0; i < 200; ++i) {
        size_t offset = g() % whole.size(), count = 1 + g() % 300000;
        ASSERT_EQ(ReadAt(point + "/big.bin", static_cast<off_t>(offset), count), whole.substr(offset, count))
            << offset << " " << count;
    }
}

TEST_F(MountPackageTest, EntriesWithoutANameShowTheirHash) {
    std::filesystem::remove(package + ".txt");
    Mount m;
    KEEL_MOUNT_OR_SKIP(m, Quote(package), point);
    std::vector<std::string> expected;
    for (const std::string& f : FilesBelow(src)) {
        std::string name = "\\" + f;
        char text[16];
        snprintf(text, sizeof text, "#%08X", keel::HashFileName(name.c_str()));
        expected.push_back(text);
        EXPECT_EQ(ReadFile(point + "/" + text), ReadFile(src + "/" + f)) << f;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListNames(point), expected);
    // Not listed, but a path the package holds still opens by its name
    // where its folder is in the view (here the root; folders come only
    // from names).
    EXPECT_EQ(ReadFile(point + "/big.bin"), ReadFile(src + "/big.bin"));
    struct stat st;
    ASSERT_EQ(stat((point + "/NOISE.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 300000);
    EXPECT_NE(stat((point + "/none.txt").c_str(), &st), 0);
    EXPECT_NE(stat((point + "/Maps").c_str(), &st), 0);
}

// A name list left from an older package: names whose hash the package no
// longer holds are left out, entries the list does not name show as hashes.
TEST_F(MountPackageTest, StaleNameListNamesOnlyWhatThePackageHolds) {
    keel_test::TempFolder u;
    u.Write("old/a.txt", "a, old\n");
    u.Write("old/b.txt", "b, only in the old package\n");
    u.Write("new/a.txt", "a, new\n");
    u.Write("new/c.txt", "c, only in the new package\n");
    std::string out, pak = u.str() + "/p.pak";
    ASSERT_TRUE(PackFolder(pak, u.str() + "/old", &out)) << out;
    std::filesystem::rename(pak + ".txt", u.str() + "/old-list.txt");
    std::filesystem::remove(pak);
    ASSERT_TRUE(PackFolder(pak, u.str() + "/new", &out)) << out;
    std::filesystem::rename(u.str() + "/old-list.txt", pak + ".txt");

    Mount m;
    KEEL_MOUNT_OR_SKIP(m, Quote(pak), point);
    char c[16];
    snprintf(c, sizeof c, "#%08X", keel::HashFileName("\\c.txt"));
    EXPECT_EQ(ListNames(point), (std::vector<std::string>{c, "a.txt"}));
    EXPECT_EQ(ReadFile(point + "/a.txt"), "a, new\n");
    EXPECT_EQ(ReadFile(point + "/" + c), "c, only in the new package\n");
    struct stat st;
    EXPECT_NE(stat((point + "/b.txt").c_str(), &st), 0);
}

// Overwrites the compressed bytes of block 2 of big.bin in the package, so
// that block cannot be decoded: reads inside blocks 0 and 1 still work,
// since only the blocks a read touches are decoded, and a read of block 2
// fails with EIO.
TEST_F(MountPackageTest, ReadsDecodeOnlyTheBlocksTheyTouch) {
    std::fstream f(package, std::ios::in | std::ios::out | std::ios::binary);
    keel::PackHeader header;
    f.read(reinterpret_cast<char*>(&header), sizeof header);
    std::vector<keel::PackIndexEntry> index(header.count);
    f.seekg(header.indexOffset);
    f.read(reinterpret_cast<char*>(index.data()), header.count * sizeof(keel::PackIndexEntry));
    uint32_t at = 0;
    ASSERT_TRUE(keel::PackFindEntry(index.data(), header.count, keel::HashFileName("\\big.bin"), &at));
    ASSERT_EQ(keel::PackFlags(index[at].storedAndFlags), keel::PACK_FLAG_BLOCKS);
    keel::PackBlockHeader blocks;
    f.seekg(index[at].offset);
    f.read(reinterpret_cast<char*>(&blocks), sizeof blocks);
    ASSERT_EQ(blocks.blockCount, 3u);
    keel::PackBlockDescriptor third;
    f.seekg(index[at].offset + blocks.tableOffset + 2 * sizeof third);
    f.read(reinterpret_cast<char*>(&third), sizeof third);
    ASSERT_EQ(keel::PackFlags(third.storedAndFlags), keel::PACK_FLAG_UCL);
    f.seekp(index[at].offset + third.blockOffset);
    f.write(std::string(keel::PackStoredSize(third.storedAndFlags), '\xFF').data(),
            keel::PackStoredSize(third.storedAndFlags));
    ASSERT_TRUE(f.good());
    f.close();

    Mount m;
    KEEL_MOUNT_OR_SKIP(m, Quote(package), point);
    std::string whole = ReadFile(src + "/big.bin");
    EXPECT_EQ(ReadAt(point + "/big.bin", 0, 4096), whole.substr(0, 4096));
    EXPECT_EQ(ReadAt(point + "/big.bin", kBlock + 5, 4096), whole.substr(kBlock + 5, 4096));
    EXPECT_EQ(ReadAt(point + "/big.bin", 2 * kBlock + 5, 100), "<errno " + std::to_string(EIO) + ">");
    EXPECT_NE(RunCommand("cat " + Quote(point + "/big.bin") + " > /dev/null", nullptr), 0);
}

TEST_F(MountPackageTest, EveryWriteIsRefused) {
    Mount m;
    KEEL_MOUNT_OR_SKIP(m, Quote(package), point);
    std::string a = point + "/Maps/Town/a.dat", dir = point + "/Maps";
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"open for writing", [&] { return open(a.c_str(), O_WRONLY); }},
        {"open for reading and writing", [&] { return open(a.c_str(), O_RDWR); }},
        {"open with truncation", [&] { return open(a.c_str(), O_RDONLY | O_TRUNC); }},
        {"create", [&] { return open((dir + "/new.txt").c_str(), O_WRONLY | O_CREAT, 0644); }},
        {"truncate", [&] { return truncate(a.c_str(), 0); }},
        {"mkdir", [&] { return mkdir((dir + "/d").c_str(), 0755); }},
        {"unlink", [&] { return unlink(a.c_str()); }},
        {"rmdir", [&] { return rmdir((dir + "/Town").c_str()); }},
        {"rename", [&] { return rename(a.c_str(), (dir + "/b.dat").c_str()); }},
        {"chmod", [&] { return chmod(a.c_str(), 0777); }},
        {"symlink", [&] { return symlink("a.dat", (dir + "/link").c_str()); }},
        {"link", [&] { return link(a.c_str(), (dir + "/hard").c_str()); }},
        {"utimes", [&] { return utimensat(AT_FDCWD, a.c_str(), nullptr, 0); }},
    };
    for (const Case& c : cases) {
        errno = 0;
        int r = c.call();
        int e = errno;
        EXPECT_EQ(r, -1) << c.what;
        EXPECT_EQ(e, EROFS) << c.what << ": " << strerror(e);
        if (r >= 0) close(r);
    }
    EXPECT_EQ(ReadFile(a), "hello\n");
}

TEST_F(MountPackageTest, EightThreadsReadAtOnce) {
    Mount m;
    KEEL_MOUNT_OR_SKIP(m, Quote(package), point);
    std::vector<std::string> files = FilesBelow(src);
    std::vector<std::string> contents;
    for (const std::string& f : files) contents.push_back(ReadFile(src + "/" + f));
    std::atomic<int> mismatches{0}, reads{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n) {
        threads.emplace_back([&, n] {
            std::mt19937 g(100 + n);
            for (int i = 0; i < 60; ++i) {
                size_t k = g() % files.size();
                const std::string& whole = contents[k];
                size_t offset = whole.empty() ? 0 : g() % whole.size();
                size_t count = 1 + g() % 200000;
                std::string expected = offset < whole.size() ? whole.substr(offset, count) : "";
                if (ReadAt(point + "/" + files[k], static_cast<off_t>(offset), count) != expected)
                    ++mismatches;
                ++reads;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(reads.load(), 480);
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
