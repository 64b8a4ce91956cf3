#include <cstring>

#include "rich_text_fixture.h"

namespace {

using MarkupTest = RichTextTest;

std::string Encoded(std::string text) {
    text.push_back('#');  // a guard byte past the length: never touched
    int32_t n = keel::EncodeMarkup(&text[0], static_cast<int32_t>(text.size() - 1));
    EXPECT_EQ('#', text.back());
    return text.substr(0, static_cast<size_t>(n));
}

TEST_F(MarkupTest, TagsBecomeCodes) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"<color=red>hi<color>", std::string("\x02\xFF\x00\x00hi\x03", 7)},
        {"<color2=Navy>x<color2>", std::string("\x04\x00\x00\x80x\x05", 6)},
        {"<img=258>", std::string("\x06\x02\x01", 3)},
        {"<img>", std::string("\x06\x00\x00", 3)},
        {"<img=65537>", std::string("\x06\x01\x00", 3)},
        {"<img=12345678901234567890>", std::string("\x06\x79\xDF", 3)},  // cut to 15 digits, low 16 bits
        {"a<br>b<br=x>c", "a\nb\nc"},
        {"<color=nosuch>x", "x"},                 // unknown colour: nothing
        {"<color=skyblue1>x", "x"},               // colour names have at most 7 characters
        {"a<b", "a<b"},                           // no closing bracket
        {"<zzzzzzzz>", "<zzzzzzzz>"},             // name too long: the rest is text
        {"<Color=red>", "<Color=red>"},           // tag names match exactly
        {"<color=red", "<color=red"},             // value without '>'
        {"x\r\ny\rz\x01\t", "x\ny\nz\t"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, Encoded(c.in)) << c.in;
}

TEST_F(MarkupTest, DoubleByteCharactersStayWhole) {
    keel::SetTextCodeMode(0);
    EXPECT_EQ("a\xB0<", Encoded("a\xB0<"));     // 0xB0 '<' is one character
    EXPECT_EQ("a", Encoded("a\xB0"));           // a lead byte at the end ends the text
    keel::SetTextCodeMode(2);
    EXPECT_EQ("a\xB0", Encoded("a\xB0"));
}

TEST_F(MarkupTest, TerminatesWhenShorter) {
    char text[] = "<br>xyz";
    EXPECT_EQ(4, keel::EncodeMarkup(text, 7));
    EXPECT_STREQ("\nxyz", text);
    EXPECT_EQ(0, keel::EncodeMarkup(nullptr, 3));
}

}  // namespace
