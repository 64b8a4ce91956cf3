/*
 * Checks the conversion between column letters and zero-based column numbers in both directions,
 * across the whole range of one and two letters.
 */
#include <gtest/gtest.h>

#include <string>

#include "keel/table/tab_file.h"

namespace {

TEST(ColumnLettersTest, LettersToColumn) {
    struct Case {
        const char* text;
        int32_t column;
    } cases[] = {
        {"", -1}, {"A", 0}, {"a", 0}, {"B", 1}, {"Z", 25}, {"AA", 26}, {"aB", 27}, {"ZZ", 701},
        {"ABC", 27},  // only two characters count
    };
    for (const Case& c : cases) EXPECT_EQ(c.column, keel::LettersToColumn(c.text)) << c.text;
}

TEST(ColumnLettersTest, ColumnToLettersIsTheInverse) {
    // The last index is ZZ: (25 + 1) * 26 + 25 = 701. Two letters and the terminating zero fill
    // the three chars of out.
    for (int32_t index = 0; index <= 701; ++index) {
        char out[3];
        keel::ColumnToLetters(index, out);
        EXPECT_EQ(index, keel::LettersToColumn(out)) << out;
    }
    char out[3];
    keel::ColumnToLetters(27, out);
    EXPECT_STREQ("AB", out);
}

}  // namespace
