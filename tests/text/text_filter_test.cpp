/*
 * Exercises the text filter: wildcard patterns, the list of allowed characters, masking in place,
 * text encodings, list files and reference counts. Most tests build a filter through MakeFilter,
 * ask IsClean for a verdict and run Filtered to see the masked text. The root path and the ANSI
 * code page are shared by the whole process, so a test that changes one puts it back at its end.
 */
#include "keel/text/text_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keel/filesystem/vfs.h"
#include "keel/platform/log.h"
#include "keel/text/ansi_code_page.h"
#include "platform/log_internal.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

using keel_test::LogOf;

// Filters are reference counted and start with a count of one, so the smart pointer gives up that
// one reference instead of deleting the object.
struct FilterDeleter {
    void operator()(keel::TextFilter* f) const { f->Release(); }
};
using FilterPtr = std::unique_ptr<keel::TextFilter, FilterDeleter>;

FilterPtr MakeFilter(std::vector<const char*> patterns, int32_t utf8 = 1) {
    FilterPtr f(keel::CreateTextFilter(utf8));
    for (const char* p : patterns) EXPECT_EQ(1, f->AddPattern(p));
    return f;
}

// Filter writes into its argument, so the text is copied to a writable buffer with a terminator.
// The result is read up to the first zero, since masking can shorten the text.
std::string Filtered(keel::TextFilter* f, std::string text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    EXPECT_EQ(1, f->Filter(buffer.data()));
    return buffer.data();
}

// A pattern must cover the whole text unless stars open it up, and '?' stands for one character or
// none: "a?c" hits "ac" and "abc" but not "abbc".
TEST(TextFilterTest, PatternsAreAnchoredAndCaseBlind) {
    struct Case {
        const char* pattern;
        const char* text;
        int32_t clean;
    } cases[] = {
        {"abc", "abc", 0},      {"abc", "ABC", 0},     {"abc", "xabcx", 1},   {"*abc*", "xAbCx", 0},
        {"*abc*", "abc", 0},    {"a?c", "ac", 0},      {"a?c", "abc", 0},     {"a?c", "abbc", 1},
        {"?", "", 0},           {"?", "x", 0},         {"?", "xy", 1},        {"abc*", "abcdef", 0},
        {"*abc", "xxabc", 0},   {"*abc", "abcx", 1},   {"a*b*c", "aXbYc", 0}, {"a*b*c", "acb", 1},
        {"*", "anything", 0},   {"*??*", "a", 0},      {"ab?", "ab", 0},      {"b*d", "bad", 0},
    };
    for (const Case& c : cases) {
        // A new filter for each case keeps earlier patterns from deciding the result.
        FilterPtr f = MakeFilter({c.pattern});
        EXPECT_EQ(c.clean, f->IsClean(c.text)) << c.pattern << " / " << c.text;
    }
}

// Only characters matched by the pattern's own letters turn into '*'; what a wildcard covers
// stays. In "xBAD bd" the pattern "*b?d*" first masks B and D around the A, then hits "bd" with
// '?' standing for nothing.
TEST(TextFilterTest, FilterMasksLiteralsOfEveryMatch) {
    struct Case {
        std::vector<const char*> patterns;
        const char* text;
        const char* expected;
    } cases[] = {
        {{"*bad*"}, "Bad words", "*** words"},
        {{"*bad*"}, "bad bad", "*** ***"},  // two passes
        {{"b*d"}, "bad", "*a*"},            // what '*' covers stays
        {{"*bad*"}, "a * star", "a * star"},
        {{"*b?d*"}, "xBAD bd", "x*A* **"},
        {{"*ab*", "*bc*"}, "abc", "**c"},   // the first pattern's mask hides "bc"
        {{"*x*"}, "clean", "clean"},
    };
    for (const Case& c : cases) {
        FilterPtr f = MakeFilter(c.patterns);
        EXPECT_EQ(c.expected, Filtered(f.get(), c.text)) << c.text;
    }
}

TEST(TextFilterTest, AllowedCharactersRestrictText) {
    // Without patterns, the allowed characters alone decide. Case does not matter here either:
    // "aBc" admits both "abc" and "ABC".
    FilterPtr f = MakeFilter({});
    EXPECT_EQ(1, f->AddAllowedChars("aBc\r\n"));
    EXPECT_EQ(1, f->IsClean("abc"));
    EXPECT_EQ(1, f->IsClean("ABC"));
    EXPECT_EQ(0, f->IsClean("abd"));
    EXPECT_EQ(0, f->IsClean("ab c"));  // spaces are never allowed
    EXPECT_EQ("ab*", Filtered(f.get(), "abd"));
    EXPECT_EQ("ab*c", Filtered(f.get(), "ab c"));
}

// IsClean answers 0 for text it cannot process as well as for a hit. The refused texts given to f
// hold no 'x', so their 0 comes from the length or the encoding, not from the pattern.
TEST(TextFilterTest, EmptyTextAndBadInput) {
    FilterPtr f = MakeFilter({"*x*"});
    char empty[1] = {0};
    EXPECT_EQ(1, f->Filter(empty));
    EXPECT_EQ(1, f->IsClean(""));
    std::string longText(1024, 'a');
    EXPECT_EQ(0, f->IsClean(longText.c_str()));
    EXPECT_EQ(0, f->Filter(&longText[0]));
    EXPECT_EQ(std::string(1024, 'a'), longText);  // untouched on failure
    // The longest text accepted is 1023 bytes; 1024 is refused, for patterns too.
    EXPECT_EQ(1, f->IsClean(std::string(1023, 'a').c_str()));
    char invalid[] = "ab\xC3(";
    EXPECT_EQ(0, f->IsClean(invalid));
    EXPECT_EQ(0, f->Filter(invalid));
    EXPECT_STREQ("ab\xC3(", invalid);
    // An overlong zero must not end the text before the words behind it.
    FilterPtr bad = MakeFilter({"*bad*"});
    char overlong[] = "ok\xC0\x80 bad";
    EXPECT_EQ(0, bad->IsClean(overlong));
    EXPECT_EQ(0, bad->Filter(overlong));
    EXPECT_STREQ("ok\xC0\x80 bad", overlong);
    EXPECT_EQ(0, f->AddPattern(std::string(1024, 'x').c_str()));
    EXPECT_EQ(0, f->AddPattern("\xFF"));
}

TEST(TextFilterTest, Utf8TextKeepsItsBytes) {
    // A lone surrogate (ED A0 80) and non-ASCII letters pass through unchanged.
    FilterPtr f = MakeFilter({"*\xC3\xA9t\xC3\xA9*"});  // "été"
    // Each masked character becomes one '*' whatever its byte length: the five bytes of "ÉTÉ"
    // shrink to three. The star already in the text is left alone.
    EXPECT_EQ("x \xED\xA0\x80 * ***!", Filtered(f.get(), "x \xED\xA0\x80 * \xC3\x89T\xC3\x89!"));
    EXPECT_EQ("\xD0\x9F\xE4\xB8\xAD", Filtered(f.get(), "\xD0\x9F\xE4\xB8\xAD"));
    FilterPtr cyr = MakeFilter({"*\xD0\xB4\xD0\xB0*"});  // "да"
    EXPECT_EQ(0, cyr->IsClean("\xD0\x94\xD0\x90"));      // "ДА"
}

// Lower-casing has to reach beyond ASCII and Latin-1, and masking still counts characters:
// "ÇİNGENE" is nine bytes but gives seven stars.
TEST(TextFilterTest, CapitalsOfEveryLanguageMatchLowerCasePatterns) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* filtered;
    } cases[] = {
        // Turkish: İ lowers to i, so "ÇİNGENE" hits "*çingene*".
        {"*\xC3\xA7ingene*", "\xC3\x87\xC4\xB0NGENE!", "*******!"},
        // Vietnamese: Ạ (U+1EA0) hits ạ (U+1EA1).
        {"*\xE1\xBA\xA1*", "x\xE1\xBA\xA0x", "x*x"},
        // Cyrillic past U+04BF: Ӂ (U+04C1) hits ӂ (U+04C2).
        {"*\xD3\x82*", "\xD3\x81", "*"},
        // Latin capital gamma Ɣ (U+0194) hits ɣ (U+0263).
        {"*\xC9\xA3*", "a\xC6\x94", "a*"},
    };
    for (const Case& c : cases) {
        FilterPtr f = MakeFilter({c.pattern});
        EXPECT_EQ(0, f->IsClean(c.text)) << c.text;
        EXPECT_EQ(c.filtered, Filtered(f.get(), c.text)) << c.text;
    }
}

TEST(TextFilterTest, AnsiTextInTheConfiguredCodePage) {
    uint32_t before = keel::GetAnsiCodePage();
    // Skipping here leaves nothing to restore, because the code page was not changed.
    if (keel::SetAnsiCodePage(1252) == 0) GTEST_SKIP() << "code page 1252 not available";
    FilterPtr latin = MakeFilter({"*\xE9t\xE9*"}, 0);  // "été" in 1252
    EXPECT_EQ(0, latin->IsClean("L'\xC9T\xC9"));
    EXPECT_EQ("L'***!", Filtered(latin.get(), "L'\xC9T\xC9!"));
    if (keel::SetAnsiCodePage(936) == 1) {
        FilterPtr gbk = MakeFilter({"*\xB2\xBB\xBA\xC3*"}, 0);  // "不好" in GBK
        // Two characters of two bytes each give two stars, so masking counts characters in this
        // code page as well.
        EXPECT_EQ("a**b", Filtered(gbk.get(), "a\xB2\xBB\xBA\xC3" "b"));
        EXPECT_EQ(0, gbk->IsClean("\xB2"));  // a lead byte with nothing behind it
    }
    keel::SetAnsiCodePage(before);
}

TEST(TextFilterTest, LoadsListsWithMarkAndCrLf) {
    keel_test::TempFolder folder;
    folder.Write("words.txt", "\xEF\xBB\xBF" "*foo*\r\n\r\n*bar*\r\n*baz*");
    folder.Write("chars.txt", "abfor\r\nz \tx\r\n");
    folder.Write("empty.txt", "");
    keel::SetRootPath(folder.str().c_str());
    FilterPtr f(keel::CreateTextFilter(1));
    EXPECT_EQ(1, f->LoadPatterns("words.txt"));
    EXPECT_EQ(0, f->IsClean("FOO"));  // the mark did not stick to the first pattern
    EXPECT_EQ(0, f->IsClean("xbarx"));
    EXPECT_EQ(0, f->IsClean("baz"));   // the last line has no line feed
    EXPECT_EQ(1, f->IsClean("qux"));
    EXPECT_EQ(1, f->LoadAllowedChars("chars.txt"));
    EXPECT_EQ(1, f->IsClean("zax"));
    // "qux" was clean before the allowed characters were loaded; now 'q' and 'u' are not among
    // them.
    EXPECT_EQ(0, f->IsClean("qux"));
    EXPECT_EQ(0, f->LoadPatterns("missing.txt"));
    EXPECT_EQ(0, f->LoadPatterns("empty.txt"));
    // Every letter of "zfoo" is allowed, so the 0 can only come from "*foo*", which outlived both
    // failed loads.
    EXPECT_EQ(0, f->IsClean("zfoo"));  // the lists kept what they had
    keel::SetRootPath(nullptr);
}

TEST(TextFilterTest, RefusedLineIsLoggedWithItsNumber) {
    keel_test::TempFolder folder;
    folder.Write("words.txt", "*ok*\n" + std::string(1100, 'x') + "\n*fine*\n");
    keel::SetRootPath(folder.str().c_str());
    FilterPtr f(keel::CreateTextFilter(1));
    std::string log = LogOf([&] { EXPECT_EQ(1, f->LoadPatterns("words.txt")); });
    EXPECT_NE(std::string::npos, log.find("words.txt, line 2"));
    EXPECT_EQ(std::string::npos, log.find("line 1,"));
    EXPECT_EQ(0, f->IsClean("fine"));
    keel::SetRootPath(nullptr);
}

// A filter that takes only lines starting with '#' (without the mark).
class HashLinesFilter : public keel::TextFilter {
public:
    HashLinesFilter() : TextFilter(1) {}
    // LoadPatterns reaches this override for each line, so a 0 returned here makes it log the line
    // as refused. An empty line is refused too, as its first character is the terminator.
    int32_t AddPattern(const char* line) override { return line[0] == '#' ? TextFilter::AddPattern(line + 1) : 0; }
};

TEST(TextFilterTest, LoadersCallTheDerivedLineOperation) {
    keel_test::TempFolder folder;
    folder.Write("words.txt", "#*one*\n*two*\n");
    keel::SetRootPath(folder.str().c_str());
    // Held by a raw pointer because the test checks the count that the last Release returns.
    auto* f = new HashLinesFilter;
    std::string log = LogOf([&] { EXPECT_EQ(1, f->LoadPatterns("words.txt")); });
    EXPECT_NE(std::string::npos, log.find("line 2"));
    EXPECT_EQ(0, f->IsClean("one"));
    EXPECT_EQ(1, f->IsClean("two"));
    EXPECT_EQ(0, f->Release());
    keel::SetRootPath(nullptr);
}

TEST(TextFilterTest, ReferenceCounting) {
    keel::TextFilter* f = keel::CreateTextFilter(0);
    ASSERT_NE(nullptr, f);
    // Starts out non-null, so the null check below proves that the failing call cleared it.
    void* out = &out;
    EXPECT_EQ(static_cast<int32_t>(0x80004005u), f->QueryInterface(nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(2, f->AddRef());
    EXPECT_EQ(1, f->Release());
    EXPECT_EQ(0, f->Release());
}

// The plain search tries every way of spreading the a's over the text and
// does not finish; the remembered failures make it quick. The 'b?c' tail
// keeps the run-order test from ruling the pattern out beforehand.
TEST(TextFilterTest, ManyStarsDoNotBacktrackForever) {
    FilterPtr f = MakeFilter({"*a*a*a*a*a*a*a*a*a*a*a*a*b?c"});
    // Two characters between 'b' and 'c' are one more than '?' can cover, so this text is clean,
    // while "bxc" below is a hit.
    std::string text = std::string(1000, 'a') + "bxxc";
    EXPECT_EQ(1, f->IsClean(text.c_str()));
    EXPECT_EQ(text, Filtered(f.get(), text));
    std::string hit = std::string(1000, 'a') + "bxc";
    EXPECT_EQ(0, f->IsClean(hit.c_str()));
    std::string masked = Filtered(f.get(), hit);
    // Each star takes as little as it can: the pattern's twelve a's mask the first twelve of the
    // text, the last star covers the other 988, and the 'x' under '?' stays.
    EXPECT_EQ(std::string(12, '*') + std::string(988, 'a') + "*x*", masked);
}

}  // namespace
