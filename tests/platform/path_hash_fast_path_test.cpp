// Archive keys depend on HashPath giving the same value on every path it
// takes: the printable-ASCII shortcut must match the general multibyte
// conversion for every path it accepts, and leave every other path to it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "keel/platform/path_hash.h"
#include "platform/path_hash_internal.h"

namespace {

struct PathCase {
    std::string path;
    bool shortcut;  // whether the printable-ASCII normalisation takes it
};

std::vector<PathCase> Cases() {
    return {
        {"a", true},
        {"ab", true},
        {"Data/Map.TXT", true},
        {"data\\map.txt", true},
        {"/Maps/TOWN\\a.Dat", true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        {"@[`{ ~!#$%&'()*+,-.:;<=>?^_|}0123456789", true},  // neighbours of the letters
        {"//double//slashes\\\\", true},
        {std::string(259, 'Q'), true},
        {std::string(260, 'q'), false},   // too long for both
        {"", false},                        // empty: fails on both
        {"tab\there", false},               // control bytes go the general way
        {"del\x7F", false},
        {"caf\xC3\xA9/Map", false},         // UTF-8 bytes: locale-dependent, general way
        {"\xC4\xB0stanbul", false},
        {"bad\xFF", false},
    };
}

void ExpectSameAsGeneral(const char* locale) {
    SCOPED_TRACE(locale);
    for (const PathCase& c : Cases()) {
        SCOPED_TRACE(c.path.substr(0, 40));
        wchar_t general[keel::PATH_WIDE_UNITS];
        wchar_t shortcut[keel::PATH_WIDE_UNITS];
        int generalOk = keel::NormalisePathWide(c.path.c_str(), general);
        int shortcutOk = keel::NormalisePrintableAsciiPath(c.path.c_str(), shortcut);
        EXPECT_EQ(shortcutOk, c.shortcut ? 1 : 0);
        if (shortcutOk) {
            ASSERT_EQ(generalOk, 1);
            EXPECT_EQ(std::wcscmp(shortcut, general), 0);
        }
        for (int kind = 1; kind <= 4; ++kind) {
            uint32_t viaPath = 0x12345678u, viaGeneral = 0x12345678u;
            int pathOk = keel::HashPath(kind, c.path.c_str(), &viaPath);
            EXPECT_EQ(pathOk, generalOk) << "kind " << kind;
            if (generalOk) {
                ASSERT_EQ(keel::HashWideString(kind, general, &viaGeneral), 1);
                EXPECT_EQ(viaPath, viaGeneral) << "kind " << kind;
            }
        }
    }
}

TEST(PathHashFastPath, MatchesTheGeneralConversionInEveryLocale) {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8", ""}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        ExpectSameAsGeneral(locale);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(PathHashFastPath, KnownValues) {
    uint32_t h = 0;
    ASSERT_EQ(keel::HashPath(1, "AB", &h), 1);
    EXPECT_EQ(h, 3299u);  // 'a' * 33 + 'b'
    ASSERT_EQ(keel::HashPath(4, "a/B", &h), 1);
    EXPECT_EQ(h, (0x62u * 131 + 0x5Cu) * 131 + 0x61u);  // backward over "a\b"
}

}  // namespace
