#include "keel/package/package_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "keel/filesystem/package_source.h"
#include "keel/filesystem/vfs.h"
#include "keel/hash/name_hash.h"
#include "package_fixture.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using keel_test::PackageFixture;

class PackageSetTest : public PackageFixture {
protected:
    std::string Read(int32_t slot, const char* name) {
        keel::PackFileInfo info;
        if (!set->FindFileByName(name, &info) || info.slot != slot) return "<missing>";
        // Room for whatever size the index claims, untouched until written, so a
        // damaged size of 2 GiB costs nothing here (and cannot be had on a
        // 32-bit build, where the library's own refusal goes untested).
        void* room = malloc(info.size > 0 ? info.size : 1);
        if (room == nullptr) return "<unreadable>";
        uint32_t n = set->ReadEntryData(slot, info.index, room, info.size);
        std::string out = n == info.size ? std::string(static_cast<char*>(room), n) : "<unreadable>";
        free(room);
        return out;
    }
    uint32_t U32At(const std::string& bytes, size_t at) {
        uint32_t v = 0;
        memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    void PutU32(std::string& bytes, size_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
    // The file offset of the index entry with hash in package bytes.
    size_t IndexEntryAt(const std::string& bytes, const char* name) {
        uint32_t hash = keel::HashFileName(name);
        uint32_t count = U32At(bytes, 4);
        uint32_t index = U32At(bytes, 8);
        for (uint32_t i = 0; i < count; ++i)
            if (U32At(bytes, index + 16 * i) == hash) return index + 16 * i;
        ADD_FAILURE() << name << " not in the index";
        return 0;
    }
};

TEST_F(PackageSetTest, AtMost24PackagesAreOpen) {
    for (int32_t i = 0; i < keel::PACK_MAX_SLOTS; ++i)
        ASSERT_EQ(set->Open(("p" + std::to_string(i) + ".pak").c_str(), 0, 0), i);
    EXPECT_EQ(set->Open("p24.pak", 0, 0), -1);
    set->Close(5);
    EXPECT_EQ(set->Open("missing.pak", 1, 0), -1);  // no such package: the slot stays free
    EXPECT_EQ(set->Open("again.pak", 0, 0), 5);
}

TEST_F(PackageSetTest, ReopenedPackageKeepsItsEntriesAndNames) {
    folder.Write("src/maps/town/a.dat", keel_test::TextBytes(3000));
    folder.Write("src/b.bin", keel_test::RandomBytes(700, 3));
    folder.Write("src/empty.txt", "");
    BuildPackage("game.pak");
    folder.Write("src/later.txt", "added later");

    int32_t slot = set->Open("game.pak", 1, 0);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(set->GetEntryCount(slot), 2u);  // the empty file adds nothing
    set->SetBaseFolder("src");
    ASSERT_TRUE(set->AddFile(slot, "later.txt"));
    set->Close(slot);

    ASSERT_EQ(set->Open("game.pak", 1, 0), 0);
    EXPECT_EQ(set->GetEntryCount(0), 3u);
    EXPECT_EQ(Read(0, "/MAPS/Town/A.DAT"), keel_test::TextBytes(3000));
    EXPECT_EQ(Read(0, "\\b.bin"), keel_test::RandomBytes(700, 3));
    EXPECT_EQ(Read(0, "\\later.txt"), "added later");
    keel::PackFileInfo info;
    ASSERT_TRUE(set->FindFileByName("\\maps\\town\\a.dat", &info));
    EXPECT_STREQ(info.name, "\\maps\\town\\a.dat");  // from the name list
    EXPECT_NE(info.crc, 0u);
    EXPECT_NE(info.modifyTime, 0u);
}

TEST_F(PackageSetTest, DuplicateNamesAreRefusedUnlessTheOtherPackageAllowsThem) {
    folder.Write("src/a.txt", "one");
    ASSERT_EQ(set->Open("first.pak", 0, 0), 0);
    ASSERT_EQ(set->Open("second.pak", 0, 0), 1);
    ASSERT_EQ(set->Open("third.pak", 0, 1), 2);  // noDuplicateCheck
    set->SetBaseFolder("src");
    ASSERT_TRUE(set->AddFile(0, "a.txt"));
    EXPECT_FALSE(set->AddFile(0, "a.txt"));  // already in the target
    EXPECT_FALSE(set->AddFile(1, "a.txt"));  // in slot 0, which checks duplicates
    set->Close(0);
    ASSERT_EQ(set->Open("fourth.pak", 0, 1), 0);
    ASSERT_TRUE(set->AddFile(0, "a.txt"));
    EXPECT_TRUE(set->AddFile(1, "a.txt"));  // slot 0 now allows duplicates
    EXPECT_FALSE(set->AddFile(1, "A.TXT"));  // case does not make a new name
    EXPECT_FALSE(set->AddFile(2, "a.txt"));  // slot 1 holds it now and checks duplicates
}

TEST_F(PackageSetTest, EnumerationHidesNamesOfLaterSlots) {
    folder.Write("src/a.txt", "a");
    folder.Write("src/b.txt", "b");
    ASSERT_EQ(set->Open("x.pak", 0, 1), 0);
    ASSERT_EQ(set->Open("y.pak", 0, 1), 1);
    ASSERT_EQ(set->Open("z.pak", 0, 1), 2);
    set->SetBaseFolder("src");
    ASSERT_TRUE(set->AddFile(0, "a.txt"));
    ASSERT_TRUE(set->AddFile(2, "a.txt"));
    ASSERT_TRUE(set->AddFile(2, "b.txt"));
    std::vector<std::pair<int32_t, std::string>> seen;
    int32_t count = 0;
    auto collect = [](keel::PackFileInfo* info, void* user) {
        static_cast<std::vector<std::pair<int32_t, std::string>>*>(user)->push_back({info->slot, info->name});
        return 1;
    };
    ASSERT_TRUE(set->EnumerateFiles(collect, &seen, &count, ""));
    EXPECT_EQ(count, 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(0, std::string("\\a.txt")));
    EXPECT_EQ(seen[1], std::make_pair(2, std::string("\\b.txt")));
    auto stop = [](keel::PackFileInfo*, void*) { return 0; };
    EXPECT_FALSE(set->EnumerateFiles(stop, nullptr, &count, nullptr));
    EXPECT_EQ(count, 1);
}

TEST_F(PackageSetTest, RawEntriesReuseOnlySpaceWrittenSinceOpening) {
    folder.Write("src/old.txt", keel_test::TextBytes(4000));
    BuildPackage("raw.pak");
    const uint32_t before = static_cast<uint32_t>(folder.Read("raw.pak").size());
    ASSERT_EQ(set->Open("raw.pak", 1, 0), 0);
    keel::PackFileInfo old;
    ASSERT_TRUE(set->FindFileByName("\\old.txt", &old));
    std::vector<char> stored(old.storedSize);
    ASSERT_EQ(set->ReadRawEntry(0, old.index, stored.data(), old.storedSize), old.storedSize);
    EXPECT_EQ(set->ReadRawEntry(0, old.index, stored.data(), old.storedSize - 1), 0u);

    keel::PackFileInfo fresh = old;  // the same stored bytes under a new name, appended
    fresh.hash = keel::HashFileName("\\fresh.txt");
    std::strcpy(fresh.name, "\\fresh.txt");
    ASSERT_TRUE(set->WriteRawEntry(&fresh, stored.data()));
    ASSERT_TRUE(set->FindFileByName("\\fresh.txt", &fresh));
    EXPECT_EQ(Read(0, "\\fresh.txt"), keel_test::TextBytes(4000));
    keel::PackFileInfo small = fresh;  // smaller: written over the fresh entry in place
    small.size = 5;
    small.storedSize = 5;
    small.flags = 0;
    ASSERT_TRUE(set->WriteRawEntry(&small, "hello"));
    // The old entry is still referred to by the index on disk: appended instead.
    keel::PackFileInfo replaceOld = small;
    replaceOld.hash = old.hash;
    std::strcpy(replaceOld.name, old.name);
    ASSERT_TRUE(set->WriteRawEntry(&replaceOld, "world"));
    set->Close(0);

    std::string bytes = folder.Read("raw.pak");
    EXPECT_EQ(U32At(bytes, IndexEntryAt(bytes, "\\fresh.txt") + 4), before);
    EXPECT_EQ(U32At(bytes, IndexEntryAt(bytes, "\\old.txt") + 4), before + old.storedSize);
    EXPECT_EQ(bytes.size(), before + old.storedSize + 5 + 2 * 16);
    ASSERT_EQ(set->Open("raw.pak", 1, 0), 0);
    EXPECT_EQ(Read(0, "\\old.txt"), "world");
    EXPECT_EQ(Read(0, "\\fresh.txt"), "hello");
}

TEST_F(PackageSetTest, ExtractAllRefusesNamesThatLeaveTheFolder) {
    ASSERT_EQ(set->Open("evil.pak", 0, 0), 0);
    const char* names[] = {"\\good\\a.txt", "\\..\\escaped.txt", "\\good\\..\\..\\up.txt",
                           "\\C:\\drive.txt", "\\\\server\\share.txt", "\\ok.txt", ""};
    for (const char* name : names) {
        keel::PackFileInfo info = {};
        info.slot = 0;
        info.hash = keel::HashFileName(name[0] != '\0' ? name : "\\unnamed");
        info.size = 4;
        info.storedSize = 4;
        std::strcpy(info.name, name);
        ASSERT_TRUE(set->WriteRawEntry(&info, "data")) << name;
    }
    int32_t count = 0;
    // \good\a.txt and \good\..\..\up.txt are taken; the second is refused,
    // so the result is false and one file was extracted.
    EXPECT_FALSE(set->ExtractAll(0, &count, "out\\inner", "\\good"));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(folder.Read("out/inner/good/a.txt"), "data");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "up.txt"));
    EXPECT_FALSE(set->ExtractAll(0, &count, "out\\inner\\", nullptr));
    EXPECT_EQ(count, 3);  // \good\a.txt, \ok.txt and the unnamed entry
    EXPECT_EQ(folder.Read("out/inner/ok.txt"), "data");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out" / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "escaped.txt"));
    // As a string: on Windows, path / "C:" would name the current drive instead.
    EXPECT_FALSE(std::filesystem::exists((folder.path() / "out" / "inner").string() + "/C:"));
    size_t files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
        if (e.is_regular_file()) ++files;
    // evil.pak being built (not closed: under its temporary name) + good\a.txt +
    // ok.txt + one file named from its hash
    EXPECT_EQ(files, 4u);
}

TEST_F(PackageSetTest, LongPackageNamesAreRefusedNotCut) {
    std::string deep = "src/" + std::string(60, 'd') + "/" + std::string(70, 'f') + ".txt";
    folder.Write(deep, "x");
    folder.Write("src/short.txt", "y");
    ASSERT_EQ(set->Open("long.pak", 0, 0), 0);
    set->SetBaseFolder("src");
    EXPECT_FALSE(set->AddFile(0, deep.substr(4).c_str()));
    EXPECT_FALSE(set->AddFolder(0, ".", nullptr));
    set->Close(0);
    std::string list = folder.Read("long.pak.txt");
    EXPECT_EQ(list.find(std::string(70, 'f').substr(0, 60)), std::string::npos);
}

// The builder stops a package before 2 GiB, the most the run-time reader
// reads, and says why; what it takes up to there the reader serves.
TEST_F(PackageSetTest, PackagesStopAtWhatTheReaderReads) {
    const uint32_t dataEnd = keel::PACK_MAX_PACKAGE_SIZE - 200;
    const std::string near = Path("near.pak");
    {
        // One entry at the start and the index just below dataEnd; the space
        // between is a hole in a sparse file.
        std::string head(32, '\0');
        PutU32(head, 0, keel::PACK_MAGIC);
        PutU32(head, 4, 1);
        PutU32(head, 8, dataEnd - 16);
        PutU32(head, 12, 32);
        head += "fill";
        std::string index(16, '\0');
        PutU32(index, 0, keel::HashFileName("\\fill.dat"));
        PutU32(index, 4, 32);
        PutU32(index, 8, 4);
        PutU32(index, 12, 4);
        std::ofstream out(near, std::ios::binary);
        out << head;
        out.seekp(dataEnd - 16);
        out << index;
    }
    ASSERT_EQ(std::filesystem::file_size(near), dataEnd);
    folder.Write("src/small.txt", "small");
    folder.Write("src/large.bin", keel_test::RandomBytes(1000, 7));
    ASSERT_EQ(set->Open("near.pak", 1, 0), 0);
    set->SetBaseFolder("src");
    set->SetOption(keel::PACK_OPTION_MESSAGES, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set->AddFile(0, "large.bin"));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("2 GiB"), std::string::npos) << said;
    EXPECT_NE(said.find("large.bin"), std::string::npos) << said;
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    EXPECT_TRUE(set->AddFile(0, "small.txt"));
    set->Close(0);
    EXPECT_LE(std::filesystem::file_size(near), uint64_t(keel::PACK_MAX_PACKAGE_SIZE));

    folder.Write("list.ini", "[Packages]\n0=near.pak\n");
    ASSERT_EQ(keel::OpenPackages("list.ini", "Packages"), 1);
    EXPECT_EQ(keel::GetOpenPackageCount(), 1);
    keel::IFile* file = keel::OpenPackedFile("small.txt");
    ASSERT_NE(file, nullptr);
    char text[8] = {};
    EXPECT_EQ(file->Read(text, sizeof text), 5u);
    EXPECT_STREQ("small", text);
    file->Release();
    keel::ClosePackages();
    std::filesystem::remove(near);
}

// Each row damages a good package in one way. Opening must fail cleanly, or
// succeed with the damaged entry unreadable and the others intact.
TEST_F(PackageSetTest, DamagedPackagesFailCleanly) {
    const std::string text = keel_test::TextBytes(5000);
    const std::string big = keel_test::TextBytes(0x200001);
    folder.Write("src/a.txt", text);
    folder.Write("src/big.bin", big);
    folder.Write("src/c.txt", "intact");
    BuildPackage("good.pak");
    set->Release();
    set = keel::CreatePackageSet();
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    const std::string good = folder.Read("good.pak");
    size_t a = IndexEntryAt(good, "\\a.txt");
    size_t b = IndexEntryAt(good, "\\big.bin");
    uint32_t bigOffset = U32At(good, b + 4);
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        bool opens;
        const char* unreadable;
    };
    const std::vector<Row> rows = {
        {"truncated header", [](std::string& s) { s.resize(20); }, false, nullptr},
        {"truncated index", [](std::string& s) { s.resize(s.size() - 8); }, false, nullptr},
        {"bad magic", [](std::string& s) { s[0] = 'X'; }, false, nullptr},
        {"count above limit", [&](std::string& s) { PutU32(s, 4, 200001); }, false, nullptr},
        {"index past the end", [&](std::string& s) { PutU32(s, 8, static_cast<uint32_t>(s.size())); }, false, nullptr},
        {"stored past the end", [&](std::string& s) { PutU32(s, a + 12, 0x20000000u | 0x07FFFFF0u); }, true, "\\a.txt"},
        {"UCL decodes shorter", [&](std::string& s) { PutU32(s, a + 8, 5001); }, true, "\\a.txt"},
        {"UCL decodes longer", [&](std::string& s) { PutU32(s, a + 8, 4999); }, true, "\\a.txt"},
        {"UCL stream damaged", [&](std::string& s) { for (int i = 20; i < 60; ++i) s[U32At(s, a + 4) + i] ^= 0x5A; }, true, "\\a.txt"},
        {"unknown flag", [&](std::string& s) { PutU32(s, a + 12, U32At(s, a + 12) | 0x40000000u); }, true, "\\a.txt"},
        {"block count too large", [&](std::string& s) { PutU32(s, bigOffset, 1000); }, true, "\\big.bin"},
        {"block table past stored", [&](std::string& s) { PutU32(s, bigOffset + 4, 0x7FFFFFF); }, true, "\\big.bin"},
        {"block larger than file", [&](std::string& s) { PutU32(s, bigOffset + U32At(s, bigOffset + 4) + 4, 0x300000); }, true, "\\big.bin"},
        // A size no stored length can decode to is refused before 2 GiB
        // are allocated for it.
        {"UCL size beyond any expansion", [&](std::string& s) { PutU32(s, a + 8, 0x7FFFFFF0u); }, true, "\\a.txt"},
        {"block size beyond any expansion", [&](std::string& s) { PutU32(s, b + 8, 0x7FFFFFF0u); }, true, "\\big.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string bytes = good;
        row.damage(bytes);
        std::ofstream(Path("bad.pak"), std::ios::binary | std::ios::trunc) << bytes;
        int32_t slot = set->Open("bad.pak", 1, 0);
        if (!row.opens) {
            EXPECT_EQ(slot, -1);
            EXPECT_EQ(folder.Read("bad.pak"), bytes);  // nothing written
            continue;
        }
        ASSERT_EQ(slot, 0);
        EXPECT_EQ(Read(0, row.unreadable), "<unreadable>");
        EXPECT_FALSE(set->ExtractFileByName(0, row.unreadable, "x.out"));
        EXPECT_EQ(Read(0, "\\c.txt"), "intact");
        set->Close(0);  // not dirty: nothing rewritten
        EXPECT_EQ(folder.Read("bad.pak"), bytes);
    }
}

#ifndef _WIN32
// A process killed while adding to an existing package leaves every old
// entry readable: new data goes behind the old index, and the header is only
// rewritten at Close.
TEST_F(PackageSetTest, KilledWhileAddingLosesNothingOld) {
    std::vector<std::string> old;
    for (int i = 0; i < 50; ++i) {
        old.push_back(keel_test::TextBytes(1000 + 37 * i) + std::to_string(i));
        folder.Write("src/old/" + std::to_string(i) + ".txt", old.back());
    }
    for (int i = 0; i < 400; ++i) folder.Write("more/" + std::to_string(i) + ".bin", keel_test::RandomBytes(20000, i));
    BuildPackage("live.pak");
    set->Release();
    set = nullptr;
    const std::string before = folder.Read("live.pak");
    uintmax_t size = before.size();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        keel::PackageSet* s = keel::CreatePackageSet();
        s->SetOption(keel::PACK_OPTION_MESSAGES, 2);
        int32_t slot = s->Open("live.pak", 1, 0);
        s->SetBaseFolder("more");
        for (int i = 0; slot >= 0 && i < 400; ++i) s->AddFile(slot, (std::to_string(i) + ".bin").c_str());
        for (;;) usleep(1000);  // never reaches Close
    }
    auto path = folder.path() / "live.pak";
    for (int i = 0; i < 2000 && std::filesystem::file_size(path) < size + 2000000; ++i) usleep(1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_GT(std::filesystem::file_size(path), size + 100000);  // it was adding

    set = keel::CreatePackageSet();
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    ASSERT_EQ(set->Open("live.pak", 1, 0), 0);
    EXPECT_EQ(set->GetEntryCount(0), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(Read(0, ("\\old\\" + std::to_string(i) + ".txt").c_str()), old[i]) << i;
    // The package still takes additions after the crash.
    set->SetBaseFolder("more");
    EXPECT_TRUE(set->AddFile(0, "7.bin"));
    set->Close(0);
    ASSERT_EQ(set->Open("live.pak", 1, 0), 0);
    EXPECT_EQ(set->GetEntryCount(0), 51u);
    EXPECT_EQ(Read(0, "\\7.bin"), keel_test::RandomBytes(20000, 7));
}
#endif

}  // namespace
