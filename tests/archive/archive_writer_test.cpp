// The library's archive writer: archives it writes open and read back through
// ArchiveFile, and their bytes are checked field by field against the format's
// tables (offsets, sorted index, every CRC) without the reader's help.
#include "keel/archive/archive_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive_test_util.h"
#include "fault_walk.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using keel::ArchiveFile;
using keel::ArchiveWriter;
using keel::IDataBuffer;
using keel_test::HasAssert;
using keel_test::LogOf;
using keel_test::TestPathHash;

// A path in the spelling handed to the writer, and the exact bytes to store under it. Content may
// be empty.
struct Item {
    std::string path;
    std::string content;
};

// Reads eight bytes in the byte order of the machine. The memcpy allows an offset that is not
// aligned for a 64-bit load. There is no bounds check: at + 8 must not pass the end of b, so
// callers check the size first.
uint64_t Get64(const std::string& b, size_t at) {
    uint64_t v = 0;
    std::memcpy(&v, &b[at], 8);
    return v;
}
// The four-byte counterpart of Get64, with the same demand on the caller.
uint32_t Get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}
// The CRC-32 of size bytes from at, computed by zlib directly so that the writer's own sums are
// compared with an independent one.
uint32_t Crc(const std::string& b, size_t at, size_t size) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.data() + at), static_cast<uInt>(size)));
}

// Repeatable text of exactly size letters from 'a' to 'e'. The fixed seed gives the same text in
// every run, and five letters leave it easy to compress. The first step turns 7 into 3429651764;
// shifted right by 16 that is 52332, which leaves 2 modulo 5, so the text begins with 'c'.
std::string Varied(size_t size) {
    std::string s;
    uint32_t seed = 7;
    while (s.size() < size) {
        seed = seed * 1103515245u + 12345u;
        s += static_cast<char>('a' + (seed >> 16) % 5);
    }
    return s;
}

class ArchiveWriterTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, which leaves the test body at once and may leave the archive
    // open.
    void TearDown() override { archive_.Close(); }

    std::string File() const { return folder_.str() + "/out.zvpk"; }

    // Writes a whole archive with the shared writer, adding items in the order given. It stops at
    // the first step that fails, so after false the writer may still be in the middle of an
    // archive; a caller that wants to use it again has to call Abandon, as the failing-disk test
    // does.
    bool Write(const std::vector<Item>& items, uint8_t method, uint8_t hashKind, uint8_t checkKind) {
        if (!writer_.Create(File().c_str(), hashKind, checkKind)) return false;
        for (const Item& item : items) {
            if (!writer_.AddEntry(item.path.c_str(), item.content.data(),
                                  static_cast<uint32_t>(item.content.size()), method))
                return false;
        }
        return writer_.Finish();
    }

    // The content stored under path, read through the archive; *ok false on failure.
    std::string Read(const std::string& path, bool* ok) {
        uint32_t index = 0;
        IDataBuffer* content = nullptr;
        *ok = archive_.FindEntry(path.c_str(), &index) && archive_.ReadEntry(index, &content);
        if (!*ok) return "";
        // The bytes are copied out before Release gives up the buffer, so the returned text does
        // not depend on it.
        std::string text(reinterpret_cast<const char*>(content->GetData()), content->GetSize());
        content->Release();
        return text;
    }

    // Declared first and so destroyed last, after the writer and the reader that work on files
    // inside it.
    keel_test::TempFolder folder_;
    ArchiveWriter writer_;
    ArchiveFile archive_;
};

// Covers both slash styles, mixed case, an empty and a one-byte content, one of 70000 bytes, and
// two paths whose kind 1 keys collide. The list is built once, so references into it stay valid
// between calls.
const std::vector<Item>& SampleItems() {
    static const std::vector<Item> items = {
        {"maps\\town\\npc.txt", "baker, smith, guard"},
        {"Maps/Town/Greeting.TXT", "Welcome to town."},
        {"empty.txt", ""},
        {"one.bin", "x"},
        {"text\\big.txt", Varied(70000)},
        {"d\\xa.txt", "first of a pair with equal kind 1 keys"},
        {"d\\y@.txt", "second of the pair"},
    };
    return items;
}

TEST_F(ArchiveWriterTest, EveryMethodAndKindRoundTripsThroughTheReader) {
    for (uint8_t method = 0; method <= 2; ++method) {
        for (uint8_t hashKind = 1; hashKind <= 4; ++hashKind) {
            // Gives 2, 3, 4, 1 for hash kinds 1 to 4: each check kind is used once per method and
            // never equals the hash kind.
            uint8_t checkKind = static_cast<uint8_t>(hashKind % 4 + 1);
            SCOPED_TRACE("method " + std::to_string(method) + " kind " + std::to_string(hashKind));
            ASSERT_TRUE(Write(SampleItems(), method, hashKind, checkKind)) << writer_.GetLastError();
            EXPECT_EQ(writer_.GetEntryCount(), SampleItems().size());
            ASSERT_TRUE(archive_.Open(File().c_str()));
            EXPECT_TRUE(archive_.VerifyTables("written"));
            for (const Item& item : SampleItems()) {
                bool ok = false;
                EXPECT_EQ(Read(item.path, &ok), item.content) << item.path;
                EXPECT_TRUE(ok) << item.path;
            }
            // Starts as true so that only the failed lookup can make it false.
            bool ok = true;
            Read("maps\\town\\missing.txt", &ok);
            EXPECT_FALSE(ok);
            // Each round writes to the same path, so the reader has to let go of the file before
            // the next Write.
            archive_.Close();
        }
    }
}

// Every field is checked from the bytes of the file, as the format's tables
// lay them out, not through the reader.
TEST_F(ArchiveWriterTest, TheFileFollowsTheFormatTables) {
    for (uint8_t method = 0; method <= 2; ++method) {
        SCOPED_TRACE(int(method));
        // Hash kind 3 and check kind 2 differ, so a writer that mixed the two up would fail the
        // checks on byte 112 and on the index entries below.
        ASSERT_TRUE(Write(SampleItems(), method, 3, 2)) << writer_.GetLastError();
        std::string b = folder_.Read("out.zvpk");
        // The last header field read below starts at 160 and is eight bytes long, so 168 bytes are
        // needed before any Get64 on the header.
        ASSERT_GE(b.size(), 168u);
        EXPECT_EQ(b.substr(0, 4), "ZVPK");
        EXPECT_EQ(Get64(b, 96), b.size());
        EXPECT_EQ(b[112], 3);
        uint64_t dataAt = Get64(b, 120), dataSize = Get64(b, 128);
        uint64_t blocksAt = Get64(b, 136), blocksSize = Get64(b, 144);
        uint64_t indexAt = Get64(b, 152), indexSize = Get64(b, 160);
        size_t n = SampleItems().size();
        // A block row takes 16 bytes, the stored size and then the offset of the data; an index
        // entry takes 8, the key and then the check. For the seven sample items that is 112 and 56
        // bytes.
        ASSERT_EQ(blocksSize, n * 16);
        ASSERT_EQ(indexSize, n * 8);
        EXPECT_EQ(dataAt, 168u);
        EXPECT_EQ(blocksAt, dataAt + dataSize);
        EXPECT_EQ(indexAt, blocksAt + blocksSize);
        EXPECT_EQ(indexAt + indexSize, b.size());
        // The CRC of the block table is passed as the start value for the index, which gives the
        // same sum as one pass over both tables in that order.
        uint32_t tableCrc = static_cast<uint32_t>(crc32(Crc(b, blocksAt, blocksSize),
                                                        reinterpret_cast<const Bytef*>(&b[indexAt]), static_cast<uInt>(indexSize)));
        EXPECT_EQ(Get32(b, 84), tableCrc);

        // Marks the items already claimed by an index entry. With n entries and n items, each
        // claiming a new one, every item is proved to be stored exactly once.
        std::vector<bool> used(n, false);
        for (size_t i = 0; i < n; ++i) {
            uint32_t key = Get32(b, indexAt + i * 8);
            // Neighbours may be equal, since different paths can share a key; only a falling key
            // is wrong.
            if (i > 0) {
                EXPECT_LE(Get32(b, indexAt + (i - 1) * 8), key) << "index not sorted at " << i;
            }
            EXPECT_EQ(b[indexAt + i * 8 + 4], 2);
            // The low byte of this word is the check kind tested above; the shift drops it and
            // leaves 24 bits of the check hash. Bytes 02 56 34 12 read as 0x12345602 and give
            // 0x123456.
            uint32_t check = Get32(b, indexAt + i * 8 + 4) >> 8;
            // The entry names one of the items, not named before.
            size_t found = n;
            for (size_t k = 0; k < n; ++k) {
                const std::string& p = SampleItems()[k].path;
                // The key alone may fit two items, so the low 24 bits of the check hash have to
                // agree as well.
                if (!used[k] && TestPathHash(3, p) == key && (TestPathHash(2, p) & 0xFFFFFFu) == check) found = k;
            }
            ASSERT_LT(found, n) << "index entry " << i;
            used[found] = true;
            const std::string& content = SampleItems()[found].content;
            // Row i of the block table belongs to entry i of the sorted index, not to the i-th
            // item added; that is why the content is taken from found.
            uint64_t stored = Get64(b, blocksAt + i * 16);
            // Offsets in the block table count from the start of the data area, not of the file.
            uint64_t at = dataAt + Get64(b, blocksAt + i * 16 + 8);
            ASSERT_LE(at + stored, dataAt + dataSize);
            // An entry begins with a 32-byte header, and something follows it even for empty.txt
            // stored plain, whose payload size is 0. In a plain entry the stored size can
            // therefore exceed header plus payload, and equality is asked only of the compressed
            // methods below.
            ASSERT_GT(stored, 32u);
            EXPECT_EQ(Get64(b, at), content.size());
            EXPECT_EQ(static_cast<uint8_t>(b[at + 16]), method);
            // The entry's CRC covers everything stored after its header, not just the payload, and
            // is taken over the bytes as stored rather than the unpacked content.
            EXPECT_EQ(Get32(b, at + 20), Crc(b, at + 32, stored - 32));
            uint64_t payloadSize = Get64(b, at + 8);
            if (method == 0) {
                EXPECT_EQ(payloadSize, content.size());
                EXPECT_EQ(b.substr(at + 32, content.size()), content);
            } else {
                EXPECT_EQ(payloadSize, stored - 32);
            }
        }
    }
}

// With a single entry the data area holds just that one at 168, so its payload size lies at 176
// and its payload begins at 200.
TEST_F(ArchiveWriterTest, ZlibPayloadsAreWhatUncompressReads) {
    std::string content = Varied(5000);
    ASSERT_TRUE(Write({{"z", content}}, 1, 1, 2)) << writer_.GetLastError();
    std::string b = folder_.Read("out.zvpk");
    uint64_t payloadSize = Get64(b, 168 + 8);
    std::string out(content.size(), '\0');
    // Goes in as the room in out and comes back as the number of bytes produced; with less room
    // than the content needs, uncompress would not return Z_OK.
    uLongf produced = static_cast<uLongf>(out.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&out[0]), &produced,
                         reinterpret_cast<const Bytef*>(&b[168 + 32]), static_cast<uLong>(payloadSize)),
              Z_OK);
    EXPECT_EQ(out, content);
    EXPECT_LT(payloadSize, content.size());
}

// Equal keys stay in the order added; a lookup takes the first that matches,
// so both colliding paths are found, each to its own content.
TEST_F(ArchiveWriterTest, EqualKeysKeepTheirOrderAndAreBothFound) {
    // The test means something only while these two paths collide under kind 1, so that is checked
    // first.
    ASSERT_EQ(TestPathHash(1, "d\\xa.txt"), TestPathHash(1, "d\\y@.txt"));
    // The path in the middle keeps the pair apart in the order added. If their entries end up side
    // by side, the sort has put them there.
    ASSERT_TRUE(Write({{"d\\y@.txt", "second"}, {"zzz", "z"}, {"d\\xa.txt", "first"}}, 0, 1, 4));
    ASSERT_TRUE(archive_.Open(File().c_str()));
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(archive_.FindEntry("d\\y@.txt", &a));
    // Another spelling of the stored path: case and slash direction make no difference to a
    // lookup.
    ASSERT_TRUE(archive_.FindEntry("D/XA.TXT", &b));
    EXPECT_EQ(b, a + 1);
    bool ok = false;
    EXPECT_EQ(Read("d\\xa.txt", &ok), "first");
}

TEST_F(ArchiveWriterTest, RefusedEntriesLeaveTheArchiveUsable) {
    ASSERT_TRUE(writer_.Create(File().c_str(), 1, 2));
    ASSERT_TRUE(writer_.AddEntry("\\maps\\a.txt", "a", 1, 0));  // stored without the separator
    struct Refused {
        const char* why;
        std::string path;
        uint8_t method;
    };
    // The first two rows clash with the entry just added, which shows that duplicates are judged
    // by the normalized path and not by its spelling.
    const Refused refused[] = {
        {"the same path", "maps\\a.txt", 0},
        {"the same path spelled otherwise", "MAPS/A.TXT", 1},
        {"empty path", "", 0},
        {"path of 260 bytes", std::string(260, 'p'), 0},
        {"unknown method", "maps\\b.txt", 3},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(writer_.AddEntry(r.path.c_str(), "x", 1, r.method)) << r.why;
        EXPECT_STRNE(writer_.GetLastError(), "") << r.why;
    }
    // The longest path accepted is 259 bytes; the row above with 260 is one too many. Adding it
    // after five refusals also shows that the writer carried on.
    ASSERT_TRUE(writer_.AddEntry(std::string(259, 'p').c_str(), "long", 4, 2));
    ASSERT_TRUE(writer_.Finish()) << writer_.GetLastError();
    EXPECT_EQ(writer_.GetEntryCount(), 2u);
    ASSERT_TRUE(archive_.Open(File().c_str()));
    bool ok = false;
    EXPECT_EQ(Read("maps/a.txt", &ok), "a");
    EXPECT_EQ(Read(std::string(259, 'P'), &ok), "long");
}

// An archive that was not finished is built under a temporary name and
// dropped: nothing appears under its path, and nothing is left beside it.
TEST_F(ArchiveWriterTest, UnfinishedAndEmptyArchivesDoNotOpen) {
    {
        // Leaves scope without Finish, so its destructor has to clean up.
        ArchiveWriter dropped;
        ASSERT_TRUE(dropped.Create(File().c_str(), 1, 2));
        ASSERT_TRUE(dropped.AddEntry("a", "abc", 3, 0));
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "out.zvpk"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / ".out.zvpk.keel-new"));
    // The temporary lies in the same folder as the archive, with a leading dot and its own ending.
    LogOf([&] { EXPECT_FALSE(archive_.Open(File().c_str())); });

    // The failed Finish ends this archive as well, so the calls after it find no archive in
    // progress.
    ASSERT_TRUE(writer_.Create(File().c_str(), 1, 2));
    EXPECT_FALSE(writer_.Finish());  // an archive holds at least one entry
    EXPECT_STRNE(writer_.GetLastError(), "");
    LogOf([&] { EXPECT_FALSE(archive_.Open(File().c_str())); });
    EXPECT_FALSE(writer_.Finish());  // nothing is being written any more
    EXPECT_FALSE(writer_.AddEntry("a", "abc", 3, 0));
}

TEST_F(ArchiveWriterTest, BrokenPreconditionsAreReported) {
    // Each number packs the hash kind in its high byte and the check kind in its low byte: 0x0502
    // is hash kind 5 with check kind 2. The four cases put one kind just outside 1 to 4 and keep
    // the other valid.
    for (int kinds : {0x0002, 0x0502, 0x0100, 0x0105}) {
        uint8_t hashKind = static_cast<uint8_t>(kinds >> 8), checkKind = static_cast<uint8_t>(kinds);
        std::string log = LogOf([&] { EXPECT_FALSE(writer_.Create(File().c_str(), hashKind, checkKind)); });
        EXPECT_TRUE(HasAssert(log)) << kinds;
    }
    ASSERT_TRUE(writer_.Create(File().c_str(), 1, 2));
    // A second Create on a busy writer is refused without harming the archive in progress, which
    // still takes an entry and finishes below.
    std::string log = LogOf([&] { EXPECT_FALSE(writer_.Create(File().c_str(), 1, 2)); });
    EXPECT_TRUE(HasAssert(log));
    log = LogOf([&] { EXPECT_FALSE(writer_.AddEntry("a", nullptr, 3, 0)); });
    EXPECT_TRUE(HasAssert(log));
    EXPECT_TRUE(writer_.AddEntry("a", nullptr, 0, 1));  // no bytes, no pointer needed
    EXPECT_TRUE(writer_.Finish());
    EXPECT_FALSE(writer_.Create((folder_.str() + "/no/such/folder/x.zvpk").c_str(), 1, 2));
}

TEST_F(ArchiveWriterTest, FoldersAreStoredUnderTheirPathsBelowTheFolder) {
    folder_.Write("data/maps/town/readme.txt", "the town");
    folder_.Write("data/maps/empty.txt", "");
    folder_.Write("data/top.txt", "top");
    folder_.Write("data/.hidden", "skipped");
    ASSERT_TRUE(writer_.Create(File().c_str(), 2, 3));
    ASSERT_TRUE(writer_.AddFolder((folder_.str() + "/data").c_str(), "", 1)) << writer_.GetLastError();
    // The prefix keeps these files from clashing with the same ones stored by the call before.
    ASSERT_TRUE(writer_.AddFolder((folder_.str() + "/data/maps").c_str(), "again", 0));
    ASSERT_TRUE(writer_.AddFile((folder_.str() + "/data/top.txt").c_str(), "single\\top.txt", 2));
    EXPECT_FALSE(writer_.AddFile((folder_.str() + "/data/none.txt").c_str(), "none.txt", 0));
    EXPECT_FALSE(writer_.AddFolder((folder_.str() + "/nothing").c_str(), "", 0));
    EXPECT_FALSE(writer_.AddFolder((folder_.str() + "/data").c_str(), "", 0));  // all stored already
    ASSERT_TRUE(writer_.Finish());
    // Three files from data, two again from maps under the prefix, and the single one. The failed
    // calls add nothing.
    EXPECT_EQ(writer_.GetEntryCount(), 6u);
    ASSERT_TRUE(archive_.Open(File().c_str()));
    const Item expected[] = {
        {"maps\\town\\readme.txt", "the town"}, {"maps/empty.txt", ""},        {"top.txt", "top"},
        {"again\\town\\readme.txt", "the town"}, {"again\\empty.txt", ""},     {"single\\top.txt", "top"},
    };
    for (const Item& item : expected) {
        bool ok = false;
        EXPECT_EQ(Read(item.path, &ok), item.content) << item.path;
        EXPECT_TRUE(ok) << item.path;
    }
    bool ok = true;
    Read(".hidden", &ok);
    EXPECT_FALSE(ok);
}

}  // namespace

namespace {

// Writing over an old archive with a failing disk: every write, flush, sync
// and rename of the new one failed in turn. Finish reports the failure and
// the old archive stays byte for byte; nothing is left beside it.
TEST_F(ArchiveWriterTest, AFailedWriteKeepsTheOldArchive) {
    std::vector<Item> old = {{"maps/old.txt", Varied(5000)}, {"b", "bee"}};
    ASSERT_TRUE(Write(old, 1, 1, 2));
    const std::string before = folder_.Read("out.zvpk");
    std::vector<Item> next = {{"maps/new.txt", Varied(200000)}, {"c", "sea"}, {"d", Varied(70000)}};
    // The callbacks put the old archive back, write the new one and judge the result. An n above 0
    // numbers the operation that was made to fail; otherwise the write has to succeed and change
    // the file.
    keel_test::ForEachFault([&] { folder_.Write("out.zvpk", before); },
        [&] {
            bool ok = false;
            LogOf([&] { ok = Write(next, 1, 1, 2); });
            // Write may have stopped halfway, and Create refuses a busy writer, so without this
            // the next round could not start. The error text is read afterwards and has to survive
            // the call.
            if (!ok) writer_.Abandon();
            return ok;
        },
        [&](int32_t n, bool ok) {
            std::string now = folder_.Read("out.zvpk");
            if (n > 0) {
                EXPECT_FALSE(ok) << n;
                EXPECT_TRUE(now == before) << "operation " << n;
                EXPECT_NE(std::string(writer_.GetLastError()), "") << n;
            } else {
                EXPECT_TRUE(now != before);
            }
            EXPECT_EQ(keel_test::LeftTemporaries(folder_.path()), 0) << n;
        });
}

#ifndef _WIN32
// A writer killed at any of its file operations leaves the old archive,
// which still opens and reads; the next writer replaces it.
TEST_F(ArchiveWriterTest, AKilledWriterKeepsTheOldArchive) {
    std::vector<Item> old = {{"maps/old.txt", Varied(5000)}, {"b", "bee"}};
    ASSERT_TRUE(Write(old, 1, 1, 2));
    const std::string before = folder_.Read("out.zvpk");
    std::vector<Item> next = {{"maps/new.txt", Varied(200000)}, {"c", "sea"}};
    // Uses a writer of its own, so the fixture's stays free for the last Write of the test.
    auto write = [&] {
        ArchiveWriter w;
        bool ok = w.Create(File().c_str(), 1, 2);
        for (const Item& item : next)
            ok = ok && w.AddEntry(item.path.c_str(), item.content.data(), static_cast<uint32_t>(item.content.size()), 1);
        return ok && w.Finish();
    };
    // Run 0 is not killed; it leaves the number of file operations in count.txt, which sets the
    // range of the loop below.
    auto runKilledAt = [&](int32_t n) {
        return keel_test::RunKilledAt(n, write, n == 0 ? folder_.str() + "/count.txt" : std::string());
    };
    ASSERT_EQ(runKilledAt(0), 0);
    int32_t total = std::stoi(folder_.Read("count.txt"));
    ASSERT_GT(total, 3);
    for (int32_t n = 1; n <= total; ++n) {
        // The counting run has replaced the old archive, so it is put back before each kill.
        folder_.Write("out.zvpk", before);
        ASSERT_EQ(runKilledAt(n), 77) << n;
        EXPECT_TRUE(folder_.Read("out.zvpk") == before) << "killed at " << n;
    }
    ASSERT_TRUE(archive_.Open(File().c_str()));
    bool ok = false;
    EXPECT_EQ(Read("maps/old.txt", &ok), old[0].content);
    archive_.Close();
    ASSERT_TRUE(Write(next, 1, 1, 2));  // the temporary a kill left is taken over
    EXPECT_EQ(keel_test::LeftTemporaries(folder_.path()), 0);
}
#endif

// Two writers of one archive: the second is refused at once, the first
// finishes.
TEST_F(ArchiveWriterTest, ASecondWriterOfOneArchiveIsRefused) {
    ASSERT_TRUE(writer_.Create(File().c_str(), 1, 2));
    ASSERT_TRUE(writer_.AddEntry("a", "abc", 3, 0));
    // Both writers live in one process here, yet the second gets the same refusal as one in
    // another process would.
    ArchiveWriter second;
    EXPECT_FALSE(second.Create(File().c_str(), 1, 2));
    EXPECT_NE(std::string(second.GetLastError()).find("is being written by another process"),
              std::string::npos)
        << second.GetLastError();
    ASSERT_TRUE(writer_.Finish());
    ASSERT_TRUE(archive_.Open(File().c_str()));
}

}  // namespace
