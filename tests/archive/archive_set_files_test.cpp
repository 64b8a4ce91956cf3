// The archive set against the files under it: more archives than the
// process may hold descriptors, and archive files cut short or replaced on
// disk while the set holds them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/open_file_registry_internal.h"
#include "archive_test_util.h"
#include "filesystem/vfs_internal.h"
#include "keel/archive/archive_set.h"
#include "keel/archive/second_package_system.h"
#include "keel/filesystem/vfs.h"
#include "platform/os/os_mapping.h"

namespace {

using keel::IDataBuffer;
using keel::IFileHandle;
using keel::IFileProvider;
using keel_test::LogOf;

void Put32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put64(std::string& b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }

// An archive of one plain entry, laid out as header | index | entry | block
// table; cheap enough to write ten thousand of.
std::string OneEntryArchive(const std::string& path, const std::string& content) {
    const uint32_t indexAt = 168, dataAt = 176, stored = 32 + static_cast<uint32_t>(content.size());
    const uint32_t blocksAt = dataAt + stored;
    std::string b(blocksAt + 16, '\0');
    std::memcpy(&b[0], "ZVPK", 4);
    Put64(b, 96, b.size());
    b[112] = 1;
    Put64(b, 120, dataAt);
    Put64(b, 128, stored);
    Put64(b, 136, blocksAt);
    Put64(b, 144, 16);
    Put64(b, 152, indexAt);
    Put64(b, 160, 8);
    Put32(b, indexAt, keel_test::TestPathHash(1, path));
    uint32_t check = keel_test::TestPathHash(2, path);
    b[indexAt + 4] = 2;
    b[indexAt + 5] = static_cast<char>(check);
    b[indexAt + 6] = static_cast<char>(check >> 8);
    b[indexAt + 7] = static_cast<char>(check >> 16);
    Put64(b, dataAt, content.size());
    Put64(b, dataAt + 8, content.size());
    Put32(b, dataAt + 20,
          static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()))));
    std::memcpy(&b[dataAt + 32], content.data(), content.size());
    Put64(b, blocksAt, stored);
    uLong tableCrc = crc32(0, reinterpret_cast<const Bytef*>(&b[blocksAt]), 16);
    Put32(b, 84, static_cast<uint32_t>(crc32(tableCrc, reinterpret_cast<const Bytef*>(&b[indexAt]), 8)));
    return b;
}

void WriteBytes(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The content served for path, "<none>" when not found, "<unreadable>" when
// found but refused.
std::string Get(IFileProvider* set, const std::string& path) {
    IFileHandle* handle = nullptr;
    if (!set->OpenFile(path.c_str(), &handle)) return "<none>";
    IDataBuffer* content = nullptr;
    std::string text = "<unreadable>";
    if (handle->Open(&content)) {
        text.assign(reinterpret_cast<const char*>(content->GetData()), content->GetSize());
        content->Release();
    }
    handle->Release();
    return text;
}

IFileProvider* OpenSet(const keel_test::TempFolder& folder) {
    keel::ArchiveSetSettings settings = {};
    settings.searchMode = 4;
    std::snprintf(settings.archiveRoot, sizeof settings.archiveRoot, "%s", folder.str().c_str());
    IFileProvider* set = nullptr;
    std::string list = folder.str() + "/list.txt";
    bool created = false;
    std::string log = LogOf([&] { created = keel::CreateArchiveSet(list.c_str(), &settings, &set); });
    EXPECT_TRUE(created) << (log.size() > 2000 ? log.substr(log.size() - 2000) : log);
    return set;
}

// Lowers the soft descriptor limit for one test and puts it back.
class DescriptorLimit {
public:
    explicit DescriptorLimit(uint32_t limit) { lowered_ = keel::os::SetDescriptorLimitForTest(limit, &previous_); }
    ~DescriptorLimit() {
        uint32_t ignored = 0;
        if (lowered_) keel::os::SetDescriptorLimitForTest(previous_, &ignored);
    }
    bool lowered() const { return lowered_; }

private:
    bool lowered_ = false;
    uint32_t previous_ = 0;
};

// 10,000 archives are more than a limit of 256 descriptors (and more than
// the fixed table of the Windows C runtime, where the limit cannot be set):
// the set opens and serves each of them.
TEST(ArchiveSetFiles, TenThousandArchivesOpenUnderALowDescriptorLimit) {
    keel_test::TempFolder folder;
    const int archives = 10000;
    std::string list;
    for (int i = 0; i < archives; ++i) {
        std::string name = "a" + std::to_string(i) + ".zvpk";
        WriteBytes(folder.str() + "/" + name,
                   OneEntryArchive("d" + std::to_string(i % 10) + "\\f" + std::to_string(i), "content " + std::to_string(i)));
        list += name + "\n";
    }
    folder.Write("list.txt", list);
    DescriptorLimit limit(256);
    if (!limit.lowered()) std::printf("descriptor limit not lowered: the system's own applies\n");
    IFileProvider* set = OpenSet(folder);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < archives; i += 97)
        EXPECT_EQ(Get(set, "d" + std::to_string(i % 10) + "/F" + std::to_string(i)), "content " + std::to_string(i)) << i;
    EXPECT_EQ(Get(set, "d9\\f9999"), "content 9999");
    // The set leaves descriptors for everything else.
    std::vector<FILE*> files;
    for (int i = 0; i < 100; ++i) files.push_back(std::fopen((folder.str() + "/list.txt").c_str(), "rb"));
    for (FILE* f : files) {
        EXPECT_NE(f, nullptr);
        if (f != nullptr) std::fclose(f);
    }
    set->Release();
}

// Two files open on the same archived file at once are two entries of the
// open-file registry, each under its own content's address.
TEST(ArchiveSetFiles, TheSameFileOpenTwiceIsRegisteredTwice) {
    keel_test::TempFolder folder;
    keel_test::WriteArchive({{"maps\\a.dat", std::string(3000, 'a')}}).Save(folder.str() + "/a.zvpk");
    folder.Write("list.txt", folder.str() + "/a.zvpk\n");
    keel::ResetFileSystemForTest();
    keel::ResetOpenFilesForTest();
    ASSERT_EQ(keel::OpenSecondPackageSystem((folder.str() + "/list.txt").c_str(), 4, 2), 1);
    keel::SetSecondPackageSystemInUse(1);
    keel::IFile* first = nullptr;
    keel::IFile* second = nullptr;
    std::string log = LogOf([&] {
        first = keel::OpenPackedFile("maps\\a.dat");
        second = keel::OpenPackedFile("maps/A.dat");
    });
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(log, "");
    EXPECT_EQ(keel::OpenFileCount(), 2u);
    EXPECT_NE(first->GetBuffer(), second->GetBuffer());
    log = LogOf([&] {
        first->Release();
        second->Release();
    });
    EXPECT_EQ(log, "");
    EXPECT_EQ(keel::OpenFileCount(), 0u);
    keel::CloseSecondPackageSystem();
    keel::ResetFileSystemForTest();
}

// The archive's bytes laid out as header | block table | index | data, so
// that a cut into the data leaves the tables whole (the writer puts the
// tables last). Offsets in the block table are relative to the data region,
// so the tables and their CRC stay as they are.
keel_test::WrittenArchive TablesFirst(const keel_test::WrittenArchive& a) {
    const uint32_t h = 168, blocks = a.indexOffset - a.blockOffset;
    const uint32_t index = static_cast<uint32_t>(a.bytes.size()) - a.indexOffset, data = a.blockOffset - a.dataOffset;
    keel_test::WrittenArchive out = a;
    out.bytes = a.bytes.substr(0, h) + a.bytes.substr(a.blockOffset, blocks) + a.bytes.substr(a.indexOffset, index) +
                a.bytes.substr(a.dataOffset, data);
    out.blockOffset = h;
    out.indexOffset = h + blocks;
    out.dataOffset = h + blocks + index;
    out.Put64(120, out.dataOffset);
    out.Put64(136, out.blockOffset);
    out.Put64(152, out.indexOffset);
    for (uint32_t& at : out.storedAt) at = at - a.dataOffset + out.dataOffset;
    return out;
}

// An archive file cut short or replaced on disk while the set holds it. With
// its descriptor kept, the set knows the mapped file itself; without it
// (beyond the kept ones), only what its path names now.
TEST(ArchiveSetFiles, ArchivesChangedOnDiskRefuseWhatTheyCannotServe) {
    enum class Change { CutInLastEntry, CutInTables, Replaced };
    struct Case {
        const char* name;
        bool keepDescriptor;
        Change change;
        const char* first;  // what the entries give afterwards
        const char* last;
    } cases[] = {
        {"cut in the last entry, descriptor kept", true, Change::CutInLastEntry, "first entry", "<unreadable>"},
        {"cut in the last entry, descriptor closed", false, Change::CutInLastEntry, "first entry", "<unreadable>"},
        {"cut in the tables, descriptor kept", true, Change::CutInTables, "<unreadable>", "<unreadable>"},
        {"cut in the tables, descriptor closed", false, Change::CutInTables, "<unreadable>", "<unreadable>"},
        {"replaced, descriptor kept", true, Change::Replaced, "first entry", "last"},
        {"replaced, descriptor closed", false, Change::Replaced, "<unreadable>", "<unreadable>"},
    };
    // Pages wholly past a cut fault when touched: the last entry spans several.
    const std::string kLast = "last entry" + std::string(20000, '.');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keel_test::TempFolder folder;
        keel_test::WrittenArchive a =
            keel_test::WriteArchive({{"first", "first entry"}, {"zipped", std::string(3000, 'z'), 1}, {"last", kLast}});
        if (c.change == Change::CutInLastEntry) a = TablesFirst(a);
        std::string path = folder.str() + "/a.zvpk";
        a.Save(path);
        folder.Write("list.txt", "a.zvpk\n");
        keel::SetArchiveKeptDescriptorsForTest(c.keepDescriptor ? 64u : 0u);
        IFileProvider* set = OpenSet(folder);
        keel::SetArchiveKeptDescriptorsForTest(keel::ARCHIVE_KEPT_DESCRIPTORS);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(Get(set, "last"), kLast);
        ASSERT_EQ(Get(set, "first"), "first entry");

        std::error_code failed;
        if (c.change == Change::Replaced) {
            std::string other = folder.str() + "/other.zvpk";
            keel_test::WriteArchive({{"first", "another first"}}).Save(other);
            std::filesystem::rename(other, path, failed);
        } else {
            uint32_t first = a.storedAt[static_cast<size_t>(a.Find("first"))];
            uint32_t last = a.storedAt[static_cast<size_t>(a.Find("last"))];
            ASSERT_LT(first, last);
            // Inside the last entry; in the writer's layout the tables behind it go too.
            std::filesystem::resize_file(path, last + 40, failed);
        }
        if (failed) {
            // Windows refuses to cut or replace a file it has mapped, which
            // protects the set as well.
            EXPECT_EQ(Get(set, "last"), kLast);
            set->Release();
            continue;
        }
        std::string first, last;
        std::string log = LogOf([&] {
            first = Get(set, "first");
            last = Get(set, "last");
        });
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, std::string(c.last) == "last" ? kLast : c.last);
        if (std::string(c.last) == "<unreadable>") {
            EXPECT_TRUE(keel_test::HasError(log)) << log;
        }
        set->Release();
    }
}

}  // namespace
