/*
 * Packs small source trees with the builder, opens the results through a settings list and checks
 * what PackageList returns: whole entries, random pieces and single blocks, from intact and from
 * deliberately damaged packages. A test writes files under src, builds, writes list.ini, then
 * looks a name up to get a handle that carries position, size and cache slot through the reads.
 * The list and the entry cache are shared static state, so the list is closed after each test, and
 * code that inspects slots holds the cache lock meanwhile.
 */
#include "package/package_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "keel/hash/name_hash.h"
#include "package/entry_cache.h"
#include "package/package_list.h"
#include "package_fixture.h"

namespace {

using keel::PackageList;
using keel::PackEntryHandle;
namespace cache = keel::entry_cache;

class PackageReaderTest : public keel_test::PackageFixture {
protected:
    // Closes the list before the base class releases the set and resets the file system it was
    // opened through.
    void TearDown() override {
        PackageList::CloseAll();
        PackageFixture::TearDown();
    }

    // A settings file list.ini with one [Packages] section of lines.
    bool OpenList(const std::string& lines) {
        folder.Write("list.ini", "[Packages]\n" + lines);
        return PackageList::OpenFromSettings("list.ini", "Packages");
    }

    PackEntryHandle Find(const char* name) {
        PackEntryHandle handle;
        // A failed lookup is reported but does not stop the test, so the handle is cleared first
        // and the caller does not go on with uninitialised fields.
        keel::ClearEntryHandle(&handle);
        EXPECT_TRUE(PackageList::FindFileByName(name, &handle)) << name;
        return handle;
    }

    // The whole file read through a fresh handle in pieces of random length.
    std::string ReadInPieces(const char* name, uint32_t seed) {
        PackEntryHandle handle = Find(name);
        std::mt19937 rng(seed);
        std::string out;
        std::vector<char> piece(70000);
        for (;;) {
            // Lengths run from 1 to 70000. Zero is kept out because a read of nothing returns 0,
            // which ends the loop just as the end of the file or a damaged entry does.
            uint32_t want = 1 + rng() % static_cast<uint32_t>(piece.size());
            uint32_t n = PackageList::ReadEntryData(&handle, piece.data(), want);
            if (n == 0) break;
            out.append(piece.data(), n);
        }
        return out;
    }

    std::string Take(const char* name) {
        PackEntryHandle handle = Find(name);
        // The returned buffer belongs to the caller and is released with free. Its length is
        // handle.size, and the marker text keeps a failed read apart from an empty file.
        uint8_t* data = PackageList::TakeEntryData(&handle);
        if (data == nullptr) return "<null>";
        std::string out(reinterpret_cast<char*>(data), handle.size);
        free(data);
        return out;
    }

    // The storage of name in the package the set opens on demand.
    uint32_t FlagsOf(const char* package, const char* name) {
        // Opens package only while slot 0 has no entries; later calls in the same test look in
        // what is already open.
        if (set->GetEntryCount(0) == 0) {
            EXPECT_EQ(set->Open(package, 1, 1), 0);
        }
        keel::PackFileInfo info;
        EXPECT_TRUE(set->FindFileByName(name, &info)) << name;
        return info.flags;
    }

    // Copies in host byte order, which matches the package layout on little-endian machines;
    // memcpy also allows offsets that are not aligned.
    static uint32_t U32At(const std::string& bytes, size_t at) {
        uint32_t v = 0;
        memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    static void PutU32(std::string& bytes, size_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
    // The file offset of the index entry of name in package bytes.
    static size_t IndexEntryAt(const std::string& bytes, const char* name) {
        // Index records are 16 bytes: hash at 0, offset at 4, size at 8, stored length with flags
        // at 12. Tests add these to the result to patch a field.
        uint32_t hash = keel::HashFileName(name);
        uint32_t count = U32At(bytes, 4);
        uint32_t index = U32At(bytes, 8);
        for (uint32_t i = 0; i < count; ++i)
            if (U32At(bytes, index + 16 * i) == hash) return index + 16 * i;
        ADD_FAILURE() << name << " not in the index";
        return 0;
    }
};

// Five frames totalling 85045 bytes. With 16 colours the sprite has 80 bytes of header and palette
// and a 40-byte frame table, so frame k is block k + 2 of seven.
const std::vector<uint32_t> kFrames = {3000, 40, 70000, 5, 12000};

TEST_F(PackageReaderTest, EveryStorageKindReadsBackInPiecesAndWhole) {
    struct Row {
        const char* name;
        std::string content;
        uint32_t flags;
    };
    const std::vector<Row> rows = {
        {"\\plain.bin", keel_test::RandomBytes(700, 1), 0},
        {"\\maps\\text.txt", keel_test::TextBytes(30000), keel::PACK_FLAG_UCL},
        {"\\big.bin", keel_test::TextBytes(0x200001), keel::PACK_FLAG_BLOCKS},
        {"\\hero.spr", keel_test::SpriteBytes(16, kFrames), keel::PACK_FLAG_BLOCKS},
    };
    for (const Row& row : rows) {
        std::string relative = std::string("src") + row.name;
        for (char& c : relative)
            if (c == '\\') c = '/';
        folder.Write(relative, row.content);
    }
    BuildPackage("a.pak", 1000);
    ASSERT_TRUE(OpenList("0=a.pak\n"));
    ASSERT_EQ(PackageList::Count(), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FlagsOf("a.pak", row.name), row.flags);
        EXPECT_EQ(ReadInPieces(row.name, 7), row.content);
        EXPECT_EQ(ReadInPieces(row.name, 8), row.content);  // now from the cache
        EXPECT_EQ(Take(row.name), row.content);
    }
    // Case and separators do not matter.
    EXPECT_EQ(ReadInPieces("MAPS/Text.TXT", 9), rows[1].content);
    // Paths whose package name (with its leading '\\') does not fit are not
    // found, and nothing is written past the name's buffer.
    for (size_t length : {258u, 259u, 300u}) {
        // 258 characters become 259 with the backslash and 260 with the terminator; the other
        // lengths go beyond that.
        PackEntryHandle handle;
        keel::ClearEntryHandle(&handle);
        EXPECT_FALSE(PackageList::FindFileByName(std::string(length, 'n').c_str(), &handle)) << length;
    }
}

TEST_F(PackageReaderTest, ListStopsAtAGapAndSkipsWhatIsNoPackage) {
    std::filesystem::create_directories(folder.path() / "packs");
    folder.Write("src/shared.txt", "first");
    folder.Write("src/one.txt", "one");
    BuildPackage("packs/first.pak");
    // src keeps its earlier files, so second.pak holds shared.txt again with other text, and
    // third.pak holds four names.
    folder.Write("src/shared.txt", "second");
    folder.Write("src/two.txt", "two");
    BuildPackage("packs/second.pak");
    folder.Write("src/three.txt", "three");
    BuildPackage("packs/third.pak");
    folder.Write("packs/text.pak", "this is not a package at all, just words");
    std::string empty(32, '\0');
    memcpy(&empty[0], "PACK", 4);
    // The entry count stays zero while index and data offsets both point just past the header, and
    // sixteen more bytes follow, so both offsets lie inside the file.
    PutU32(empty, 8, 32);
    PutU32(empty, 12, 32);
    folder.Write("packs/empty.pak", empty + std::string(16, '\0'));

    // Numbers 0 to 2 are present but unusable and are passed over; the absent 5 ends the list, so
    // third.pak at 6 is not opened.
    ASSERT_TRUE(OpenList("folder=packs\n0=missing.pak\n1=text.pak\n2=empty.pak\n3=first.pak\n"
                         "4=second.pak\n6=third.pak\n"));
    ASSERT_EQ(PackageList::Count(), 2);
    PackEntryHandle shared = Find("shared.txt");
    EXPECT_EQ(shared.packageNumber, 0);  // the skipped packages left no gap
    EXPECT_EQ(ReadInPieces("shared.txt", 1), "first");
    EXPECT_EQ(ReadInPieces("two.txt", 1), "two");
    PackEntryHandle handle;
    EXPECT_FALSE(PackageList::FindFileByName("three.txt", &handle));
    EXPECT_FALSE(PackageList::FindFile(0, &handle));
    EXPECT_FALSE(PackageList::FindFileByName("", &handle));

    // Without the folder key the names are below the primary root; a second
    // opening replaces the list.
    ASSERT_TRUE(OpenList("0=packs/third.pak\n"));
    EXPECT_EQ(PackageList::Count(), 1);
    EXPECT_EQ(ReadInPieces("three.txt", 1), "three");
    // A failed opening does not leave the previous list in place, hence the count of 0.
    EXPECT_FALSE(PackageList::OpenFromSettings("no-such.ini", "Packages"));
    EXPECT_EQ(PackageList::Count(), 0);
}

TEST_F(PackageReaderTest, TheEleventhEntryEvictsTheOldestSlot) {
    for (int i = 0; i < 12; ++i) folder.Write("src/f" + std::to_string(i) + ".txt", keel_test::TextBytes(100 + i));
    BuildPackage("a.pak");
    ASSERT_TRUE(OpenList("0=a.pak\n"));
    char byte;
    auto readOne = [&](int i) {
        PackEntryHandle h = Find(("f" + std::to_string(i) + ".txt").c_str());
        EXPECT_EQ(PackageList::ReadEntryData(&h, &byte, 1), 1u);
    };
    // Looked up without touching the ages.
    auto cached = [&](int i) {
        uint32_t hash = keel::HashFileName(("\\f" + std::to_string(i) + ".txt").c_str());
        // Slots are shared state, so the scan holds the cache lock; it is released when the lambda
        // returns, before the next read.
        keel::os::ScopedLock hold(cache::Lock());
        for (int32_t k = 0; k < cache::SlotCount(); ++k)
            if (cache::Slot(k).hash == hash) return true;
        return false;
    };
    // Entries 0 to 9 fill the ten slots. Reading 10 pushes out 0, and reading 0 again pushes out
    // 1, the oldest by then, while 10 stays.
    for (int i = 0; i < 10; ++i) readOne(i);
    EXPECT_EQ(cache::SlotCount(), 10);
    readOne(10);
    EXPECT_EQ(cache::SlotCount(), 10);
    EXPECT_FALSE(cached(0));
    EXPECT_TRUE(cached(1));
    readOne(0);  // decoded again, in place of the next oldest
    EXPECT_TRUE(cached(0));
    EXPECT_FALSE(cached(1));
    EXPECT_TRUE(cached(10));
}

// Reads that can return nothing leave the cache alone: with all ten slots
// holding other entries, they neither load their entry nor evict one.
TEST_F(PackageReaderTest, ReadsOfNothingOrAtTheEndLeaveTheCacheAlone) {
    for (int i = 0; i < 10; ++i) folder.Write("src/f" + std::to_string(i) + ".txt", keel_test::TextBytes(100 + i));
    folder.Write("src/last.txt", keel_test::TextBytes(5000));
    folder.Write("src/hero.spr", keel_test::SpriteBytes(16, kFrames));
    BuildPackage("a.pak", 1000);
    ASSERT_TRUE(OpenList("0=a.pak\n"));
    char byte;
    for (int i = 0; i < 10; ++i) {
        PackEntryHandle h = Find(("f" + std::to_string(i) + ".txt").c_str());
        ASSERT_EQ(PackageList::ReadEntryData(&h, &byte, 1), 1u);
    }
    // Takes a snapshot of the hashes in slot order. Replacing an entry changes it, which is how
    // the test notices an eviction.
    auto slots = [] {
        keel::os::ScopedLock hold(cache::Lock());
        std::vector<uint32_t> hashes;
        for (int32_t k = 0; k < cache::SlotCount(); ++k) hashes.push_back(cache::Slot(k).hash);
        return hashes;
    };
    const std::vector<uint32_t> before = slots();
    ASSERT_EQ(before.size(), 10u);

    struct Case {
        const char* name;
        int32_t position;  // -1: the file's size
        uint32_t count;
        int32_t positionAfter;  // -1: the file's size
    };
    const Case cases[] = {
        {"last.txt", -1, 100, -1},     // at the end
        {"last.txt", 9000, 100, -1},   // past the end: the position comes back to the end
        {"last.txt", 10, 0, 10},       // nothing asked for, in the middle
        {"last.txt", 0, 0, 0},         // nothing asked for, at the start
        {"hero.spr", -1, 100, -1},     // a block-stored entry at its end
        {"hero.spr", 500, 0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.position));
        PackEntryHandle h = Find(c.name);
        h.position = c.position < 0 ? static_cast<int32_t>(h.size) : c.position;
        EXPECT_EQ(PackageList::ReadEntryData(&h, &byte, c.count), 0u);
        EXPECT_EQ(h.position, c.positionAfter < 0 ? static_cast<int32_t>(h.size) : c.positionAfter);
        EXPECT_EQ(slots(), before);
    }
    // A read that does return bytes still loads the entry in place of the oldest.
    PackEntryHandle h = Find("last.txt");
    EXPECT_EQ(PackageList::ReadEntryData(&h, &byte, 1), 1u);
    std::vector<uint32_t> after = slots();
    EXPECT_NE(after, before);
    EXPECT_EQ(std::count(after.begin(), after.end(), keel::HashFileName("\\last.txt")), 1);
}

TEST_F(PackageReaderTest, BlocksAreDecodedOnlyWhereReadsReach) {
    const std::string sprite = keel_test::SpriteBytes(16, kFrames);
    folder.Write("src/hero.spr", sprite);
    BuildPackage("a.pak", 1000);
    ASSERT_TRUE(OpenList("0=a.pak\n"));
    PackEntryHandle h = Find("hero.spr");
    // Frame 2 (block 4) starts after header, palette, table, frames 0 and 1.
    const uint32_t frame2 = 32 + 48 + 8 * 5 + 3000 + 40;
    // 80 bytes of header and palette, 40 of frame table and 3040 of frames put frame 2 at 3160.
    // Reading 500 bytes from 3260 stays inside its 70000 bytes.
    h.position = static_cast<int32_t>(frame2 + 100);
    std::string piece(500, '\0');
    ASSERT_EQ(PackageList::ReadEntryData(&h, &piece[0], 500), 500u);
    EXPECT_EQ(piece, sprite.substr(frame2 + 100, 500));
    {
        keel::os::ScopedLock hold(cache::Lock());
        const keel::EntryCacheSlot& slot = cache::Slot(h.cacheSlot);
        ASSERT_EQ(slot.blockCount, 7);
        // A descriptor's storedAndFlags is zero once its block is decoded, so just block 4 may
        // show that after a read within its frame.
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(slot.blockTable[k].storedAndFlags == 0, k == 4) << "block " << k;
    }
    // A read across the end returns what is left; at the end nothing.
    h.position = static_cast<int32_t>(sprite.size() - 3);
    EXPECT_EQ(PackageList::ReadEntryData(&h, &piece[0], 500), 3u);
    EXPECT_EQ(piece.substr(0, 3), sprite.substr(sprite.size() - 3));
    EXPECT_EQ(PackageList::ReadEntryData(&h, &piece[0], 500), 0u);
    EXPECT_EQ(h.position, static_cast<int32_t>(sprite.size()));

    EXPECT_EQ(ReadInPieces("hero.spr", 3), sprite);
    // Reading to the end has decoded the remaining blocks, and the slot then no longer has a block
    // table. h still names the right slot because the second handle read the same cached entry.
    keel::os::ScopedLock hold(cache::Lock());
    const keel::EntryCacheSlot& slot = cache::Slot(h.cacheSlot);
    EXPECT_EQ(slot.blockCount, 0);
    EXPECT_EQ(slot.blockTable, nullptr);
}

TEST_F(PackageReaderTest, SingleBlocksAreReadWithoutTheCache) {
    const std::string sprite = keel_test::SpriteBytes(16, kFrames);
    folder.Write("src/hero.spr", sprite);
    folder.Write("src/plain.txt", keel_test::TextBytes(5000));
    BuildPackage("a.pak", 1000);
    ASSERT_TRUE(OpenList("0=a.pak\n"));
    PackEntryHandle h = Find("hero.spr");
    EXPECT_EQ(PackageList::IsBlockStored(&h), 1);
    ASSERT_EQ(PackageList::GetBlockCount(&h), 7);
    uint32_t at = 32 + 48 + 40;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(PackageList::GetBlockSize(&h, k + 2), kFrames[k]);
        // A null pointer makes ReadBlock allocate, and the caller frees the result. A non-null
        // pointer, as with own below, is filled in place.
        void* frame = nullptr;
        ASSERT_EQ(PackageList::ReadBlock(&h, k + 2, &frame), kFrames[k]);
        EXPECT_EQ(std::string(static_cast<char*>(frame), kFrames[k]), sprite.substr(at, kFrames[k]));
        free(frame);
        at += kFrames[k];
    }
    std::vector<char> own(80);  // header and 3 x 16 colours
    void* ownPointer = own.data();
    EXPECT_EQ(PackageList::ReadBlock(&h, 0, &ownPointer), 80u);
    EXPECT_EQ(std::string(own.data(), 80), sprite.substr(0, 80));
    void* none = nullptr;
    // Seven blocks are numbered 0 to 6, so 7 is the first bad number: it gives size 0 and leaves
    // the pointer null.
    EXPECT_EQ(PackageList::ReadBlock(&h, 7, &none), 0u);
    EXPECT_EQ(PackageList::GetBlockSize(&h, 7), 0u);
    EXPECT_EQ(none, nullptr);
    // None of the block reads above took a cache slot.
    EXPECT_EQ(cache::SlotCount(), 0);

    PackEntryHandle plain = Find("plain.txt");
    EXPECT_EQ(PackageList::IsBlockStored(&plain), 0);
    EXPECT_EQ(PackageList::GetBlockCount(&plain), 0);
    EXPECT_EQ(PackageList::ReadBlock(&plain, 0, &none), 0u);
}

TEST_F(PackageReaderTest, DamagedEntriesReadNothingAndOthersKeepWorking) {
    const std::string text = keel_test::TextBytes(5000);
    const std::string sprite = keel_test::SpriteBytes(16, kFrames);
    folder.Write("src/a.txt", text);
    folder.Write("src/hero.spr", sprite);
    folder.Write("src/c.txt", "intact");
    BuildPackage("good.pak", 1000);
    // src still holds a.txt and hero.spr, so other.pak carries intact copies of both. A damaged
    // entry in bad.pak must still read as nothing and not fall through to them.
    folder.Write("src/other.txt", "other package");
    BuildPackage("other.pak");
    const std::string good = folder.Read("good.pak");
    // a and s are the file offsets of two index records; spr is where the sprite's data begins in
    // the file, and table is where its 12-byte descriptors begin.
    const size_t a = IndexEntryAt(good, "\\a.txt");
    const size_t s = IndexEntryAt(good, "\\hero.spr");
    const uint32_t spr = U32At(good, s + 4);
    const uint32_t table = spr + U32At(good, spr + 4);  // descriptors of the sprite
    // opens tells whether the package still passes the checks made on opening; unreadable names
    // the entry that then yields nothing, and is null when the package is refused.
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        bool opens;
        const char* unreadable;
    };
    // Two rows aim at 32-bit overflow: 0x10000001 records of 16 bytes wrap to 16, and 0x15555556
    // descriptors of 12 bytes wrap to 8, so the wrapped products look small enough to fit. Setting
    // the block count to 6 leaves out the last frame's 12000 bytes. Rows that edit the index
    // record of a.txt leave the header's CRC as it was, and the package is still expected to open.
    const std::vector<Row> rows = {
        {"truncated header", [](std::string& b) { b.resize(20); }, false, nullptr},
        {"truncated index", [](std::string& b) { b.resize(b.size() - 8); }, false, nullptr},
        {"zero count", [](std::string& b) { PutU32(b, 4, 0); }, false, nullptr},
        {"count wraps the index size", [](std::string& b) { PutU32(b, 4, 0x10000001u); }, false, nullptr},
        {"index past the end", [](std::string& b) { PutU32(b, 8, static_cast<uint32_t>(b.size())); }, false, nullptr},
        {"data offset below the header", [](std::string& b) { PutU32(b, 12, 8); }, false, nullptr},
        {"entry past the end", [&](std::string& b) { PutU32(b, a + 4, 0xFFFFFF00u); }, true, "a.txt"},
        {"stored past the end", [&](std::string& b) { PutU32(b, a + 12, 0x20000000u | 0x07FFFFF0u); }, true, "a.txt"},
        {"UCL decodes short", [&](std::string& b) { PutU32(b, a + 8, 5001); }, true, "a.txt"},
        {"UCL decodes long", [&](std::string& b) { PutU32(b, a + 8, 4999); }, true, "a.txt"},
        {"UCL stream cut", [&](std::string& b) { PutU32(b, a + 12, U32At(b, a + 12) - 40); }, true, "a.txt"},
        {"UCL stream damaged", [&](std::string& b) { for (int i = 20; i < 60; ++i) b[U32At(b, a + 4) + i] ^= 0x5A; }, true, "a.txt"},
        {"huge UCL size", [&](std::string& b) { PutU32(b, a + 8, 0xFFFFFFF0u); }, true, "a.txt"},
        {"unknown flag", [&](std::string& b) { PutU32(b, a + 12, U32At(b, a + 12) | 0x40000000u); }, true, "a.txt"},
        {"zero block count", [&](std::string& b) { PutU32(b, spr, 0); }, true, "hero.spr"},
        {"block count beyond the entry", [&](std::string& b) { PutU32(b, spr, 0x15555556u); }, true, "hero.spr"},
        {"table past stored", [&](std::string& b) { PutU32(b, spr + 4, 0x7FFFFFF); }, true, "hero.spr"},
        {"block sizes do not add up", [&](std::string& b) { PutU32(b, spr, 6); }, true, "hero.spr"},
        {"block overlaps the table", [&](std::string& b) { PutU32(b, table + 12 * 6, U32At(b, spr + 4) - 2); }, true, "hero.spr"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string bytes = good;
        row.damage(bytes);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the list is opened.
        std::ofstream(Path("bad.pak"), std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_TRUE(OpenList("0=bad.pak\n1=other.pak\n"));
        EXPECT_EQ(ReadInPieces("other.txt", 1), "other package");
        if (!row.opens) {
            EXPECT_EQ(PackageList::Count(), 1);
            continue;
        }
        ASSERT_EQ(PackageList::Count(), 2);
        // Taken after other.txt has been read, so a rise would come from a failed read that kept
        // its slot.
        int32_t slotsBefore = cache::SlotCount();
        EXPECT_EQ(ReadInPieces(row.unreadable, 1), "");
        EXPECT_EQ(Take(row.unreadable), "<null>");
        EXPECT_EQ(cache::SlotCount(), slotsBefore);
        EXPECT_EQ(ReadInPieces("c.txt", 1), "intact");
    }
}

TEST_F(PackageReaderTest, DamagedBlockTablesFailSingleBlockReads) {
    const std::string sprite = keel_test::SpriteBytes(16, kFrames);
    folder.Write("src/hero.spr", sprite);
    BuildPackage("good.pak", 1000);
    std::string bytes = folder.Read("good.pak");
    const uint32_t spr = U32At(bytes, IndexEntryAt(bytes, "\\hero.spr") + 4);
    const uint32_t table = spr + U32At(bytes, spr + 4);
    // Offsets 4 and 8 in a 12-byte descriptor are the size and the stored length with flags.
    // Taking 3 from the latter shortens the data of block 4 and leaves its flags alone.
    PutU32(bytes, table + 12 * 2 + 4, 0x7FFFFFF0u);   // frame 0 claims a huge plain length
    PutU32(bytes, table + 12 * 4 + 8, U32At(bytes, table + 12 * 4 + 8) - 3);  // frame 2 cut short
    std::ofstream(Path("bad.pak"), std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_TRUE(OpenList("0=bad.pak\n"));
    PackEntryHandle h = Find("hero.spr");
    void* none = nullptr;
    EXPECT_EQ(PackageList::GetBlockSize(&h, 2), 0u);
    EXPECT_EQ(PackageList::ReadBlock(&h, 2, &none), 0u);
    EXPECT_EQ(PackageList::ReadBlock(&h, 4, &none), 0u);
    EXPECT_EQ(none, nullptr);
    // The bad descriptors 2 and 4 must not spoil block 3, which is frame 1 with its 40 bytes.
    ASSERT_EQ(PackageList::ReadBlock(&h, 3, &none), kFrames[1]);  // intact frames still read
    free(none);
}

}  // namespace
