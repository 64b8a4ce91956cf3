/*
 * Builds small archives in a temporary folder, opens them through a list file, and checks which
 * content the resulting set serves and what it logs. The parameterized tests run against both the
 * compact and the wide factory, so the two must behave alike from the outside. Later tests go
 * below that interface: the compact set's packing limits and the switch to the wide set, the merge
 * that orders index records, and the file CRC report. The usual order is archives first, then the
 * list, then creation, since creation reads the list and fails when a listed archive is missing.
 */
#include "archive/archive_set_impl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_diagnostics.h"
#include "archive_test_util.h"

namespace {

using keel::ArchiveLocation;
using keel::IDataBuffer;
using keel::IFileHandle;
using keel::IFileProvider;
using keel_test::HasAssert;
using keel_test::HasError;
using keel_test::LogOf;
using keel_test::WriteArchive;

using Factory = bool (*)(const char*, const keel::ArchiveSetSettings*, IFileProvider**);

// Fixture whose parameter is the factory under test. It holds one reference in set_. A test that
// releases the set itself must also null set_, or TearDown would release it a second time.
class ArchiveSetTest : public ::testing::TestWithParam<Factory> {
protected:
    void TearDown() override {
        if (set_ != nullptr) set_->Release();
    }

    std::string Dir() const { return folder_.str(); }
    // Two archives can be listed together only when their kind is the same, so the default gives
    // matching ones; ArchivesMustShareTheirHashKind passes different kinds on purpose.
    void Archive(const std::string& name, std::vector<keel_test::ArchiveEntrySpec> specs, uint8_t kind = 1) {
        WriteArchive(std::move(specs), kind).Save(Dir() + "/" + name);
    }
    void List(const std::string& text) { folder_.Write("list.txt", text); }

    // Overwrites set_ without releasing what it held, so a test that calls this in a loop must
    // release and null set_ between rounds. The default mode 4 looks in archives only. The disk
    // folder is only named here, not made; a test that wants loose files writes them under
    // "disk/".
    bool Create(int32_t mode = 4, std::string* log = nullptr) {
        keel::ArchiveSetSettings settings = {};
        settings.searchMode = mode;
        std::snprintf(settings.archiveRoot, sizeof settings.archiveRoot, "%s", Dir().c_str());
        std::snprintf(settings.diskRoot, sizeof settings.diskRoot, "%s/disk", Dir().c_str());
        bool ok = false;
        std::string captured = LogOf([&] { ok = GetParam()((Dir() + "/list.txt").c_str(), &settings, &set_); });
        if (log != nullptr) *log = captured;
        return ok;
    }

    // The content served for path, or "<none>".
    std::string Get(const char* path, std::string* log = nullptr) {
        std::string text = "<none>";
        std::string captured = LogOf([&] {
            IFileHandle* handle = nullptr;
            if (!set_->OpenFile(path, &handle)) return;
            IDataBuffer* content = nullptr;
            if (handle->Open(&content)) {
                text.assign(reinterpret_cast<const char*>(content->GetData()), content->GetSize());
                content->Release();
            } else {
                text = "<unreadable>";
            }
            handle->Release();
        });
        if (log != nullptr) *log = captured;
        return text;
    }

    keel_test::TempFolder folder_;
    IFileProvider* set_ = nullptr;
};

// Both archives hold b.txt, and the one listed later wins. Names found only in one archive stay
// reachable, and C.TXT finding c.txt shows that lookup ignores case.
TEST_P(ArchiveSetTest, LaterArchivesPatchEarlierOnes) {
    Archive("base.zvpk", {{"a.txt", "base a"}, {"b.txt", "base b", 1}, {"c.txt", "base c", 2}});
    Archive("patch.zvpk", {{"b.txt", "patched b", 2}, {"d.txt", "new d"}});
    List("base.zvpk\npatch.zvpk\n");
    ASSERT_TRUE(Create());
    EXPECT_EQ(Get("a.txt"), "base a");
    EXPECT_EQ(Get("b.txt"), "patched b");
    EXPECT_EQ(Get("C.TXT"), "base c");
    EXPECT_EQ(Get("d.txt"), "new d");
    std::string log;
    EXPECT_EQ(Get("e.txt", &log), "<none>");
    EXPECT_TRUE(HasAssert(log));  // the archive source reports its miss
}

// Each list is opened afresh over the same two archives, which both hold "x", so the content
// served tells how far the list was read: "from two" means both lines counted, "from one" means
// reading stopped at the empty line.
TEST_P(ArchiveSetTest, ListLineRules) {
    Archive("one.zvpk", {{"x", "from one"}});
    Archive("two.zvpk", {{"x", "from two"}});
    struct Case {
        const char* list;
        bool opens;
        const char* x;
    } cases[] = {
        {"one.zvpk\ntwo.zvpk\n", true, "from two"},
        {"one.zvpk\r\ntwo.zvpk\r\n", true, "from two"},   // CR LF lines
        {"one.zvpk\n\ntwo.zvpk\n", true, "from one"},     // an empty line ends the list
        {"one.zvpk\n\r\ntwo.zvpk\n", true, "from one"},
        {"one.zvpk\ntwo.zvpk", false, ""},                // last line without its line feed
        {"one.zvpk\nmissing.zvpk\n", false, ""},
        {"", true, "<none>"},                             // no archives at all
    };
    for (const auto& c : cases) {
        List(c.list);
        std::string log;
        EXPECT_EQ(Create(4, &log), c.opens) << c.list;
        if (!c.opens) {
            EXPECT_TRUE(HasAssert(log)) << c.list;
            // Nothing to release in this round: a refused creation is expected to leave set_ null,
            // and the next Create writes over it.
            continue;
        }
        EXPECT_EQ(Get("x"), c.x) << c.list;
        set_->Release();
        set_ = nullptr;
    }
}

TEST_P(ArchiveSetTest, TooLongListLinesAreRefused) {
    List(std::string(259, 'a') + "\n");
    std::string log;
    EXPECT_FALSE(Create(4, &log));
    EXPECT_TRUE(HasAssert(log));
}

// Kinds 1 and 2 in one list must be refused as a whole rather than serving the first archive
// alone. The null check on set_ matters for TearDown, which releases whatever is left there.
TEST_P(ArchiveSetTest, ArchivesMustShareTheirHashKind) {
    Archive("one.zvpk", {{"x", "1"}}, 1);
    Archive("two.zvpk", {{"y", "2"}}, 2);
    List("one.zvpk\ntwo.zvpk\n");
    std::string log;
    EXPECT_FALSE(Create(4, &log));
    EXPECT_TRUE(HasAssert(log));
    EXPECT_EQ(set_, nullptr);
}

// The three files separate the modes: both.txt shows which source is asked first, the other two
// show which sources are asked at all. Mode 1 is disk then archives, 2 is archives then disk, 3 is
// disk only and 4 is archives only.
TEST_P(ArchiveSetTest, SearchModesChooseTheSources) {
    Archive("a.zvpk", {{"both.txt", "archived"}, {"archived.txt", "only archived"}});
    List("a.zvpk\n");
    folder_.Write("disk/both.txt", "on disk");
    folder_.Write("disk/loose.txt", "only on disk");
    struct Case {
        int32_t mode;
        const char* both;
        const char* archived;
        const char* loose;
    } cases[] = {
        {1, "on disk", "only archived", "only on disk"},
        {2, "archived", "only archived", "only on disk"},
        {3, "on disk", "<none>", "only on disk"},
        {4, "archived", "only archived", "<none>"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Create(c.mode)) << c.mode;
        EXPECT_EQ(Get("both.txt"), c.both) << c.mode;
        EXPECT_EQ(Get("archived.txt"), c.archived) << c.mode;
        EXPECT_EQ(Get("loose.txt"), c.loose) << c.mode;
        set_->Release();
        set_ = nullptr;
    }
}

// Just one separator is dropped, of either kind. "//maps/a.txt" becomes "/maps/a.txt", which still
// differs from the stored "maps\a.txt" and so misses.
TEST_P(ArchiveSetTest, OneLeadingSeparatorIsSkipped) {
    Archive("a.zvpk", {{"maps\\a.txt", "a"}});
    List("a.zvpk\n");
    ASSERT_TRUE(Create());
    EXPECT_EQ(Get("\\maps\\a.txt"), "a");
    EXPECT_EQ(Get("/maps/a.txt"), "a");
    EXPECT_EQ(Get("//maps/a.txt"), "<none>");
}

// Releases references in an awkward order: the set goes first, then a handle whose content is
// still in use, and the second handle is opened only after that. Handles and buffers must
// therefore hold what they read from by themselves.
TEST_P(ArchiveSetTest, HandlesAndContentKeepTheSetAlive) {
    Archive("a.zvpk", {{"a", "alpha"}, {"z", "zeta", 1}});
    List("a.zvpk\n");
    ASSERT_TRUE(Create());
    IFileHandle* plain = nullptr;
    IFileHandle* packed = nullptr;
    ASSERT_TRUE(set_->OpenFile("a", &plain));
    ASSERT_TRUE(set_->OpenFile("z", &packed));
    IDataBuffer* content = nullptr;
    ASSERT_TRUE(plain->Open(&content));
    set_->Release();
    set_ = nullptr;
    plain->Release();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content->GetData()), content->GetSize()), "alpha");
    content->Release();
    // First read through this handle, long after the test gave up its reference to the set; the
    // archive's data must still be reachable for it.
    ASSERT_TRUE(packed->Open(&content));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content->GetData()), content->GetSize()), "zeta");
    content->Release();
    packed->Release();
}

TEST_P(ArchiveSetTest, ABadEntryIsReportedAndFails) {
    keel_test::WrittenArchive a = WriteArchive({{"bad", "some bytes here"}, {"good", "fine"}});
    // An entry's content starts 32 bytes into its stored form, so offset 33 is its second
    // character: "some" turns into "snme". The tables are untouched, so the set still opens and
    // the damage shows only when the entry is read.
    a.bytes[a.storedAt[a.Find("bad")] + 33] ^= 1;
    a.Save(Dir() + "/a.zvpk");
    List("a.zvpk\n");
    ASSERT_TRUE(Create());
    std::string log;
    EXPECT_EQ(Get("bad", &log), "<unreadable>");
    EXPECT_NE(log.find("payload CRC"), std::string::npos) << log;
    EXPECT_NE(log.find("archive entry dump"), std::string::npos) << log;
    // The tables are checked on a fresh mapping of the index: no report that it is missing.
    EXPECT_FALSE(HasAssert(log)) << log;
    EXPECT_EQ(Get("good"), "fine");
}

TEST_P(ArchiveSetTest, OpenEntryChecksTheArchiveNumber) {
    Archive("a.zvpk", {{"a", "alpha"}});
    List("a.zvpk\n");
    ASSERT_TRUE(Create());
    // The factory returns the set as a file provider; the cast reaches the index interface of the
    // same object and takes no extra reference, so nothing is released for it.
    keel::IArchiveIndex* index = dynamic_cast<keel::IArchiveIndex*>(set_);
    ASSERT_NE(index, nullptr);
    IDataBuffer* content = nullptr;
    // Two kinds of refusal: 0x01000000 fails without a word in the log, while 1, just past the
    // only archive 0, fails with an assert.
    std::string log = LogOf([&] { EXPECT_FALSE(index->OpenEntry(0, 0x01000000u, &content)); });
    EXPECT_EQ(log, "");
    log = LogOf([&] { EXPECT_FALSE(index->OpenEntry(0, 1, &content)); });
    EXPECT_TRUE(HasAssert(log));
    ArchiveLocation location = {};
    ASSERT_TRUE(index->FindEntry("a", &location));
    EXPECT_EQ(location.archiveNo, 0u);
    EXPECT_EQ(location.entryIndex, 0u);
}

TEST_P(ArchiveSetTest, AnEmptyListServesNothingFromArchives) {
    List("\n");
    ASSERT_TRUE(Create(2));
    // Written after the set was created and still found, so the disk is searched when a file is
    // opened, not listed at creation. Mode 2 asks the archives first, which is where the expected
    // assert comes from.
    folder_.Write("disk/loose.txt", "loose");
    std::string log;
    EXPECT_EQ(Get("loose.txt", &log), "loose");
    EXPECT_TRUE(HasAssert(log));
}

INSTANTIATE_TEST_SUITE_P(BothVariants, ArchiveSetTest,
                         ::testing::Values(&keel::CreateArchiveSet, &keel::CreateWideArchiveSet));

// ---- The compact set's limits -----------------------------------------------------------

TEST(ArchiveSetLimits, TooManyEntriesFallBackToTheWideSet) {
    keel_test::TempFolder folder;
    // 4,194,304 all-zero index entries and block records: a sparse file.
    const uint64_t n = keel::COMPACT_SET_MAX_ENTRIES;
    // The tables start at 169, behind the 168-byte header and one byte of data. With n = 4,194,304
    // the index starts at 67,109,033 and the file ends at 100,663,465.
    const uint64_t blocks = 169, index = blocks + n * 16, size = index + n * 8;
    std::string path = folder.str() + "/huge.zvpk";
    keel_test::WrittenArchive header;
    header.bytes.assign(168, '\0');
    std::memcpy(&header.bytes[0], "ZVPK", 4);
    header.Put64(96, size);
    header.bytes[112] = 1;
    header.Put64(120, 168);
    header.Put64(128, 1);
    header.Put64(136, blocks);
    header.Put64(144, n * 16);
    header.Put64(152, index);
    header.Put64(160, n * 8);
    header.Save(path);
    // Only the header was written; growing the file fills the rest with zeros, which gives the
    // index entries and block records without building them in memory.
    std::filesystem::resize_file(path, size);
    folder.Write("list.txt", "huge.zvpk\n");

    keel::ArchiveSetSettings settings = {};
    settings.searchMode = 4;
    std::snprintf(settings.archiveRoot, sizeof settings.archiveRoot, "%s", folder.str().c_str());
    std::string list = folder.str() + "/list.txt";
    // Opened directly, not through the factory, to see the compact set's own refusal. It must log
    // INFO and no assert, because going on to the wide set is a normal path.
    keel::ArchiveSet* compact = new keel::ArchiveSet();
    std::string log = LogOf([&] { EXPECT_FALSE(compact->Open(list.c_str(), &settings)); });
    EXPECT_NE(log.find("INFO"), std::string::npos) << log;
    EXPECT_FALSE(HasAssert(log)) << log;
    compact->Release();

    IFileProvider* set = nullptr;
    ASSERT_TRUE(keel::CreateArchiveSet(list.c_str(), &settings, &set));
    auto* wide = dynamic_cast<keel::WideArchiveSet*>(set);
    ASSERT_NE(wide, nullptr);
    // All the zeroed entries share one key, yet the count stays n: merging does not drop equal
    // keys.
    EXPECT_EQ(wide->mergedCount(), n);
    set->Release();
}

TEST(ArchiveSetLimits, CompactRecordsPackTheLocation) {
    keel::ArchiveIndexEntry entry = {0x1234, 2, {1, 2, 3}};
    // The largest values that fit: 0x3FFFFF takes 22 bits and 1023 takes 10, together one 32-bit
    // word. The check word keeps the entry's second field in its low byte and the three check
    // bytes above it, lowest first, so {1, 2, 3} reads back as 0x030201.
    keel::CompactMergedRecord r = keel::CompactMergedRecord::Make(entry, 0x3FFFFF, 1023);
    EXPECT_EQ(r.Location().entryIndex, 0x3FFFFFu);
    EXPECT_EQ(r.Location().archiveNo, 1023u);
    EXPECT_EQ(r.checkWord & 0xFF, 2u);
    EXPECT_EQ(r.checkWord >> 8, 0x030201u);
    std::string log = LogOf([&] {
        EXPECT_TRUE(keel::CompactMergedRecord::Accepts("a", 0x3FFFFF, 1023));
        // One past each limit in turn, with the other value well inside its range, so each refusal
        // can come from one limit only.
        EXPECT_FALSE(keel::CompactMergedRecord::Accepts("a", 0x400000, 0));
        EXPECT_FALSE(keel::CompactMergedRecord::Accepts("a", 1, 1024));
    });
    EXPECT_NE(log.find("INFO"), std::string::npos);
}

// Key 5 is in both inputs. The record of archive 1, the one being added, must come out ahead of
// that of archive 0, and both are kept: three and three give six.
TEST(ArchiveSetMerge, EqualKeysPutTheNewArchiveFirst) {
    std::vector<keel::WideMergedRecord> old = {{1, 0, 0, 0}, {5, 0, 0, 1}, {9, 0, 0, 2}};
    std::vector<keel::ArchiveIndexEntry> added = {{0, 0, {}}, {5, 0, {}}, {12, 0, {}}};
    std::vector<keel::WideMergedRecord> out(6);
    keel::MergeIndex(old.data(), 3, added.data(), 3, 1, out.data());
    const uint32_t keys[] = {0, 1, 5, 5, 9, 12};
    const uint32_t archives[] = {1, 0, 1, 0, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].key, keys[i]) << i;
        EXPECT_EQ(out[i].archiveNo, archives[i]) << i;
    }
}

// ---- Diagnostics -------------------------------------------------------------------------

// The set's table is what merging each archive's index in turn gives, for
// indexes in key order (merged in one sort) and for one out of order (a
// damaged archive, merged in turn): equal keys within and across archives.
template <class Set, class Record>
void CheckMergedTable(bool damageOrder) {
    keel_test::TempFolder folder;
    // "xa" and "y@" collide under kind 1; so do their variants below.
    const std::vector<std::vector<std::string>> contents = {
        {"d\\xa.txt", "d\\y@.txt", "a", "b", "c"},
        {"d\\xa.txt", "b", "q"},
        {"d\\y@.txt", "c", "r", "s", "d\\xa.txt2", "d\\y@.txt2"},
        {"a", "q", "z"},
    };
    std::vector<std::vector<keel::ArchiveIndexEntry>> indexes;
    std::string list;
    for (size_t a = 0; a < contents.size(); ++a) {
        std::vector<keel_test::ArchiveEntrySpec> specs;
        for (const std::string& path : contents[a]) specs.push_back({path, path + " in " + std::to_string(a)});
        keel_test::WrittenArchive w = WriteArchive(specs);
        std::vector<keel::ArchiveIndexEntry> index(specs.size());
        std::memcpy(index.data(), &w.bytes[w.indexOffset], index.size() * 8);
        // Swaps the first and last entry of the third archive, both in the saved file and in the
        // copy kept for the expected table, so the two sides start from the same disorder.
        if (damageOrder && a == 2) {
            std::swap(index[0], index[index.size() - 1]);
            std::memcpy(&w.bytes[w.indexOffset], index.data(), index.size() * 8);
        }
        indexes.push_back(index);
        w.Save(folder.str() + "/" + std::to_string(a) + ".zvpk");
        list += std::to_string(a) + ".zvpk\n";
    }
    folder.Write("list.txt", list);
    std::vector<Record> expected;
    // Works out the expected table one archive at a time, growing through 5, 8, 14 and 17 records.
    // Each round merges into a separate buffer, since the old table is still being read.
    for (size_t a = 0; a < indexes.size(); ++a) {
        std::vector<Record> next(expected.size() + indexes[a].size());
        keel::MergeIndex(expected.data(), static_cast<uint32_t>(expected.size()), indexes[a].data(),
                         static_cast<uint32_t>(indexes[a].size()), static_cast<uint32_t>(a), next.data());
        expected.swap(next);
    }
    keel::ArchiveSetSettings settings = {};
    settings.searchMode = 4;
    std::snprintf(settings.archiveRoot, sizeof settings.archiveRoot, "%s", folder.str().c_str());
    Set* set = new Set();
    ASSERT_TRUE(set->Open((folder.str() + "/list.txt").c_str(), &settings));
    ASSERT_EQ(set->mergedCount(), expected.size());
    // Compares whole records in order, so equal keys must also stand in the same sequence as after
    // merging in turn.
    EXPECT_EQ(std::memcmp(set->merged(), expected.data(), expected.size() * sizeof(Record)), 0);
    set->Release();
}

TEST(ArchiveSetMerge, TheTableIsWhatMergingInTurnGives) {
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "an index out of order" : "indexes in order");
        CheckMergedTable<keel::ArchiveSet, keel::CompactMergedRecord>(damaged);
        CheckMergedTable<keel::WideArchiveSet, keel::WideMergedRecord>(damaged);
    }
}

TEST(ArchiveDiagnostics, LogFileCrcReadsTheWholeFile) {
    keel_test::TempFolder folder;
    // Three times 1,048,576 plus 17 is the 3145745 expected in the log below. The odd tail makes a
    // reader that handles only full blocks of a round size give a different CRC.
    std::string content(3 * 1048576 + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
    folder.Write("f.bin", content);
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                               static_cast<uInt>(content.size())));
    char expected[16];
    std::snprintf(expected, sizeof expected, "crc %08X", crc);
    bool ok = false;
    std::string log = LogOf([&] { ok = keel::LogFileCrc((folder.str() + "/f.bin").c_str(), 1, 2); });
    EXPECT_TRUE(ok);
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("size 3145745"), std::string::npos) << log;
    log = LogOf([&] { ok = keel::LogFileCrc((folder.str() + "/none").c_str(), 1, 2); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(HasAssert(log));
    EXPECT_TRUE(HasError(log));  // the line is written anyway
}

}  // namespace
