// Path hashes: the four kinds over UTF-16 units, the kind and argument checks,
// and the normalisation of narrow paths.
#include "keel/platform/path_hash.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "keel/text/ansi_code_page.h"
#include "platform/path_hash_internal.h"

namespace keel {
namespace {

struct WideCase {
    const wchar_t* text;
    uint32_t byKind[4];  // kinds 1, 2, 3, 4
};

const WideCase kWideCases[] = {
    {L"", {0, 0, 0, 0}},
    {L"ab", {3299, 12805, 3331, 12935}},
    {L"data\\maps\\town\\market.dds", {0x1A0A89D4u, 0x08BCAE30u, 0x03F63E54u, 0xEE5CD7E0u}},
    // U+1F600 is the pair D83D DE00 in every build; the backward kinds take
    // DE00 before D83D.
    {L"a\U0001F600b", {0x03E9AAA0u, 0x46109342u, 0x0401FB60u, 0x47B22AEEu}},
};

TEST(PathHash, WideStringKinds) {
    for (const WideCase& c : kWideCases) {
        for (int kind = 1; kind <= 4; ++kind) {
            SCOPED_TRACE(kind);
            uint32_t h = 0xDEADBEEFu;
            ASSERT_EQ(HashWideString(kind, c.text, &h), 1);
            EXPECT_EQ(h, c.byKind[kind - 1]);
        }
    }
}

TEST(PathHash, RefusedKindsAndArguments) {
    const int badKinds[] = {-1, 0, 5, 63, 64};
    for (int kind : badKinds) {
        SCOPED_TRACE(kind);
        uint32_t h = 7;
        EXPECT_EQ(HashWideString(kind, L"ab", &h), 0);
        EXPECT_EQ(HashPath(kind, "ab", &h), 0);
        EXPECT_EQ(h, 7u);
    }
    uint32_t h = 0;
    EXPECT_EQ(HashWideString(1, nullptr, &h), 0);
    EXPECT_EQ(HashWideString(1, L"ab", nullptr), 0);
    EXPECT_EQ(HashPath(1, nullptr, &h), 0);
    EXPECT_EQ(HashPath(1, "ab", nullptr), 0);
}

TEST(PathHash, PathSpellingsHashAlike) {
    for (int kind = 1; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        uint32_t a = 0, b = 0, wide = 0;
        ASSERT_EQ(HashPath(kind, "Data/Map.TXT", &a), 1);
        ASSERT_EQ(HashPath(kind, "data\\map.txt", &b), 1);
        ASSERT_EQ(HashWideString(kind, L"data\\map.txt", &wide), 1);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, wide);
    }
}

TEST(PathHash, PathLengthLimit) {
    uint32_t h = 0;
    const std::string longest(259, 'a');
    EXPECT_EQ(HashPath(1, longest.c_str(), &h), 1);
    const std::string tooLong(260, 'a');
    EXPECT_EQ(HashPath(1, tooLong.c_str(), &h), 0);
    // An empty path names no file: nothing is converted, so it fails.
    EXPECT_EQ(HashPath(1, "", &h), 0);
}

TEST(PathHash, NormaliseLowersAndTurnsSlashes) {
    wchar_t out[PATH_WIDE_UNITS];
    ASSERT_EQ(NormalisePathWide("/Maps/TOWN\\a.Dat", out), 1);
    EXPECT_EQ(std::wstring(out), std::wstring(L"\\maps\\town\\a.dat"));
    EXPECT_EQ(NormalisePathWide(nullptr, out), 0);
}

// Non-ASCII bytes are taken in the ANSI code page, whatever locale the host
// has set: each path must hash like its UTF-16 text.
struct CodePageCase {
    uint32_t codePage;
    const char* path;
    const wchar_t* text;  // the path as UTF-16, lowered, with backslashes
};

const CodePageCase kCodePageCases[] = {
    {1252, "Caf\xE9/men\xFC.txt", L"caf\u00E9\\men\u00FC.txt"},  // e acute, u diaeresis
    {1252, "\x80uro\\price", L"\u20ACuro\\price"},                // the euro sign, not U+0080
    {936, "DATA\\\xD6\xD0\xCE\xC4.txt", L"data\\\u4E2D\u6587.txt"},     // GBK double bytes
    {1251, "\xEA\xE0\xF0\xF2\xE0/A", L"\u043A\u0430\u0440\u0442\u0430\\a"},  // Cyrillic
};

TEST(PathHash, NonAsciiPathsAreTakenInTheAnsiCodePageInEveryLocale) {
    const char* saved = setlocale(LC_ALL, nullptr);
    const std::string previousLocale = saved ? saved : "C";
    const uint32_t previousPage = GetAnsiCodePage();
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (setlocale(LC_ALL, locale) == nullptr) continue;
        for (const CodePageCase& c : kCodePageCases) {
            SCOPED_TRACE(std::string(locale) + " code page " + std::to_string(c.codePage));
            // On Windows the system's code page always applies.
            if (SetAnsiCodePage(c.codePage) == 0) continue;
            for (int kind = 1; kind <= 4; ++kind) {
                uint32_t fromPath = 0, fromText = 1;
                ASSERT_EQ(HashPath(kind, c.path, &fromPath), 1) << "kind " << kind;
                ASSERT_EQ(HashWideString(kind, c.text, &fromText), 1);
                EXPECT_EQ(fromPath, fromText) << "kind " << kind;
            }
        }
    }
    SetAnsiCodePage(previousPage);
    setlocale(LC_ALL, previousLocale.c_str());
}

// A byte the code page does not define cannot be converted.
TEST(PathHash, ABadSequenceFails) {
    const uint32_t previousPage = GetAnsiCodePage();
    if (SetAnsiCodePage(936) == 0) GTEST_SKIP() << "code page 936 is not available here";
    uint32_t h = 0;
    EXPECT_EQ(HashPath(1, "half\xD6", &h), 0);  // a lead byte without its trail byte
    SetAnsiCodePage(previousPage);
}

}  // namespace
}  // namespace keel
