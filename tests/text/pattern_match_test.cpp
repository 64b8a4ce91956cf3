#include "text/pattern_match.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "keel/text/text_filter.h"

namespace {

// The plain backtracking search, without remembered failures: the reference
// the matcher must agree with, answer and marks alike.
struct PlainMatcher {
    std::u16string& text;
    const std::u16string& pattern;
    char16_t mask;
    int marks = 0;

    char16_t T(size_t s) const { return s < text.size() ? text[s] : 0; }
    char16_t P(size_t p) const { return p < pattern.size() ? pattern[p] : 0; }
    void Mark(size_t s) {
        if (mask == 0) return;
        text[s] = mask;
        ++marks;
    }
    bool Star(size_t s, size_t p) {
        for (size_t i = s; i <= text.size(); ++i) {
            if (Start(i, p + 1)) return true;
        }
        return false;
    }
    bool Start(size_t s, size_t p) {
        if (P(p) == 0) return true;
        if (P(p) == u'?') return Rest(s, p + 1) || (T(s) != 0 && Rest(s + 1, p + 1));
        if (P(p) == u'*') return Star(s, p);
        if (P(p) == T(s) && Rest(s + 1, p + 1)) {
            Mark(s);
            return true;
        }
        return false;
    }
    bool Rest(size_t s, size_t p) {
        while (P(p) == u'?') {
            ++p;
            if (Rest(s, p)) return true;
            if (T(s) == 0) return false;
            ++s;
        }
        if (P(p) == u'*') return Star(s, p);
        if (P(p) != T(s)) return false;
        if (P(p) == 0) return true;
        if (!Rest(s + 1, p + 1)) return false;
        Mark(s);
        return true;
    }
};

std::u16string Units(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Random(std::mt19937& rng, const char* alphabet, int maxLength) {
    std::string s;
    int n = static_cast<int>(rng() % static_cast<unsigned>(maxLength + 1));
    size_t k = std::char_traits<char>::length(alphabet);
    for (int i = 0; i < n; ++i) s += alphabet[rng() % k];
    return s;
}

TEST(PatternMatchTest, AgreesWithThePlainSearchOnEveryPass) {
    auto memo = std::make_unique<keel::MatchMemo>();
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::string pattern = Random(rng, "ab*?*?", 7);
        std::u16string mine = Units(Random(rng, "aab*", 14));
        std::u16string plain = mine;
        std::u16string p = Units(pattern);
        keel::MatchPass pass;
        keel::BeginMatchPass(&pass, reinterpret_cast<uint16_t*>(&mine[0]), static_cast<int32_t>(mine.size()),
                             reinterpret_cast<const uint16_t*>(p.c_str()), static_cast<int32_t>(p.size()), u'#',
                             memo.get());
        PlainMatcher ref{plain, p, u'#'};
        ASSERT_EQ(ref.Start(0, 0), keel::MatchStart(&pass, 0, 0)) << pattern;
        EXPECT_EQ(plain, mine) << pattern;
        EXPECT_EQ(ref.marks, pass.maskCount);
    }
}

// Every pattern tried in order, with repeated passes: the filter's answers
// with the prefilter must be those of this plain loop.
std::string PlainFilter(const std::set<std::u16string>& patterns, std::string text, bool* clean) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::u16string original = Units(text);
    std::u16string t = original;
    *clean = true;
    for (const std::u16string& p : patterns) {
        std::u16string probe = original;
        PlainMatcher test{probe, p, 0};
        if (test.Start(0, 0)) *clean = false;
        for (;;) {
            PlainMatcher m{t, p, u'*'};
            m.Start(0, 0);
            if (m.marks == 0) break;
        }
    }
    return std::string(t.begin(), t.end());
}

TEST(PatternMatchTest, PrefilteredFilterAgreesWithTryingEveryPattern) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        keel::TextFilter* f = keel::CreateTextFilter(1);
        std::set<std::u16string> patterns;
        int count = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < count; ++i) {
            std::string p = Random(rng, "abcab*?*", 6);
            if (p.empty()) continue;
            patterns.insert(Units(p));
            f->AddPattern(p.c_str());
        }
        std::string text = Random(rng, "abcAB *", 16);
        bool clean = true;
        std::string expected = PlainFilter(patterns, text, &clean);
        // The filter restores the letter case of unmasked characters.
        for (size_t i = 0; i < text.size(); ++i) {
            if (expected[i] != '*') expected[i] = text[i];
        }
        EXPECT_EQ(clean ? 1 : 0, f->IsClean(text.c_str())) << text;
        std::string buffer = text;
        EXPECT_EQ(1, f->Filter(&buffer[0]));
        EXPECT_EQ(expected, buffer) << text;
        f->Release();
    }
}

TEST(PatternMatchTest, ManyStarsStayWithinTextTimesPattern) {
    // The plain search would try every placement of 14 a's among 1,000.
    auto memo = std::make_unique<keel::MatchMemo>();
    std::u16string text(1000, u'a');
    std::u16string pattern = u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    keel::MatchPass pass;
    keel::BeginMatchPass(&pass, reinterpret_cast<uint16_t*>(&text[0]), 1000,
                         reinterpret_cast<const uint16_t*>(pattern.c_str()), static_cast<int32_t>(pattern.size()),
                         u'*', memo.get());
    EXPECT_FALSE(keel::MatchStart(&pass, 0, 0));
    EXPECT_EQ(std::u16string(1000, u'a'), text);
    EXPECT_EQ(0, pass.maskCount);
}

}  // namespace
