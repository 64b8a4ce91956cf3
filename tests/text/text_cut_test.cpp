/*
 * Checks cutting coded text to a width in cells or a byte count, and shortening text with dots.
 * The code mode is shared state, so each test sets it first and the fixture puts it back to 0. The
 * samples mix single bytes, a two-byte character and a four-byte code without width, so byte and
 * cell counts differ.
 */
#include <cstring>

#include "rich_text_fixture.h"

namespace {

using TextCutTest = RichTextTest;

TEST_F(TextCutTest, CutToWidth) {
    keel::SetTextCodeMode(0);
    std::string text = "ab\x02\x01\x02\x03\xB0\xA1" "c";
    struct Case {
        int32_t width, strict, bytes, used;
    } cases[] = {
        {2, 1, 2, 2}, {3, 1, 6, 2}, {3, 0, 8, 4}, {4, 1, 8, 4}, {10, 1, 9, 5}, {0, 1, 0, 0},
    };
    // At width 3, "ab" uses two cells and the code none, so the strict cut ends at byte 6. The
    // two-byte character would reach cell 4; the loose cut takes it and ends at byte 8.
    for (const Case& c : cases) {
        int32_t w = c.width;
        EXPECT_EQ(c.bytes, keel::CutToWidth(text.data(), Len(text), &w, c.strict, 16)) << c.width;
        EXPECT_EQ(c.used, w) << c.width;
    }
    int32_t w = 5;
    EXPECT_EQ(0, keel::CutToWidth(text.data(), Len(text), &w, 1, 3));
    EXPECT_EQ(0, w);
    keel::SetImageSizeProvider(&images);
    // The length is passed because the string holds a zero byte. The image and the two letters
    // take one cell each, 3 in all.
    std::string image("x\x06\x03\x00y", 5);  // 5 px at font 16: one cell, rounded up
    w = 3;
    EXPECT_EQ(5, keel::CutToWidth(image.data(), Len(image), &w, 1, 16));
    EXPECT_EQ(3, w);
}

TEST_F(TextCutTest, CutCodedTextNeverSplitsAnItem) {
    keel::SetTextCodeMode(0);
    std::string text = "a\x02\x01\x02\x03" "b\xB0\xA1" "c";  // items end at 1, 5, 6, 8, 9
    struct Case {
        int32_t maxBytes, strict, cut;
    } cases[] = {
        {0, 1, 0}, {1, 1, 1}, {3, 1, 1}, {3, 0, 5}, {5, 1, 5}, {7, 1, 6}, {7, 0, 8}, {9, 1, 9}, {20, 1, 9},
    };
    // A limit of 7 falls inside the character at bytes 6 to 8: strict goes back to 6, loose goes
    // on to 8.
    for (const Case& c : cases) {
        EXPECT_EQ(c.cut, keel::CutCodedText(text.data(), Len(text), c.maxBytes, c.strict)) << c.maxBytes;
    }
    std::string cut = "a\x02\x01";  // a code cut by the end
    EXPECT_EQ(1, keel::CutCodedText(cut.data(), 3, 2, 1));
    EXPECT_EQ(3, keel::CutCodedText(cut.data(), 3, 2, 0));
    EXPECT_EQ(0, keel::CutCodedText(nullptr, 3, 2, 0));
}

TEST_F(TextCutTest, CutPlainAndEllipsize) {
    keel::SetTextCodeMode(0);
    EXPECT_EQ(1, keel::CutPlainText("a\xB0\xA1z", 2, 1));
    EXPECT_EQ(3, keel::CutPlainText("a\xB0\xA1z", 2, 0));
    EXPECT_EQ(2, keel::CutPlainText("a\xB0", 5, 1));  // a lead byte before the end is one byte
    EXPECT_EQ(2, keel::CutPlainText("ab", 5, 1));
    char out[16];
    const char* text = "hello world";
    // Eleven bytes and the terminator fit in 12, so the source pointer itself comes back. With 9,
    // two dots and the terminator leave six bytes of text.
    EXPECT_EQ(text, keel::EllipsizeBytes(text, -1, out, 12));
    EXPECT_STREQ("hello ..", keel::EllipsizeBytes(text, -1, out, 9));
    EXPECT_STREQ(".", keel::EllipsizeBytes(text, -1, out, 2));
    EXPECT_EQ(nullptr, keel::EllipsizeBytes(text, -1, out, 1));
    EXPECT_STREQ("a..", keel::EllipsizeBytes("a\xB0\xA1xyz", -1, out, 5));  // not half a character
}

// n goes in as the capacity and comes back as the result's length, so the result is read without
// relying on a terminator.
std::string Fit(const std::string& text, int32_t capacity, int32_t lineWidth, int32_t maxLines) {
    std::string out(static_cast<size_t>(capacity) + 1, '#');
    int32_t n = capacity;
    char* r = keel::FitTextToLines(text.data(), static_cast<int32_t>(text.size()), 16, lineWidth, &out[0], &n,
                                   maxLines);
    EXPECT_EQ('#', out.back());  // nothing written past the capacity
    if (r == nullptr) return "<null>";
    return out.substr(0, static_cast<size_t>(n));
}

TEST_F(TextCutTest, FitTextToLines) {
    keel::SetTextCodeMode(2);
    EXPECT_EQ("short", Fit("short", 64, 10, 2));
    // Two lines of 10 cells hold 20; the dots take the last two, leaving 8 b's.
    EXPECT_EQ("aaaaaaaaaabbbbbbbb..", Fit("aaaaaaaaaabbbbbbbbbbcc", 64, 10, 2));
    EXPECT_EQ("aaaaaaaa..", Fit("aaaaaaaaaabbbbbbbbbb", 64, 10, 1));
    EXPECT_EQ("aaaaa..", Fit("aaaaaaaaaabbbbbbbbbbcc", 7, 10, 2));  // the first line alone fills out
    EXPECT_EQ("aaaaaaaaaab..", Fit("aaaaaaaaaabbbbbbbbbbcc", 13, 10, 2));
    EXPECT_EQ("aaaaaaa..", Fit("aaaaaaaaaabbbbbbbbbbcc", 9, 10, 2));  // start == capacity - 1
    EXPECT_EQ("<null>", Fit("abc", 1, 10, 1));
    EXPECT_EQ("<null>", Fit("abc", 8, 1, 1));
    EXPECT_EQ("<null>", Fit("abc", 8, 10, 0));
    // The code adds four bytes but no cells, so eight a's and the dots still fill the line.
    std::string coded = std::string("\x02\x01\x02\x03", 4) + "aaaaaaaaaaaa";
    EXPECT_EQ(std::string("\x02\x01\x02\x03", 4) + "aaaaaaaa..", Fit(coded, 64, 10, 1));
}

}  // namespace
