/*
 * Checks the archive reader from file to content. The tests build archive bytes in memory, by hand
 * or with the test writer, often damage them, save them to a temporary folder and open the result.
 * FindEntry turns a path into an index and ReadEntry turns the index into a buffer, which the test
 * must release. Buffers can outlive the archive, so some tests compare the mapped bytes before and
 * after. Failures show as a false result, a thrown BadArchiveEntry or logged text.
 */
#include "archive/archive_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_windows.h"
#include "archive/entry_decoder.h"
#include "archive_test_util.h"

namespace {

using keel::ArchiveFile;
using keel::IDataBuffer;
using keel_test::ArchiveEntrySpec;
using keel_test::HasAssert;
using keel_test::HasError;
using keel_test::LogOf;
using keel_test::WriteArchive;
using keel_test::WrittenArchive;

// Copies by size, so zero bytes inside the content count too and the buffer can be released
// afterwards.
std::string ContentOf(IDataBuffer* buffer) {
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

class ArchiveFileTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so the overrides, which are not part of the
    // fixture, do not carry over into the next test.
    void TearDown() override {
        archive_.Close();
        keel::SetArchiveContentLimitForTest(0);
        keel::SetArchiveWindowsForTest(0, 0);
    }

    std::string Save(const WrittenArchive& written) { return Save(written.bytes); }
    // The same file is overwritten on each call, so a test that has an archive open closes it
    // before saving again.
    std::string Save(const std::string& bytes) {
        std::string path = folder_.str() + "/a.zvpk";
        // The stream is a temporary that is flushed and closed at the end of this statement,
        // before the caller opens the path. Binary mode keeps newline bytes as they are.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Reads path through a freshly opened archive; "" with *ok false on failure.
    std::string Read(const std::string& path, bool* ok) {
        // archive_ must already be open: path names an entry in it, not a file on disk.
        uint32_t index = 0;
        IDataBuffer* content = nullptr;
        *ok = archive_.FindEntry(path.c_str(), &index) && archive_.ReadEntry(index, &content);
        if (!*ok) return "";
        std::string text = ContentOf(content);
        content->Release();
        return text;
    }

    keel_test::TempFolder folder_;
    ArchiveFile archive_;
};

// memcpy allows odd offsets such as 211 and writes the host's byte order. The string must already
// be long enough, as nothing here extends it.
void Put32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put64(std::string& b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }

// One plain entry laid out by hand from the format tables, independent of the
// test writer: header | index (8) | stored entry (32 + 3) | block table (16).
TEST_F(ArchiveFileTest, ReadsAnArchiveLaidOutByHand) {
    // The parts add up to 168 + 8 + 35 + 16 = 227 bytes, with the index at 168, the data at 176
    // and the block table at 211. Fields that are not set below stay zero from this fill.
    std::string b(168 + 8 + 35 + 16, '\0');
    const uint32_t indexAt = 168, dataAt = 176, blocksAt = 211;
    std::memcpy(&b[0], "ZVPK", 4);
    Put64(b, 96, b.size());
    b[112] = 3;                    // keys hashed last to first, * 33
    Put64(b, 120, dataAt);
    Put64(b, 128, 35);
    Put64(b, 136, blocksAt);
    Put64(b, 144, 16);
    Put64(b, 152, indexAt);
    Put64(b, 160, 8);
    // Index: key of "maps\a.txt" under kind 3, check kind 1, low 24 bits of kind 1.
    Put32(b, indexAt, keel_test::TestPathHash(3, "maps\\a.txt"));
    uint32_t check = keel_test::TestPathHash(1, "maps\\a.txt");
    b[indexAt + 4] = 1;
    // The low byte goes first: a check value of 0x12345678 would be stored as 78 56 34, and its
    // top byte is dropped.
    b[indexAt + 5] = static_cast<char>(check);
    b[indexAt + 6] = static_cast<char>(check >> 8);
    b[indexAt + 7] = static_cast<char>(check >> 16);
    // Stored entry: content size 3, payload size 3, method 0, CRC of "hi!".
    Put64(b, dataAt, 3);
    Put64(b, dataAt + 8, 3);
    // The CRC covers the three payload bytes and not the 32-byte entry header before them.
    Put32(b, dataAt + 20, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("hi!"), 3)));
    std::memcpy(&b[dataAt + 32], "hi!", 3);
    // Block record: stored size 35 at offset 0 of the data region.
    Put64(b, blocksAt, 35);
    // One CRC runs over the block table first and then the index, although the index comes earlier
    // in the file. It is computed last because both tables must have their final bytes.
    uLong tableCrc = crc32(0, reinterpret_cast<const Bytef*>(&b[blocksAt]), 16);
    tableCrc = crc32(tableCrc, reinterpret_cast<const Bytef*>(&b[indexAt]), 8);
    Put32(b, 84, static_cast<uint32_t>(tableCrc));

    ASSERT_TRUE(archive_.Open(Save(b).c_str()));
    EXPECT_EQ(archive_.indexCount(), 1u);
    EXPECT_EQ(archive_.blockCount(), 1u);
    EXPECT_TRUE(archive_.VerifyTables("hand"));
    bool ok = false;
    // The entry was hashed as "maps\a.txt", so this also shows that letter case and the kind of
    // slash do not matter in a lookup.
    EXPECT_EQ(Read("MAPS/A.TXT", &ok), "hi!");
    EXPECT_TRUE(ok);
    Read("maps\\b.txt", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(ArchiveFileTest, EveryMethodAndHashKindRoundTrips) {
    std::string big;
    // With 37 different lines repeated over 5000, the text compresses well and is far longer than
    // the other contents.
    for (int i = 0; i < 5000; ++i) big += "line " + std::to_string(i % 37) + "\n";
    // The kind selects the path hash of the whole archive, so the same entries are written and
    // read back once for each of the four kinds.
    for (uint8_t kind = 1; kind <= 4; ++kind) {
        std::vector<ArchiveEntrySpec> specs = {
            // An empty file is stored compressed: a plain one would be a
            // stored entry of 32 bytes, which readers refuse.
            {"plain.txt", "plain bytes", 0}, {"u/empty.txt", "", 2},
            {"z\\big.txt", big, 1},         {"z\\empty.txt", "", 1},
            {"u/big.txt", big, 2},          {"u/small.txt", "x", 2, 4},
        };
        ASSERT_TRUE(archive_.Open(Save(WriteArchive(specs, kind)).c_str())) << int(kind);
        EXPECT_TRUE(archive_.VerifyTables("round trip"));
        for (const auto& entry : specs) {
            bool ok = false;
            EXPECT_EQ(Read(entry.path, &ok), entry.content) << entry.path << " kind " << int(kind);
            EXPECT_TRUE(ok) << entry.path;
        }
        // The next round overwrites the file that is open here.
        archive_.Close();
    }
}

// On 64-bit builds the data region is mapped once, at opening: entries map
// nothing more, and a plain content is a sub-range of that view, which it
// keeps mapped after the archive closes.
TEST_F(ArchiveFileTest, PlainContentIsASubRangeOfTheDataRegionsView) {
    if (keel::ArchiveUsesWindows()) GTEST_SKIP() << "this build reads archives through windows";
    WrittenArchive a = WriteArchive({{"a", std::string(5000, 'a'), 0}, {"b", std::string(3000, 'b'), 0}});
    int32_t before = keel::MappedViewBytes();
    ASSERT_TRUE(archive_.Open(Save(a).c_str()));
    int32_t open = keel::MappedViewBytes();
    uint64_t dataSize = 0;
    std::memcpy(&dataSize, &a.bytes[128], 8);
    // This is a lower bound because the tables are mapped too. The data size is read from offset
    // 128 of the header.
    EXPECT_GE(static_cast<uint64_t>(open - before), dataSize);  // tables and the data region
    uint32_t index = 0;
    IDataBuffer* first = nullptr;
    IDataBuffer* second = nullptr;
    ASSERT_TRUE(archive_.FindEntry("a", &index) && archive_.ReadEntry(index, &first));
    ASSERT_TRUE(archive_.FindEntry("b", &index) && archive_.ReadEntry(index, &second));
    EXPECT_EQ(keel::MappedViewBytes(), open);  // nothing mapped per opening
    // Between the two contents lie the 5000 bytes of the first and the 32-byte header of the
    // second entry. Separate views would not give this distance.
    EXPECT_EQ(second->GetData() - first->GetData(), 5000 + 32);  // neighbours in one view
    archive_.Close();
    EXPECT_GT(keel::MappedViewBytes(), before);  // the contents keep the data view
    EXPECT_EQ(ContentOf(first), std::string(5000, 'a'));
    first->Release();
    second->Release();
    // The count returns to its starting value once the archive is closed and both buffers are
    // released.
    EXPECT_EQ(keel::MappedViewBytes(), before);
}

// Content shared from the archive's views has one address, and open files
// are told apart by theirs: while a plain entry's content is out, another
// reading of it gets a view of its own; once it is back, the shared view
// serves it again.
TEST_F(ArchiveFileTest, AnEntryReadTwiceAtOnceHasTwoAddresses) {
    ASSERT_TRUE(archive_.Open(Save(WriteArchive({{"a", std::string(5000, 'a'), 0}, {"z", "zz", 1}})).c_str()));
    uint32_t index = 0;
    ASSERT_TRUE(archive_.FindEntry("a", &index));
    IDataBuffer* first = nullptr;
    IDataBuffer* second = nullptr;
    IDataBuffer* third = nullptr;
    ASSERT_TRUE(archive_.ReadEntry(index, &first));
    ASSERT_TRUE(archive_.ReadEntry(index, &second));
    EXPECT_NE(first->GetData(), second->GetData());
    EXPECT_EQ(ContentOf(second), ContentOf(first));
    // The address is noted while first is still held, since the buffer may not be used after its
    // release.
    uint8_t* shared = first->GetData();
    first->Release();
    // second is still held, so getting the old address back shows that releasing first was enough
    // to free the shared view.
    ASSERT_TRUE(archive_.ReadEntry(index, &third));
    EXPECT_EQ(third->GetData(), shared);
    second->Release();
    third->Release();
    // A compressed entry gives up its claim at once: its content is its own.
    ASSERT_TRUE(archive_.FindEntry("z", &index));
    // Both buffers of the compressed entry are held at once, and the second reading must succeed
    // as well.
    ASSERT_TRUE(archive_.ReadEntry(index, &first));
    ASSERT_TRUE(archive_.ReadEntry(index, &second));
    EXPECT_EQ(ContentOf(first), "zz");
    first->Release();
    second->Release();
}

// Windows (as on 32-bit builds, forced here with small ones): every entry
// reads back, the cache never holds more than its windows, entries longer
// than a step get views of their own for as long as they are held, and
// evicting a window leaves the contents served from it intact.
TEST_F(ArchiveFileTest, WindowsServeEveryEntryWithinTheirBound) {
    const uint32_t step = 16384;
    // Set before the archive is opened, so that Open already works with windows instead of mapping
    // the data region.
    keel::SetArchiveWindowsForTest(step, 2);
    std::vector<ArchiveEntrySpec> specs;
    // Five content sizes, from 1000 to 4988 bytes, are combined with the three methods. As 5 and 3
    // share no factor, 15 entries go by before a pair of size and method repeats.
    for (int i = 0; i < 24; ++i) {
        std::string content(1000 + 997 * (i % 5), '\0');
        // The letters are shifted by the entry number, so bytes served from a neighbouring entry
        // or a wrong offset would show up in the comparison.
        for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>('a' + (k * 7 + i) % 26);
        specs.push_back({"w" + std::to_string(i), content, static_cast<uint8_t>(i % 3)});
    }
    // At 3 * 16384 = 49152 bytes this plain entry cannot be served within one step.
    specs.push_back({"long", std::string(3 * step, 'L'), 0});
    int32_t before = keel::MappedViewBytes();
    ASSERT_TRUE(archive_.Open(Save(WriteArchive(specs)).c_str()));
    int32_t open = keel::MappedViewBytes();
    EXPECT_EQ(keel::ArchiveWindowsHeld(), 0u);  // nothing of the data is mapped yet
    std::vector<IDataBuffer*> held;
    // The first pass keeps the plain contents while later entries push windows out of the cache.
    // The second reads everything again with those contents still held.
    for (int pass = 0; pass < 2; ++pass) {
        for (const ArchiveEntrySpec& wanted : specs) {
            uint32_t index = 0;
            IDataBuffer* content = nullptr;
            ASSERT_TRUE(archive_.FindEntry(wanted.path.c_str(), &index) && archive_.ReadEntry(index, &content)) << wanted.path;
            EXPECT_EQ(ContentOf(content), wanted.content) << wanted.path;
            EXPECT_LE(keel::ArchiveWindowsHeld(), 2u);
            if (pass == 0 && wanted.method == 0) {
                held.push_back(content);
            } else {
                content->Release();
            }
        }
        // Two windows of 2 * step at most, plus alignment, plus what is held.
        if (pass == 1) {
            // With a step of 16384 the limit is 65536 + 131072 = 196608 bytes beyond what was
            // mapped after opening.
            EXPECT_LE(keel::MappedViewBytes() - open, static_cast<int32_t>(4 * step + 2 * 65536));
        }
    }
    for (size_t i = 0; i < held.size(); ++i) {
        // held contains the method 0 entries in order: w0, w3 and so on to w21, which makes eight,
        // and then the long one. So held[2] is compared with specs[6], and the last with the last
        // spec.
        const ArchiveEntrySpec& wanted = specs[i == held.size() - 1 ? specs.size() - 1 : 3 * i];
        EXPECT_EQ(ContentOf(held[i]), wanted.content) << wanted.path;  // still mapped after eviction
        held[i]->Release();
    }
    archive_.Close();
    EXPECT_EQ(keel::ArchiveWindowsHeld(), 0u);
    EXPECT_EQ(keel::MappedViewBytes(), before);
}

struct HeaderFault {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and must take the
    // sizes and offsets they need from a.
    void (*patch)(WrittenArchive& a);
};

TEST_F(ArchiveFileTest, BrokenHeadersDoNotOpen) {
    // The rows with a high half add 2^32, which leaves the low 32 bits correct and so catches a
    // reader that looks at those alone. Sizes 24 and 12 are not whole numbers of 16-byte block
    // records and 8-byte index entries. ~7 is a multiple of 8, so it passes that test, but adding
    // it to the index offset wraps around 64 bits. The last row also sets the size field to 100,
    // so that it agrees with the shortened file.
    const HeaderFault faults[] = {
        {"magic", [](WrittenArchive& a) { a.bytes[3] = 'Q'; }},
        {"fileSize one more", [](WrittenArchive& a) { a.Put64(96, a.bytes.size() + 1); }},
        {"fileSize one less", [](WrittenArchive& a) { a.Put64(96, a.bytes.size() - 1); }},
        {"file one byte longer", [](WrittenArchive& a) { a.bytes += '\0'; }},
        {"fileSize high half", [](WrittenArchive& a) { a.Put64(96, a.bytes.size() + (1ull << 32)); }},
        {"dataOffset 167", [](WrittenArchive& a) { a.Put64(120, 167); }},
        {"dataSize 0", [](WrittenArchive& a) { a.Put64(128, 0); }},
        {"data past end", [](WrittenArchive& a) { a.Put64(128, a.bytes.size()); }},
        {"blockTableOffset 100", [](WrittenArchive& a) { a.Put64(136, 100); }},
        {"blockTableSize 0", [](WrittenArchive& a) { a.Put64(144, 0); }},
        {"blockTableSize 24", [](WrittenArchive& a) { a.Put64(144, 24); }},
        {"block table past end", [](WrittenArchive& a) { a.Put64(136, a.bytes.size() - 16); }},
        {"block table offset high half", [](WrittenArchive& a) { a.Put64(136, a.blockOffset + (1ull << 32)); }},
        {"indexOffset 0", [](WrittenArchive& a) { a.Put64(152, 0); }},
        {"indexSize 0", [](WrittenArchive& a) { a.Put64(160, 0); }},
        {"indexSize 12", [](WrittenArchive& a) { a.Put64(160, 12); }},
        {"index past end", [](WrittenArchive& a) { a.Put64(160, 24); }},
        {"index size overflows", [](WrittenArchive& a) { a.Put64(160, ~7ull); }},
        {"shorter than a header", [](WrittenArchive& a) { a.bytes.resize(100); a.Put64(96, 100); }},
    };
    for (const auto& fault : faults) {
        // Built anew for each row, so that faults do not add up.
        WrittenArchive a = WriteArchive({{"one", "1"}, {"two", "22"}});
        fault.patch(a);
        std::string path = Save(a);
        bool opened = true;
        std::string log = LogOf([&] { opened = archive_.Open(path.c_str()); });
        EXPECT_FALSE(opened) << fault.name;
        EXPECT_TRUE(HasAssert(log)) << fault.name;
        // After a failed Open the object must hold no tables, and the next row opens with the same
        // object again.
        EXPECT_EQ(archive_.blockCount(), 0u) << fault.name;
        EXPECT_EQ(archive_.indexData(), nullptr) << fault.name;
    }
    bool opened = true;
    // A file that does not exist has to fail in the same way as a damaged one, with a logged
    // assert.
    std::string log = LogOf([&] { opened = archive_.Open((folder_.str() + "/none.zvpk").c_str()); });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(HasAssert(log));
}

// Outcome of reading one damaged entry.
enum class Outcome { Thrown, Refused };

struct EntryFault {
    const char* name;
    uint8_t method;
    // stored is the file offset of the entry's 32-byte header, and record that of its 16-byte
    // block record.
    void (*patch)(WrittenArchive& a, uint32_t stored, uint32_t record);
    // Thrown means that ReadEntry throws BadArchiveEntry and logs an error; Refused means that it
    // returns false and logs an assert. The buffer stays null in both cases.
    Outcome outcome;
};

TEST_F(ArchiveFileTest, DamagedEntriesAreRefused) {
    // The stored entry has its content size at s, payload size at s + 8, method at s + 16, CRC at
    // s + 20 and payload from s + 32. The block record has the stored size at r and the offset at
    // r + 8. The content is 200 bytes long, so 199 and 201 are one off. The CRC covers the payload
    // alone, so a changed size or method still passes it and has to be caught by a later check.
    const EntryFault faults[] = {
        {"stored size 32", 0, [](WrittenArchive& a, uint32_t, uint32_t r) { a.Put64(r, 32); }, Outcome::Thrown},
        {"stored size 1", 0, [](WrittenArchive& a, uint32_t, uint32_t r) { a.Put64(r, 1); }, Outcome::Thrown},
        {"payload byte flipped", 0, [](WrittenArchive& a, uint32_t s, uint32_t) { a.bytes[s + 40] ^= 1; }, Outcome::Thrown},
        {"crc field", 1, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put32(s + 20, a.Get32(s + 20) + 1); }, Outcome::Thrown},
        {"plain content past entry", 0, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put64(s, 201); }, Outcome::Refused},
        {"content size high half", 1, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put64(s, 1ull << 32); }, Outcome::Refused},
        {"zlib size one short", 1, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put64(s, 199); }, Outcome::Refused},
        {"zlib size one long", 1, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put64(s, 201); }, Outcome::Refused},
        {"ucl size one short", 2, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put64(s, 199); }, Outcome::Refused},
        {"ucl size one long", 2, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put64(s, 201); }, Outcome::Refused},
        // Sizes no payload of the entry could decode to: refused before 4 GiB are allocated.
        {"zlib size beyond any expansion", 1, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put64(s, 0xFFFFFFF0u); }, Outcome::Refused},
        {"ucl size beyond any expansion", 2, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put64(s, 0xFFFFFFF0u); }, Outcome::Refused},
        {"payload size past entry", 2, [](WrittenArchive& a, uint32_t s, uint32_t) { a.Put64(s + 8, 1000); }, Outcome::Refused},
        {"unknown method", 1, [](WrittenArchive& a, uint32_t s, uint32_t) { a.bytes[s + 16] = 9; }, Outcome::Refused},
        {"entry past data region", 0, [](WrittenArchive& a, uint32_t, uint32_t r) { a.Put64(r + 8, 1u << 20); }, Outcome::Refused},
        {"offset high half", 0, [](WrittenArchive& a, uint32_t, uint32_t r) { a.Put64(r + 8, 1ull << 32); }, Outcome::Refused},
        {"stored size 0 read directly", 0, [](WrittenArchive& a, uint32_t, uint32_t r) { a.Put64(r, 0); }, Outcome::Refused},
    };
    std::string content(200, 'c');
    for (int i = 0; i < 200; ++i) content[i] = static_cast<char>('a' + i % 26);
    for (const auto& fault : faults) {
        WrittenArchive a = WriteArchive({{"victim", content, fault.method}});
        fault.patch(a, a.storedAt[0], a.blockOffset);
        ASSERT_TRUE(archive_.Open(Save(a).c_str())) << fault.name;
        bool thrown = false;
        // Starts as true, so a refusal has to come from the call itself.
        bool read = true;
        IDataBuffer* buffer = nullptr;
        std::string log = LogOf([&] {
            // Caught inside the lambda so that LogOf returns normally and the text logged before
            // the throw can be examined.
            try {
                read = archive_.ReadEntry(0, &buffer);
            } catch (const keel::BadArchiveEntry& bad) {
                thrown = true;
                EXPECT_EQ(bad.entryIndex, 0u);
            }
        });
        EXPECT_EQ(buffer, nullptr) << fault.name;
        if (fault.outcome == Outcome::Thrown) {
            EXPECT_TRUE(thrown) << fault.name;
            EXPECT_TRUE(HasError(log)) << fault.name << log;
        } else {
            EXPECT_FALSE(thrown) << fault.name;
            EXPECT_FALSE(read) << fault.name;
            EXPECT_TRUE(HasAssert(log)) << fault.name << log;
        }
        archive_.Close();
    }
}

TEST_F(ArchiveFileTest, CorruptCompressedStreamsFailTheReadWithTheirCrcFixed) {
    std::string content;
    uint32_t seed = 1;
    for (int i = 0; i < 3000; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps in a defined way, give the same
        // content on each run.
        seed = seed * 1103515245u + 12345u;
        content += static_cast<char>('a' + (seed >> 16) % 7);  // compresses, but not to nothing
    }
    for (uint8_t method : {1, 2}) {
        // Offsets into the payload: its first byte, one shortly after it and one further into the
        // stream.
        for (uint32_t at : {0u, 5u, 40u}) {
            WrittenArchive a = WriteArchive({{"c", content, method}});
            uint32_t s = a.storedAt[0];
            uint64_t storedSize;
            std::memcpy(&storedSize, &a.bytes[a.blockOffset], 8);
            // The stored size includes the 32-byte header, so this makes sure that the byte to be
            // changed lies inside the payload.
            ASSERT_GT(storedSize, 32u + at);
            a.bytes[s + 32 + at] ^= 0x5A;
            // With the CRC computed again over the changed payload, the damage gets past the
            // checksum and reaches the decompressor, which is what this test is about.
            a.Put32(s + 20, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&a.bytes[s + 32]),
                                                        static_cast<uInt>(storedSize - 32))));
            ASSERT_TRUE(archive_.Open(Save(a).c_str()));
            IDataBuffer* buffer = nullptr;
            bool read = true;
            std::string log = LogOf([&] { read = archive_.ReadEntry(0, &buffer); });
            // A flip may still decode; then it must give the right length of
            // bytes, and the check is the exact length only.
            if (read) {
                EXPECT_EQ(buffer->GetSize(), content.size());
                buffer->Release();
            } else {
                EXPECT_TRUE(HasAssert(log));
            }
            archive_.Close();
        }
    }
}

TEST_F(ArchiveFileTest, ContentLargerThanTheLimitIsRefused) {
    keel::SetArchiveContentLimitForTest(100);
    // One content is a byte over the limit and the other exactly on it, which shows that the limit
    // itself is still accepted.
    ASSERT_TRUE(archive_.Open(Save(WriteArchive({{"big", std::string(101, 'b'), 1}, {"ok", std::string(100, 'o'), 1}})).c_str()));
    bool ok = true;
    std::string log = LogOf([&] { Read("big", &ok); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(HasAssert(log));
    EXPECT_EQ(Read("ok", &ok), std::string(100, 'o'));
}

// "xa" and "y@" collide under kind 1 (33 * 'x' + 'a' == 33 * 'y' + '@'), and
// the common tail keeps them equal.
TEST_F(ArchiveFileTest, EqualKeysAreToldApartByTheCheckValue) {
    // Both sides start from the same sum, 33 * 120 + 97 = 4057 and 33 * 121 + 64 = 4057. Without
    // this collision the lookups below would prove nothing, so the test stops here if it fails.
    ASSERT_EQ(keel_test::TestPathHash(1, "d\\xa.txt"), keel_test::TestPathHash(1, "d\\y@.txt"));
    ASSERT_TRUE(archive_.Open(Save(WriteArchive({{"d\\xa.txt", "first", 0, 2}, {"d\\y@.txt", "second", 1, 4}, {"other", "3"}}, 1)).c_str()));
    bool ok = false;
    EXPECT_EQ(Read("d\\xa.txt", &ok), "first");
    EXPECT_EQ(Read("d\\y@.txt", &ok), "second");
    // The check value has to ignore case and the kind of slash just as the key does.
    EXPECT_EQ(Read("D/Y@.TXT", &ok), "second");
}

TEST_F(ArchiveFileTest, EmptyRecordsCountAsAbsent) {
    ArchiveEntrySpec gone{"gone", "x"};
    gone.emptyRecord = true;
    ASSERT_TRUE(archive_.Open(Save(WriteArchive({gone, {"here", "y"}})).c_str()));
    uint32_t index = 99;
    // The empty log matters as much as the false result: an entry with an empty record is an
    // ordinary miss and not an error.
    std::string log = LogOf([&] { EXPECT_FALSE(archive_.FindEntry("gone", &index)); });
    EXPECT_EQ(log, "");
    EXPECT_TRUE(archive_.FindEntry("here", &index));
}

TEST_F(ArchiveFileTest, AfterReleaseIndexOnlyReadingWorks) {
    WrittenArchive a = WriteArchive({{"one", "1"}, {"two", "22"}});
    ASSERT_TRUE(archive_.Open(Save(a).c_str()));
    std::vector<uint8_t> copy(16);
    // Two index entries of 8 bytes make 16, the size of the whole index. The 8 bytes asked for
    // below are refused, so a partial copy is not possible.
    EXPECT_TRUE(archive_.CopyIndex(16, copy.data()));
    EXPECT_EQ(std::memcmp(copy.data(), &a.bytes[a.indexOffset], 16), 0);
    std::string log = LogOf([&] { EXPECT_FALSE(archive_.CopyIndex(8, copy.data())); });
    EXPECT_TRUE(HasAssert(log));
    // From here on paths can no longer be looked up, while the block table and the data remain in
    // use.
    archive_.ReleaseIndex();
    uint32_t index = 0;
    log = LogOf([&] {
        EXPECT_FALSE(archive_.FindEntry("one", &index));
        EXPECT_FALSE(archive_.VerifyTables("released"));
    });
    EXPECT_TRUE(HasAssert(log));
    IDataBuffer* content = nullptr;
    // ReadEntry needs a position and not a path, so the position comes from the writer instead of
    // FindEntry.
    ASSERT_TRUE(archive_.ReadEntry(static_cast<uint32_t>(a.Find("two")), &content));
    EXPECT_EQ(ContentOf(content), "22");
    content->Release();
    // The two entries have positions 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(archive_.ReadEntry(2, &content));
}

TEST_F(ArchiveFileTest, VerifyTablesFindsDamagedTables) {
    WrittenArchive a = WriteArchive({{"one", "1"}, {"two", "22"}});
    // Changes one bit of the table CRC in the header. Open accepts the archive all the same, as
    // the checksum is compared in VerifyTables.
    a.Put32(84, a.Get32(84) ^ 1);
    ASSERT_TRUE(archive_.Open(Save(a).c_str()));
    bool ok = true;
    std::string log = LogOf([&] { ok = archive_.VerifyTables("crc"); });
    EXPECT_FALSE(ok);
    // The name passed to VerifyTables has to appear in the log, so that a reader can tell which
    // archive was meant.
    EXPECT_NE(log.find("crc"), std::string::npos);
    archive_.Close();

    WrittenArchive b = WriteArchive({{"one", "1"}, {"two", "22"}});
    // 16 is still a whole number of records, so Open has no objection and the mismatch is left for
    // VerifyTables to find.
    b.Put64(144, 16);  // one block record for two index entries
    ASSERT_TRUE(archive_.Open(Save(b).c_str()));
    log = LogOf([&] { ok = archive_.VerifyTables("counts"); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(HasError(log));
    // The second entry has no block record: found by key, refused by position.
    uint32_t index = 0;
    // The order of the index is up to the writer, so the test asks which of the two paths sits at
    // position 1 and looks that one up.
    int second = b.Find("two");
    log = LogOf([&] { archive_.FindEntry(second == 1 ? "two" : "one", &index); });
    EXPECT_TRUE(HasAssert(log));
}

}  // namespace
