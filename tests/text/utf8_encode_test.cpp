/*
 * Checks the UTF-8 encoder on zero-terminated 16-bit units: each unit is encoded separately, and
 * the output size must include the terminator.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "keel/text/text_filter.h"

namespace {

TEST(EncodeUtf8Test, EncodesEachUnitByItself) {
    const uint16_t src[] = {'A', 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0};
    char out[32];
    ASSERT_EQ(1, keel::EncodeUtf8(out, sizeof out, src));
    EXPECT_STREQ("A\xC3\xA9\xE4\xB8\xAD\xED\xA0\xBD\xED\xB8\x80", out);
}

TEST(EncodeUtf8Test, RefusesASequenceThatDoesNotFit) {
    const uint16_t src[] = {'a', 0x4E2D, 0};
    char out[8];
    std::memset(out, 'x', sizeof out);
    // One byte for 'a', three for the next unit and the terminator make 5. The 'a' is already
    // written when the call fails.
    EXPECT_EQ(0, keel::EncodeUtf8(out, 4, src));  // needs 5 bytes
    EXPECT_EQ('a', out[0]);
    EXPECT_EQ(1, keel::EncodeUtf8(out, 5, src));
    const uint16_t empty[] = {0};
    EXPECT_EQ(0, keel::EncodeUtf8(out, 0, empty));
}

}  // namespace
