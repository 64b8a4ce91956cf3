// Reads packages the builder wrote with a reader of its own, written from the
// byte layout alone: header, sorted index and its CRC, plain, UCL and block
// entries. Nothing here calls the library's reading code.
#include <gtest/gtest.h>
#include <ucl/ucl.h>
#include <zlib.h>

#include <map>
#include <vector>

#include "keel/hash/name_hash.h"
#include "package_fixture.h"

namespace {

using keel_test::PackageFixture;

// Assembles a little-endian number byte by byte, so the result does not depend on the host. The
// expectation records a short buffer but does not stop the test, so the second check returns 0
// instead of reading past the end.
uint32_t U32(const std::string& b, size_t at) {
    EXPECT_LE(at + 4, b.size());
    if (at + 4 > b.size()) return 0;
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::string Unucl(const std::string& b, size_t at, uint32_t stored, uint32_t size) {
    std::vector<unsigned char> in(b.begin() + static_cast<long>(at),
                                  b.begin() + static_cast<long>(at + stored));
    // Sixteen zero bytes follow the compressed data in the copy, while the decompressor is still
    // told stored as its input length, so they do not count as input.
    in.resize(in.size() + 16, 0);
    std::string out(size, '\0');
    ucl_uint n = size;
    int rc = ucl_nrv2b_decompress_safe_8(in.data(), stored, reinterpret_cast<unsigned char*>(&out[0]),
                                         &n, nullptr);
    EXPECT_EQ(rc, UCL_E_OK);
    EXPECT_EQ(n, size);
    return out;
}

struct Entry {
    uint32_t offset, size, stored, flags;
    std::vector<uint32_t> blockFlags;  // per block, for block-stored entries
    std::string content;
};

// Decodes one entry straight from the bytes.
Entry DecodeEntry(const std::string& b, uint32_t offset, uint32_t size, uint32_t storedAndFlags) {
    // The last word packs two values: the low 27 bits are the stored length and the top five the
    // flags. 0x20001234 gives stored 0x1234 and flags 0x20000000.
    Entry e{offset, size, storedAndFlags & 0x07FFFFFF, storedAndFlags & 0xF8000000, {}, {}};
    if (e.flags == 0) {
        EXPECT_EQ(e.stored, size);
        e.content = b.substr(offset, size);
    } else if (e.flags == 0x20000000) {
        EXPECT_LT(e.stored, size);
        e.content = Unucl(b, offset, e.stored, size);
    } else {
        EXPECT_EQ(e.flags, 0x10000000u);
        uint32_t n = U32(b, offset);
        uint32_t table = U32(b, offset + 4);
        // The descriptor table closes the entry, with 12 bytes per block: offset, size, and stored
        // length with flags. Two blocks therefore put it 24 bytes before the entry's end.
        EXPECT_EQ(table + 12 * n, e.stored);
        // Blocks start right after the two leading words and follow one another without gaps, so a
        // block's offset is 8 plus the stored lengths before it, and the final sum must land on
        // the table.
        uint32_t expectedOffset = 8;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t at = U32(b, offset + table + 12 * i);
            uint32_t blockSize = U32(b, offset + table + 12 * i + 4);
            uint32_t blockStored = U32(b, offset + table + 12 * i + 8);
            EXPECT_EQ(at, expectedOffset);
            expectedOffset += blockStored & 0x07FFFFFF;
            e.blockFlags.push_back(blockStored & 0xF8000000);
            // A descriptor carries the same size and stored fields as an index record, so the same
            // decoder handles it; its offset counts from the start of the entry, hence offset +
            // at.
            e.content += DecodeEntry(b, offset + at, blockSize, blockStored).content;
        }
        EXPECT_EQ(expectedOffset, table);
    }
    return e;
}

// The whole package: hash -> entry, after checking header and index.
std::map<uint32_t, Entry> ReadPackage(const std::string& b) {
    std::map<uint32_t, Entry> out;
    // The checks are non-fatal because gtest's ASSERT macros need a function returning void. The
    // size must exceed the bare header, so an empty package does not pass here.
    EXPECT_GT(b.size(), 32u);
    EXPECT_EQ(b.substr(0, 4), "PACK");
    uint32_t count = U32(b, 4);
    uint32_t indexOffset = U32(b, 8);
    EXPECT_EQ(U32(b, 12), 32u);
    EXPECT_EQ(U32(b, 24), 0u);
    EXPECT_EQ(U32(b, 28), 0u);
    EXPECT_NE(U32(b, 20), 0u);
    EXPECT_EQ(indexOffset + 16 * count, b.size());
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(b.data() + indexOffset), 16 * count));
    EXPECT_EQ(U32(b, 16), crc);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = indexOffset + 16 * i;
        uint32_t hash = U32(b, at);
        if (i > 0) {
            // Strictly greater, so two records with the same hash fail as well as records out of
            // order.
            EXPECT_GT(hash, U32(b, at - 16)) << "index not sorted at " << i;
        }
        out[hash] = DecodeEntry(b, U32(b, at + 4), U32(b, at + 8), U32(b, at + 12));
    }
    return out;
}

class PackageFormatTest : public PackageFixture {};

TEST_F(PackageFormatTest, IndependentReaderSeesEveryStorageKind) {
    struct Case {
        const char* name;
        std::string content;
        uint32_t flags;
        size_t blocks;
    };
    // Noise of 5 MiB gives blocks of 2, 2 and 1 MiB. hero.SPR gives five: header with palette,
    // frame table and three frames.
    const std::vector<Case> cases = {
        {"text/small.txt", keel_test::TextBytes(5000), 0x20000000, 0},     // compresses
        {"noise.bin", keel_test::RandomBytes(4096, 1), 0, 0},              // does not shrink: plain
        {"one.bin", std::string("x"), 0, 0},                               // one byte stays plain
        {"exact.bin", keel_test::TextBytes(0x200000), 0x20000000, 0},      // 2 MiB: one entry
        {"over.bin", keel_test::TextBytes(0x200001), 0x10000000, 2},       // 2 MiB + 1: two blocks
        {"big/noise.bin", keel_test::RandomBytes(0x500000, 2), 0x10000000, 3},
        {"art/hero.SPR", keel_test::SpriteBytes(16, {3000, 0x20000, 500}), 0x10000000, 5},
        {"art/small.spr", keel_test::SpriteBytes(4, {100, 100}), 0x20000000, 0},  // below threshold
        {"art/single.spr", keel_test::SpriteBytes(4, {0x30000}), 0x20000000, 0},  // one frame
    };
    for (const Case& c : cases) folder.Write("src/" + std::string(c.name), c.content);
    BuildPackage("format.pak");

    std::map<uint32_t, Entry> entries = ReadPackage(folder.Read("format.pak"));
    ASSERT_EQ(entries.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Package names start with a backslash. Forward slashes inside c.name remain, yet the hash
        // must find the entry, just as the all-backslash spelling does further down.
        std::string name = std::string("\\") + c.name;
        auto it = entries.find(keel::HashFileName(name.c_str()));
        ASSERT_NE(it, entries.end());
        EXPECT_EQ(it->second.flags, c.flags);
        EXPECT_EQ(it->second.size, c.content.size());
        EXPECT_EQ(it->second.blockFlags.size(), c.blocks);
        EXPECT_TRUE(it->second.content == c.content);
    }
    // Random data blocks stay plain; text blocks are compressed.
    auto noise = entries[keel::HashFileName("\\big\\noise.bin")];
    for (uint32_t f : noise.blockFlags) EXPECT_EQ(f, 0u);
    auto over = entries[keel::HashFileName("\\over.bin")];
    // The second block holds the single byte left over after 2 MiB, so its storage is left out of
    // this check.
    EXPECT_EQ(over.blockFlags[0], 0x20000000u);
}

TEST_F(PackageFormatTest, SpriteFramesBecomeOneBlockEach) {
    std::string sprite = keel_test::SpriteBytes(8, {40000, 50000, 30000, 10});
    folder.Write("src/hero.spr", sprite);
    BuildPackage("sprite.pak", static_cast<int32_t>(sprite.size()));  // exactly the threshold
    std::string b = folder.Read("sprite.pak");
    std::map<uint32_t, Entry> entries = ReadPackage(b);
    const Entry& e = entries[keel::HashFileName("\\hero.spr")];
    ASSERT_EQ(e.flags, 0x10000000u);
    uint32_t n = U32(b, e.offset);
    ASSERT_EQ(n, 6u);
    uint32_t table = U32(b, e.offset + 4);
    // Eight colours take 24 bytes after the 32-byte header, and four frames take 8 bytes each in
    // the frame table. The 10-byte frame still gets its own block.
    const uint32_t expected[6] = {32 + 24, 32, 40000, 50000, 30000, 10};
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(U32(b, e.offset + table + 12 * i + 4), expected[i]);
}

TEST_F(PackageFormatTest, EmptyPackageHasItsEmptyIndexAtTheEnd) {
    ASSERT_EQ(set->Open("empty.pak", 0, 0), 0);
    set->Close(0);
    std::string b = folder.Read("empty.pak");
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(U32(b, 4), 0u);
    EXPECT_EQ(U32(b, 8), 32u);
    EXPECT_EQ(U32(b, 16), 0u);  // CRC of no bytes
}

TEST(PackFormat, FindEntryGivesHitOrInsertionPlace) {
    const keel::PackIndexEntry index[] = {{5, 0, 0, 0}, {9, 0, 0, 0}, {0x80000000u, 0, 0, 0}};
    const struct { uint32_t hash; bool hit; uint32_t position; } rows[] = {
        {1, false, 0}, {5, true, 0}, {7, false, 1}, {9, true, 1},
        {0x7FFFFFFF, false, 2},  // unsigned order: below 0x80000000
        {0x80000000u, true, 2}, {0xFFFFFFFFu, false, 3},
    };
    for (const auto& r : rows) {
        uint32_t position = 99;
        EXPECT_EQ(keel::PackFindEntry(index, 3, r.hash, &position), r.hit) << r.hash;
        EXPECT_EQ(position, r.position) << r.hash;
    }
    uint32_t position = 99;
    // With a count of 0 the null index must not be read, and the insertion place is 0.
    EXPECT_FALSE(keel::PackFindEntry(nullptr, 0, 1, &position));
    EXPECT_EQ(position, 0u);
}

TEST(PackFormat, SpriteLayoutMustAddUp) {
    // Header 32 plus palette 6 gives 38, the two frame records 16, and the frames 30: 84 bytes in
    // four blocks.
    std::string good = keel_test::SpriteBytes(2, {10, 20});
    uint32_t sizes[4] = {};
    EXPECT_EQ(keel::PackSpriteBlocks(reinterpret_cast<const uint8_t*>(good.data()),
                                     static_cast<uint32_t>(good.size()), sizes), 4u);
    EXPECT_EQ(sizes[0], 38u);
    EXPECT_EQ(sizes[1], 16u);
    std::string trailing = good + "x";  // one byte the frame table does not account for
    // A null size array is accepted, and 0 is the answer for a layout that is refused.
    EXPECT_EQ(keel::PackSpriteBlocks(reinterpret_cast<const uint8_t*>(trailing.data()),
                                     static_cast<uint32_t>(trailing.size()), nullptr), 0u);
    // The table would span bytes 38 to 53, so a cut at 40 leaves two of its sixteen bytes.
    std::string cut = good.substr(0, 40);  // frame table runs past the end
    EXPECT_EQ(keel::PackSpriteBlocks(reinterpret_cast<const uint8_t*>(cut.data()),
                                     static_cast<uint32_t>(cut.size()), nullptr), 0u);
}

}  // namespace
