// Cursor parsing: values, where the cursor stops, and the defaults.
#include "keel/platform/parse.h"

#include <gtest/gtest.h>

#include <cstring>

namespace keel {
namespace {

const int kDefault = -999;

struct IntCase {
    const char* text;
    int expected;
    size_t stop;  // offset where the cursor must be left
};

const IntCase kIntCases[] = {
    {"42", 42, 2},
    {"  -  12,7", -12, 7},            // white space after the sign is skipped
    {"\t\n 7 ", 7, 4},
    {"007x", 7, 3},
    {"abc", kDefault, 0},             // no digit: cursor stays at the letter
    {"-", kDefault, 1},               // sign only: cursor at the end
    {"- x", kDefault, 2},             // sign then no digit: cursor at the x
    {"+5", kDefault, 0},              // plus is not accepted
    {"", kDefault, 0},
    {"   ", kDefault, 3},
    {"2147483647", 2147483647, 10},
    {"-2147483648", -2147483647 - 1, 11},
    {"4294967297", 1, 10},            // wraps in 32 bits
    {"-4294967295", 1, 11},
    {"99999999999999999999", 0x630FFFFF, 20},
    {"\xB2" "5", kDefault, 0},        // a high byte is neither space nor digit
};

TEST(Parse, ReadIntCases) {
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        EXPECT_EQ(ReadInt(&cursor, kDefault), c.expected);
        EXPECT_EQ(size_t(cursor - c.text), c.stop);
    }
}

TEST(Parse, NumberList) {
    const char* text = "  -  12,7 , 3";
    const char* cursor = text;
    EXPECT_EQ(ReadInt(&cursor, kDefault), -12);
    EXPECT_EQ(*cursor, ',');
    EXPECT_TRUE(ReadSeparator(&cursor, ','));
    EXPECT_EQ(ReadInt(&cursor, kDefault), 7);
    EXPECT_TRUE(ReadSeparator(&cursor, ','));
    EXPECT_EQ(ReadInt(&cursor, kDefault), 3);
    EXPECT_FALSE(ReadSeparator(&cursor, ','));
    EXPECT_EQ(cursor, text + strlen(text));
}

TEST(Parse, ReadSeparatorStopsAtOtherCharacter) {
    const char* text = "   x";
    const char* cursor = text;
    EXPECT_FALSE(ReadSeparator(&cursor, ','));
    EXPECT_EQ(cursor, text + 3);
}

TEST(Parse, TerminatorIsNeverASeparator) {
    const char* text = "  ";
    const char* cursor = text;
    EXPECT_FALSE(ReadSeparator(&cursor, '\0'));
    EXPECT_EQ(cursor, text + 2);
}

TEST(Parse, NullCursor) {
    EXPECT_EQ(ReadInt(nullptr, kDefault), kDefault);
    EXPECT_FALSE(ReadSeparator(nullptr, ','));
    const char* cursor = nullptr;
    EXPECT_EQ(ReadInt(&cursor, kDefault), kDefault);
    EXPECT_FALSE(ReadSeparator(&cursor, ','));
    EXPECT_EQ(cursor, nullptr);
}

}  // namespace
}  // namespace keel
