// Adding folders on several compressing threads must write the package, its
// name list and the messages exactly as adding one file after the other.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "keel/package/package_set.h"
#include "package_fixture.h"

namespace {

using keel_test::PackageFixture;
using keel_test::RandomBytes;
using keel_test::SpriteBytes;
using keel_test::TextBytes;

struct Built {
    bool added = false;
    uint32_t entries = 0;
    std::string messages;
    std::string package;
    std::string names;
};

// The bytes with the time of the package's last close left out: the
// header's writeTime, and its copy (as a date and as a number) in the first
// line of the name list, which keeps its entry count and index CRC.
void DropWriteTime(Built* b) {
    if (b->package.size() >= 24) memset(&b->package[20], 0, 4);
    size_t end = b->names.find('\n');
    size_t crc = b->names.rfind('\t', end);
    size_t count = b->names.find('\t');
    if (end != std::string::npos && crc != std::string::npos && count < crc)
        b->names.erase(count, crc - count);
}

class PackageSetThreadsTest : public PackageFixture {
protected:
    // Builds name (the same name every time, since messages name the
    // package) from the tree under src with that many threads; slot 0
    // may hold a package opened before (other), checked for duplicates.
    Built Build(const std::string& name, int32_t threads, const char* other = nullptr) {
        Built b;
        set->Release();
        set = keel::CreatePackageSet();
        set->SetOption(keel::PACK_OPTION_MESSAGES, 1);
        set->SetOption(keel::PACK_OPTION_SPRITE_THRESHOLD, 4096);
        set->SetOption(keel::PACK_OPTION_THREADS, threads);
        set->SetBaseFolder("src");
        if (other != nullptr) {
            EXPECT_EQ(set->Open(other, 1, 0), 0);
        }
        int32_t slot = set->Open(name.c_str(), 0, 0);
        EXPECT_GE(slot, 0);
        testing::internal::CaptureStderr();
        b.added = set->AddFolder(slot, ".", nullptr);
        b.messages = testing::internal::GetCapturedStderr();
        b.entries = set->GetEntryCount(slot);
        set->Close(slot);
        b.package = folder.Read(name);
        b.names = folder.Read(name + ".txt");
        return b;
    }

    // The same tree built with one thread and with each of threads.
    void ExpectSameAsOneThread(const std::vector<int32_t>& threads, const char* other = nullptr) {
        for (int32_t n : threads) {
            Built one = Build("x.pak", 1, other);
            Built many = Build("x.pak", n, other);
            DropWriteTime(&one);
            DropWriteTime(&many);
            SCOPED_TRACE("threads " + std::to_string(n));
            EXPECT_EQ(one.added, many.added);
            EXPECT_EQ(one.entries, many.entries);
            EXPECT_EQ(one.messages, many.messages);
            EXPECT_GT(one.package.size(), 32u);
            EXPECT_TRUE(one.package == many.package) << "the packages differ";
            EXPECT_TRUE(one.names == many.names) << "the name lists differ";
            last = one;
        }
    }

    // Every kind of entry: small text files that compress, random ones that
    // stay plain, files cut into 2 MiB blocks (compressed and plain), sprites
    // stored per frame and one stored whole, empty files, nested folders.
    void WriteMixedTree() {
        for (int i = 0; i < 120; ++i) {
            std::string dir = "src/d" + std::to_string(i % 7) + (i % 3 == 0 ? "/deep/er" : "");
            std::string text = TextBytes(200 + 97 * static_cast<size_t>(i)) + std::to_string(i);
            folder.Write(dir + "/t" + std::to_string(i) + ".txt",
                         i % 5 == 0 ? RandomBytes(300 + i, static_cast<uint32_t>(i)) : text);
        }
        folder.Write("src/big/text.dat", TextBytes((2u << 20) + 5000));
        folder.Write("src/big/noise.dat", RandomBytes((2u << 20) + 1, 7));
        folder.Write("src/art/hero.spr", SpriteBytes(16, {3000, 0, 5000, 777}));
        folder.Write("src/art/one_frame.spr", SpriteBytes(16, {9000}));
        folder.Write("src/art/small.spr", SpriteBytes(4, {100, 100}));
        folder.Write("src/empty.txt", "");
        folder.Write("src/d3/empty.dat", "");
    }

    Built last;
};

TEST_F(PackageSetThreadsTest, ManyThreadsWriteTheSameBytesAsOne) {
    WriteMixedTree();
    ExpectSameAsOneThread({4, 2, 0});
    EXPECT_TRUE(last.added);
    EXPECT_EQ(last.entries, 125u);
    EXPECT_EQ(last.messages, "");
}

TEST_F(PackageSetThreadsTest, RefusalsStopAtTheSameFileWithTheSameMessages) {
    struct Case {
        const char* why;
        const char* path;  // the file that makes AddFolder fail
        const char* other; // a package opened first in slot 0
    };
    const Case cases[] = {
        // Two names with one HashFileName, alone in their folder, so that
        // they are listed one after the other.
        {"a second name for one hash", "src/pair/n1007306.txt", nullptr},
        {"a name held by another package", nullptr, "other.pak"},
        {"a package name of 128 characters", "src/d4/long/name_that_is_long", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(folder.path() / "src");
        WriteMixedTree();
        if (c.path != nullptr) {
            std::string path = c.path;
            if (path.find("long") != std::string::npos) path += std::string(100, 'x') + ".txt";
            folder.Write(path, "refused");
            folder.Write("src/pair/n630039.txt", "taken");
        }
        if (c.other != nullptr) {
            set->SetBaseFolder("src");
            ASSERT_EQ(set->Open(c.other, 0, 0), 0);
            ASSERT_TRUE(set->AddFile(0, "d4/t11.txt"));
            ASSERT_TRUE(set->AddFile(0, "d2/t44.txt"));
            set->Close(0);
        }
        ExpectSameAsOneThread({4}, c.other);
        EXPECT_FALSE(last.added);
        EXPECT_NE(last.messages, "");
    }
}

}  // namespace
