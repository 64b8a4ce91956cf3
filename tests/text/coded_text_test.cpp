/*
 * Checks the functions that clean, strip, search and interpret text with embedded codes. A code is
 * a control byte with a fixed number of parameter bytes: three after 0x02 and 0x04, two after
 * 0x06, none after 0x03 and 0x05. Text must be walked item by item, because a parameter or the
 * second byte of a character can look like a code. The mode decides how characters are split: mode
 * 0 pairs a lead byte with the next one, mode 2 takes single bytes. It is set before each group of
 * checks.
 */
#include "rich_text_fixture.h"

namespace {

using CodedTextTest = RichTextTest;

// Runs an editing function on a copy and returns the part it reports as kept. The '#' lies just
// past the length passed in, so a write beyond the end shows; it also gives an empty text a byte
// to point at.
std::string InPlace(int32_t (*fn)(char*, int32_t), std::string text) {
    text.push_back('#');
    int32_t n = fn(&text[0], static_cast<int32_t>(text.size() - 1));
    EXPECT_EQ('#', text.back());
    return text.substr(0, static_cast<size_t>(n));
}

const std::string kColour("\x02\x10\x20\x30", 4);

TEST_F(CodedTextTest, SanitizeKeepsWholeCodes) {
    keel::SetTextCodeMode(2);
    // A complete colour with text behind it stays, while 0x03, 0x05 and 0x01 are dropped and
    // newline and tab kept. The zero in the 0x06 case is a parameter and does not end the text.
    struct Case {
        std::string in, out;
    } cases[] = {
        {kColour + "ab\x03\x05\x01\n\t", kColour + "ab\n\t"},
        {"ab" + kColour, "ab"},                            // a code that ends the text is dropped
        {"ab" + kColour.substr(0, 2), "ab"},               // cut inside a code
        {std::string("\x06\x01\x00z", 4), std::string("\x06\x01\x00z", 4)},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, InPlace(keel::SanitizeCodedText, c.in));
    keel::SetTextCodeMode(0);
    EXPECT_EQ("a\xB1\x01", InPlace(keel::SanitizeCodedText, "a\xB1\x01"));  // the second byte belongs to the character
    EXPECT_EQ("a", InPlace(keel::SanitizeCodedText, "a\xB1"));
}

TEST_F(CodedTextTest, StripAndRemoveCodes) {
    keel::SetTextCodeMode(2);
    // The 0x05 here is a parameter of 0x06, not a code of its own.
    std::string text = "a" + kColour + "b\x03" + std::string("\x06\x05\x00", 3) + "c";
    EXPECT_EQ("abc", InPlace(keel::StripCodes, text));
    // Removing 0x02 takes its three parameters along but leaves the 0x03 behind.
    auto removeColour = [](char* t, int32_t n) { return keel::RemoveCode(t, n, 0x02); };
    EXPECT_EQ("ab\x03" + std::string("\x06\x05\x00", 3) + "c", InPlace(removeColour, text));
    auto removeImage = [](char* t, int32_t n) { return keel::RemoveCode(t, n, 0x06); };
    EXPECT_EQ("a" + kColour + "b\x03" "c", InPlace(removeImage, text));
    // An ordinary character can be removed too; this one stands at offset 5, after "a" and the
    // four colour bytes.
    auto removeB = [](char* t, int32_t n) { return keel::RemoveCode(t, n, 'b'); };
    // The parameter bytes 0x10 0x20 0x30 are not items of their own.
    EXPECT_EQ(text.substr(0, 5) + text.substr(6), InPlace(removeB, text));
    char x[] = "abc";
    // 0x81 is not accepted: the answer is 0, not the 3 that an unchanged text would give.
    EXPECT_EQ(0, keel::RemoveCode(x, 3, 0x81));
}

TEST_F(CodedTextTest, FindCodeWalksByItems) {
    keel::SetTextCodeMode(0);
    // Offsets 0 to 3 are the colour, 4 and 5 one double-byte character, 6 the x and 7 the code to
    // find.
    std::string text = std::string("\x02\x06\x06\x06", 4) + "\xB0\x06" "x\x06\x01\x00";
    EXPECT_EQ(7, keel::FindCode(text.data(), Len(text), 0, 0x06));  // not the colour's bytes nor a trail byte
    EXPECT_EQ(6, keel::FindCode(text.data(), Len(text), 0, 'x'));
    EXPECT_EQ(-1, keel::FindCode(text.data(), Len(text), 8, 0x06));
    EXPECT_EQ(-1, keel::FindCode(nullptr, 4, 0, 0x06));
}

TEST_F(CodedTextTest, ColoursInForce) {
    keel::SetTextCodeMode(2);
    std::string red("\x02\xFF\x00\x00", 4), blue("\x02\x00\x00\xFF", 4), green2("\x04\x00\xFF\x00", 4);
    keel::ColourState c, c2;
    std::string text = red + "a" + green2 + "b";
    // The return value is the offset reached, here the whole text. Both states are set anew by
    // each call, and code 0 means no colour is in force.
    EXPECT_EQ(Len(text), keel::GetColoursAt(text.data(), Len(text), &c, &c2));
    EXPECT_EQ(0x02, c.code);
    EXPECT_EQ(0xFF, c.red);
    EXPECT_EQ(0x04, c2.code);
    EXPECT_EQ(0xFF, c2.green);
    text = red + blue + "\x03";  // one level of saving: back to red
    keel::GetColoursAt(text.data(), Len(text), &c, &c2);
    EXPECT_EQ(0xFF, c.red);
    EXPECT_EQ(0x00, c2.code);
    text = red + "\x03";
    keel::GetColoursAt(text.data(), Len(text), &c, nullptr);
    EXPECT_EQ(0x00, c.code);
    text = "a" + red.substr(0, 3);  // cut inside the code: not taken
    // The walk stops at offset 1, where the incomplete code begins.
    EXPECT_EQ(1, keel::GetColoursAt(text.data(), Len(text), &c, &c2));
    EXPECT_EQ(0x00, c.code);
}

// The answer is the length in bytes of a first character that must not begin a line, or 0 if it
// may. The same bytes can differ by mode: A3 AC gives 2 in mode 0 but 0 in mode 2.
TEST_F(CodedTextTest, NoLineStartLists) {
    struct Case {
        int32_t mode;
        const char* text;
        int32_t answer;
    } cases[] = {
        {0, "\xA3\xAC", 2}, {0, "\xA1\xA3", 2}, {0, "\xA3\xA0", 0}, {0, "\xA1\xA1", 0}, {0, ",", 1},
        {0, "a", 0},        {1, "\xA1\x41", 2}, {1, "\xA1\x7E", 2}, {1, "\xA1\x5D", 0}, {1, "?", 1},
        {2, "\xA3\xAC", 0}, {2, "!", 1},        {3, ")", 1},        {4, ",", 0},        {0, "]", 0},
    };
    for (const Case& c : cases) {
        keel::SetTextCodeMode(c.mode);
        EXPECT_EQ(c.answer, keel::IsNoLineStart(c.text, Len(c.text))) << c.mode << " " << c.text;
    }
    keel::SetTextCodeMode(0);
    EXPECT_EQ(0, keel::IsNoLineStart("\xA3\xAC", 1));  // the second byte is not there
}

}  // namespace
