#include "rich_text_fixture.h"

namespace {

using LineLayoutTest = RichTextTest;

struct Measure {
    int32_t lines;
    int32_t width;
};

Measure M(const std::string& t, int32_t lineWidth, int32_t skip = 0, int32_t maxLines = 0, int32_t font = 16,
          int32_t ignoreHeight = 0) {
    Measure m{0, -1};
    m.lines = keel::MeasureText(t.data(), static_cast<int32_t>(t.size()), lineWidth, &m.width, font, skip, maxLines,
                                ignoreHeight);
    return m;
}

TEST_F(LineLayoutTest, MeasuresCellsAndCarries) {
    keel::SetTextCodeMode(0);
    struct Case {
        std::string text;
        int32_t lineWidth, lines, width;
    } cases[] = {
        {"aaaaaaaaaa", 10, 1, 10},           // exactly full
        {"aaaaaaaaaaa", 10, 2, 10},          // the eleventh begins a second line
        {"aaaaaaaaa\xB0\xA1", 10, 2, 9},     // 9 + 2 > 10: carried
        {"ab\n", 10, 1, 2},                  // no empty last line
        {"ab\n\ncd", 10, 3, 2},
        {"", 10, 0, 0},
        {"aaaa", 0, 1, 4},                   // unlimited
        {"aaaaaaaa\xB0\xA1\xA3\xAC", 10, 2, 8},  // the character moves down with its comma
    };
    for (const Case& c : cases) {
        Measure m = M(c.text, c.lineWidth);
        EXPECT_EQ(c.lines, m.lines) << c.text;
        EXPECT_EQ(c.width, m.width) << c.text;
    }
    keel::SetTextCodeMode(2);
    Measure single = M("aaaaaaaaa\xB0\xA1", 10);  // two one-cell characters
    EXPECT_EQ(2, single.lines);
    EXPECT_EQ(10, single.width);
}

TEST_F(LineLayoutTest, ImagesNeedAProvider) {
    keel::SetTextCodeMode(2);
    std::string image("\x06\x01\x00", 3);  // 16 px at font 16: 2 cells
    EXPECT_EQ(1, M("ab" + image, 10).lines);
    EXPECT_EQ(2, M("ab" + image, 10).width);
    keel::SetImageSizeProvider(&images);
    EXPECT_EQ(4, M("ab" + image, 10).width);
    std::string tall("\x06\x02\x00", 3);  // 40 px high at font 16: two extra lines
    EXPECT_EQ(3, M("a" + tall, 10).lines);
    EXPECT_EQ(1, M("a" + tall, 10, 0, 0, 16, 1).lines);
    EXPECT_EQ(2, M("a" + tall + "\nb", 10, 2).lines);  // the skip ends inside the tall line
    std::string thin("\x06\x03\x00", 3);               // 5 px: 0.625 cells
    EXPECT_EQ(1, M(thin, 10).width);
    keel::ClearImageSizeProvider(nullptr);              // not the registered one: stays
    EXPECT_EQ(4, M("ab" + image, 10).width);
}

// A tall image makes the line it is laid out on taller, also when it does
// not fit and moves to the next line: the line it left keeps its height.
TEST_F(LineLayoutTest, TallImagesRaiseTheLineTheyLandOn) {
    keel::SetTextCodeMode(2);
    keel::SetImageSizeProvider(&images);
    std::string tall("\x06\x04\x00", 3);  // 16 x 48 at font 16: 2 cells, two extra lines
    struct Case {
        std::string text;
        int32_t lines;
    } cases[] = {
        {"abcdefghi" + tall + tall, 4},  // line 1: nine letters; line 2: both images, 1 + 2
        {"abcdefgh" + tall + tall, 6},   // the first image fills line 1 (3 lines), the second opens line 2
        {"abcdefgh" + tall + "x", 4},    // 8 + 2 = 10: full; "x" opens an ordinary line 4
        {tall + "\n" + tall, 6},
        {"abcdefghij" + tall, 4},        // a full line of letters, then the image's line
    };
    for (const Case& c : cases) EXPECT_EQ(c.lines, M(c.text, 10).lines) << c.text.size();
    EXPECT_EQ(2, M("abcdefghi" + tall + tall, 10, 0, 0, 16, 1).lines);  // heights ignored
}

TEST_F(LineLayoutTest, SkipAndMaxLines) {
    keel::SetTextCodeMode(2);
    std::string text = "aa\nbbbb\ncccccc\nd";
    EXPECT_EQ(4, M(text, 10).lines);
    Measure skipped = M(text, 10, 2);
    EXPECT_EQ(2, skipped.lines);
    EXPECT_EQ(6, skipped.width);
    EXPECT_EQ(2, M(text, 10, 0, 2).lines);
    EXPECT_EQ(4, M(text, 10, 0, 2).width);
    EXPECT_EQ(0, M(text, 10, 0, 0, 3).lines);  // font size outside 4..63
    EXPECT_EQ(0, M(text, 10, 0, 0, 3).width);
    int32_t width = -1;
    EXPECT_EQ(0, keel::MeasureText(nullptr, 3, 10, &width, 16, 0, 0, 0));
    EXPECT_EQ(1, keel::MeasureText("abc", -1, 10, &width, 16, 0, 0, 0));
    EXPECT_EQ(3, width);
}

TEST_F(LineLayoutTest, FindLinesEnd) {
    keel::SetTextCodeMode(0);
    std::string text = "aaaaaaaaa\xB0\xA1" "bb\ncc";
    EXPECT_EQ(11, keel::FindLinesEnd(text.data(), Len(text), 1, 10, 16));  // the carried character lies before
    EXPECT_EQ(14, keel::FindLinesEnd(text.data(), Len(text), 2, 10, 16));
    EXPECT_EQ(Len(text), keel::FindLinesEnd(text.data(), Len(text), 5, 10, 16));
    EXPECT_EQ(0, keel::FindLinesEnd(text.data(), Len(text), 0, 10, 16));
    EXPECT_EQ(0, keel::FindLinesEnd(nullptr, 5, 1, 10, 16));
    std::string cut = "ab\x02\x01";  // a code cut by the end
    EXPECT_EQ(4, keel::FindLinesEnd(cut.data(), 4, 1, 10, 16));
    std::string lead = "ab\xB0";  // a lead byte at the end
    EXPECT_EQ(3, keel::FindLinesEnd(lead.data(), 3, 1, 10, 16));
}

}  // namespace
