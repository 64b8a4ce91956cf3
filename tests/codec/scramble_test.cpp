// Text scrambler: round trips over every start-window path, and scrambled
// forms checked against a plain re-derivation of the formula, so any change
// of the algorithm, the key or the fill byte is caught.
#include "keel/codec/scramble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keel {
namespace {

// The key and fill byte the library is built with.
const int kKey[6] = {'K', 'e', '7', 'q', '%', 'Z'};
const int kFill = '~';

// Builds the symbol sequence S = W0 W1 W2 T0 T1 ... literally and applies
// T[i] = ((c - S[i + S[i] % 3] + 223) % 223) + 32 to each plain byte.
std::string DeriveScrambled(const std::string& plain) {
    const int n = int(plain.size());
    auto at = [&](int k) { return int(static_cast<unsigned char>(plain[size_t(k)])); };
    std::vector<int> s = {kKey[0], kKey[1], kKey[2]};
    if (n > 3) s[0] = at(n - 1) % 4 == 0 ? at(n - 1) : kKey[2 + at(n - 1) % 4];
    if (n > 4) s[1] = kFill;
    if (n > 5) s[2] = at(n - 2);
    if (n > 6) s[1] = at(n - 3);
    std::string out;
    for (int i = 0; i < n; ++i) {
        int r = s[size_t(i + s[size_t(i)] % 3)];
        int t = (at(i) - r + 223) % 223 + 32;
        s.push_back(t);
        out += char(t);
    }
    return out;
}

std::string Scrambled(std::string text) {
    ScrambleText(&text[0], int32_t(text.size()));
    return text;
}

std::string Unscrambled(std::string text) {
    UnscrambleText(&text[0], int32_t(text.size()));
    return text;
}

// Lengths 1..12 (every start-window path) and a longer text; the last bytes
// cover each remainder mod 4, 'd', 'h' and 'l' being multiples of 4.
const char* const kTexts[] = {
    "a", "ab", "abc", "abcd", "abcde", "abcdef", "abcdefg", "abcdefgh",
    "Hello worl", "Hello world", "Hello, world", "H", "GH", "~~~~~~~~l",
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~ and bytes \xA0\xC9\xE9\xFE at the end",
};

TEST(Scramble, MatchesDerivationAndRoundTrips) {
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        const std::string plain = text;
        const std::string scrambled = Scrambled(plain);
        EXPECT_EQ(scrambled, DeriveScrambled(plain));
        for (char c : scrambled) {
            EXPECT_GE(static_cast<unsigned char>(c), 32);
            EXPECT_LE(static_cast<unsigned char>(c), 254);
        }
        EXPECT_EQ(Unscrambled(scrambled), plain);
    }
}

// Worked by hand. "Cool" ends in 'l' (108, a multiple of 4 and of 3), so the
// window is 108 'e' '7' and T0 = (67 - 108 + 223) % 223 + 32 = 214; then
// T1 = T2 = (111 - 214 + 223) % 223 + 32 = 152 and T3 = (108 - 152 + 223) %
// 223 + 32 = 211. "Coom" ends in 'm' (109 mod 4 = 1), so W0 is Key[3] 'q'
// (113, 113 mod 3 = 2): T0 = (67 - '7' + 223) % 223 + 32 = 44.
TEST(Scramble, FixedVectors) {
    EXPECT_EQ(Scrambled("Cool"), std::string("\xD6\x98\x98\xD3"));
    EXPECT_EQ(Scrambled("Coom")[0], ',');
}

TEST(Scramble, LengthLimitsAndNull) {
    char buf[8] = "abcdefg";
    ScrambleText(buf, 3);
    EXPECT_EQ(std::string(buf + 3), "defg");  // nothing past length
    UnscrambleText(buf, 3);
    EXPECT_EQ(std::string(buf), "abcdefg");
    ScrambleText(buf, 0);
    ScrambleText(buf, -5);
    UnscrambleText(buf, 0);
    EXPECT_EQ(std::string(buf), "abcdefg");
    ScrambleText(nullptr, 4);
    UnscrambleText(nullptr, 4);
}

}  // namespace
}  // namespace keel
