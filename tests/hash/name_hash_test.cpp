// Name hashes: the fixed values that package indexes depend on, the folding
// rules of each variant, and the wrap-around of long strings.
#include "keel/hash/name_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

struct HashCase {
    const char* text;
    uint32_t plain;
    uint32_t noCase;
    uint32_t fileName;
};

const HashCase kCases[] = {
    {"", 0x12345678u, 0x12345678u, 0x12345678u},
    {"a", 0xEDCBAFF7u, 0xEDCBAFF7u, 0xEDCBAFF7u},
    {"abc", 0xEDCD2E32u, 0xEDCD2E32u, 0xEDCD2E32u},
    {"ABC", 0xEDCFCAF2u, 0xEDCD2E32u, 0xEDCD2E32u},
    {"\\data\\a.txt", 0x37EDC028u, 0x37EDC028u, 0x37EDC028u},
    {"/Data/A.TXT", 0xA10BF1D7u, 0x549595B7u, 0x37EDC028u},
    // Bytes 0x80..0xFF enter as negative values.
    {"\xFF", 0x923456B4u, 0x923456B4u, 0x923456B4u},
    // Letters outside ASCII keep their case in every variant.
    {"\xE9t\xC9", 0x9237C7D7u, 0x9237C7D7u, 0x9237C7D7u},
    {"\xC9", 0x9234521Au, 0x9234521Au, 0x9234521Au},
    {"\xE9", 0x9234543Au, 0x9234543Au, 0x9234543Au},
};

TEST(NameHash, FixedValues) {
    for (const HashCase& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HashString(c.text), c.plain);
        EXPECT_EQ(HashStringNoCase(c.text), c.noCase);
        EXPECT_EQ(HashFileName(c.text), c.fileName);
    }
}

TEST(NameHash, FileNameSeparatorsAreInterchangeable) {
    const uint32_t expected = HashFileName("\\data\\a.txt");
    EXPECT_EQ(HashFileName("/Data/A.TXT"), expected);
    EXPECT_EQ(HashFileName("\\DATA/a.TXT"), expected);
    EXPECT_EQ(HashFileName("/data/a.txt"), expected);
    // The other variants keep the separators apart.
    EXPECT_NE(HashStringNoCase("/data/a.txt"), HashStringNoCase("\\data\\a.txt"));
    EXPECT_NE(HashString("/data/a.txt"), HashString("\\data\\a.txt"));
}

// 70000 bytes covering 32..254: the factor (i + 1) * v wraps past 2^32 many
// times before the remainder is taken.
TEST(NameHash, LongStringWraps) {
    std::string text;
    for (int i = 0; i < 70000; ++i) text += char(32 + (i * 7) % 223);
    EXPECT_EQ(HashString(text.c_str()), 0xB211EA28u);
    EXPECT_EQ(HashStringNoCase(text.c_str()), 0x5320D4ADu);
    EXPECT_EQ(HashFileName(text.c_str()), 0xCA168D90u);
}

TEST(NameHash, NullTextHashesAsEmpty) {
    EXPECT_EQ(HashString(nullptr), 0x12345678u);
    EXPECT_EQ(HashStringNoCase(nullptr), 0x12345678u);
    EXPECT_EQ(HashFileName(nullptr), 0x12345678u);
}

}  // namespace
}  // namespace keel
