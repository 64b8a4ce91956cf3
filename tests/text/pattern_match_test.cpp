/*
 * Compares the wildcard matcher and the filter built on it with slow, simple searches over random
 * patterns and texts. IndexMatchText prepares a table for a text, BeginMatchPass or BuildMatchRows
 * adds a pattern, and MatchStart then gives the answer and masks the matched literals. Small
 * alphabets make matches and near misses frequent, and fixed seeds make a failure repeatable. A
 * '?' stands for one character or none, a '*' for any run.
 */
#include "text/pattern_match.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "keel/text/text_filter.h"

namespace {

// The plain backtracking search: the reference the matcher must agree with,
// answer and marks alike. With `remember` set it skips (routine, text
// position, pattern position) triples that failed before in this pass, which
// keeps long inputs affordable without changing any result.
struct PlainMatcher {
    // A reference, so marks go straight into the caller's string and a later pass sees them.
    std::u16string& text;
    const std::u16string& pattern;
    // 0 means answer only, leaving the text unchanged.
    char16_t mask;
    int marks = 0;
    bool remember = false;
    // One flag per routine, pattern position and text position, ends included. Its initialiser
    // reads text, pattern and remember, so it must be declared after them.
    std::vector<char> failed = std::vector<char>(remember ? 2 * (text.size() + 1) * (pattern.size() + 1) : 0, 0);

    // Reading past the end gives 0, which lets both ends be compared like ordinary characters.
    char16_t T(size_t s) const { return s < text.size() ? text[s] : 0; }
    char16_t P(size_t p) const { return p < pattern.size() ? pattern[p] : 0; }
    void Mark(size_t s) {
        if (mask == 0) return;
        text[s] = mask;
        ++marks;
    }
    // Tries each place the star could stop, the end of the text included. It goes on with Start,
    // not Rest, so a star at the end of the pattern accepts whatever text is left.
    bool Star(size_t s, size_t p) {
        for (size_t i = s; i <= text.size(); ++i) {
            if (Start(i, p + 1)) return true;
        }
        return false;
    }
    char& Failed(int routine, size_t s, size_t p) {
        return failed[(static_cast<size_t>(routine) * (pattern.size() + 1) + p) * (text.size() + 1) + s];
    }
    // Remembering failures is sound because marks are written only after everything behind them
    // has matched, and that success goes straight up to the caller. No failure is looked up in a
    // text that changed since.
    bool Start(size_t s, size_t p) {
        if (!remember) return StartStep(s, p);
        if (Failed(0, s, p)) return false;
        bool hit = StartStep(s, p);
        Failed(0, s, p) = !hit;
        return hit;
    }
    bool Rest(size_t s, size_t p) {
        if (!remember) return RestStep(s, p);
        if (Failed(1, s, p)) return false;
        bool hit = RestStep(s, p);
        Failed(1, s, p) = !hit;
        return hit;
    }
    // Differs from RestStep at the end of the pattern: here the match succeeds even with text left
    // over. So "ab*" matches "abc" through the star, while "ab" fails on it because Rest finds the
    // c.
    bool StartStep(size_t s, size_t p) {
        if (P(p) == 0) return true;
        if (P(p) == u'?') return Rest(s, p + 1) || (T(s) != 0 && Rest(s + 1, p + 1));
        if (P(p) == u'*') return Star(s, p);
        if (P(p) == T(s) && Rest(s + 1, p + 1)) {
            Mark(s);
            return true;
        }
        return false;
    }
    bool RestStep(size_t s, size_t p) {
        // Each '?' is first tried as nothing, then as one character, which needs text to be left.
        while (P(p) == u'?') {
            ++p;
            if (Rest(s, p)) return true;
            if (T(s) == 0) return false;
            ++s;
        }
        if (P(p) == u'*') return Star(s, p);
        // This test comes before the one for the pattern's end, so a pattern that ends while text
        // remains fails here; the next line is reached with 0 only if both have ended.
        if (P(p) != T(s)) return false;
        if (P(p) == 0) return true;
        if (!Rest(s + 1, p + 1)) return false;
        Mark(s);
        return true;
    }
};

std::u16string Units(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Lengths run from 0 to maxLength. A letter repeated in the alphabet is drawn more often: "aab"
// gives an a two times in three.
std::string Random(std::mt19937& rng, const char* alphabet, int maxLength) {
    std::string s;
    int n = static_cast<int>(rng() % static_cast<unsigned>(maxLength + 1));
    size_t k = std::char_traits<char>::length(alphabet);
    for (int i = 0; i < n; ++i) s += alphabet[rng() % k];
    return s;
}

struct PassCase {
    const char* patternAlphabet;
    int patternLength;
    const char* textAlphabet;
    int textLength;
    bool remember;  // reference with remembered failures (long texts)
    int rounds;
};

// Repeated passes over one text, as Filter runs them: every pass must give the
// plain search's answer and marks, on the text the earlier passes marked.
TEST(PatternMatchTest, AgreesWithThePlainSearchOnEveryPass) {
    const PassCase cases[] = {
        {"ab*?*?", 7, "aab*", 14, false, 20000},
        {"ab*???", 10, "ab", 20, false, 5000},
        {"aab*?", 40, "aaab", 300, true, 300},
        {"ab?????*", 24, "aab", 1023, true, 40},
    };
    // One table serves all rounds, so anything left over from an earlier text or pattern would
    // show as a difference.
    auto table = std::make_unique<keel::MatchTable>();
    std::mt19937 rng(7);
    for (const PassCase& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            std::u16string p = Units(Random(rng, c.patternAlphabet, c.patternLength));
            std::u16string mine = Units(Random(rng, c.textAlphabet, c.textLength));
            std::u16string plain = mine;
            int32_t n = static_cast<int32_t>(mine.size());
            // Indexed once per text, ahead of the passes. Later passes must match the text as
            // already marked without indexing it again.
            keel::IndexMatchText(table.get(), reinterpret_cast<uint16_t*>(&mine[0]), n);
            for (int pass = 0; pass < 50; ++pass) {
                // Built anew for each pass, since failures remembered before the marks may not be
                // carried over. The mask '#' is in no alphabet, so a marked character cannot match
                // a literal again.
                PlainMatcher ref{plain, p, u'#', 0, c.remember};
                bool expected = ref.Start(0, 0);
                keel::MatchPass mp;
                bool possible = keel::BeginMatchPass(&mp, reinterpret_cast<uint16_t*>(&mine[0]), n,
                                                     reinterpret_cast<const uint16_t*>(p.c_str()),
                                                     static_cast<int32_t>(p.size()), u'#', table.get());
                std::string shown(p.begin(), p.end());
                // BeginMatchPass must already know the full answer; MatchStart repeats it and sets
                // the marks.
                ASSERT_EQ(expected, possible) << shown;
                ASSERT_EQ(expected, keel::MatchStart(&mp, 0, 0)) << shown;
                ASSERT_EQ(plain, mine) << shown;
                ASSERT_EQ(ref.marks, mp.maskCount) << shown;
                // Without marks the text is unchanged and a further pass would only repeat this
                // one. That covers failed matches and those made of wildcards alone.
                if (ref.marks == 0) break;
            }
        }
    }
}

// The table against the plain MatchRest at every (pattern, text) position
// pair, across word boundaries, with long runs of '?' and with segments
// between stars both shorter and longer than the ones searched directly.
TEST(PatternMatchTest, TableHoldsExactlyThePairsThatMatch) {
    auto table = std::make_unique<keel::MatchTable>();
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        const char* alphabets[] = {"ab*?", "ab*???????", "aaaaaaaaaaaaaaaaaaaab??*"};
        std::u16string p = Units(Random(rng, alphabets[round % 3], round % 3 == 2 ? 150 : 30));
        std::u16string text = Units(Random(rng, "aab", round % 4 == 0 ? 1023 : 200));
        int32_t n = static_cast<int32_t>(text.size());
        int32_t m = static_cast<int32_t>(p.size());
        keel::IndexMatchText(table.get(), reinterpret_cast<const uint16_t*>(text.c_str()), n);
        // With mask 0 the text stays as it is, so one matcher and its remembered failures can
        // serve all the queries below.
        PlainMatcher ref{text, p, 0, 0, true};
        std::string shown(p.begin(), p.end());
        bool expected = ref.Start(0, 0);
        ASSERT_EQ(expected, keel::BuildMatchRows(table.get(), reinterpret_cast<const uint16_t*>(p.c_str()), m, true))
            << shown;
        // This second call fills the rows that NextMatchFrom reads below; the call with true is
        // checked for its answer alone.
        ASSERT_EQ(expected, keel::BuildMatchRows(table.get(), reinterpret_cast<const uint16_t*>(p.c_str()), m)) << shown;
        for (int32_t q = m; q >= 0 && m > 0; --q) {
            int32_t next = -1;  // the smallest matching position at or behind s
            // Going down from the end carries the nearest match along. If the rest matches at 3
            // and 7 only, the answer is -1 above 7, then 7 down to 4, then 3.
            for (int32_t s = n; s >= 0; --s) {
                if (ref.Rest(static_cast<size_t>(s), static_cast<size_t>(q))) next = s;
                ASSERT_EQ(next, keel::NextMatchFrom(table.get(), q, s)) << shown << " at " << q << ", " << s;
            }
        }
    }
}

// Every pattern tried in order, with repeated passes: the filter's answers
// with the prefilter must be those of this plain loop.
std::string PlainFilter(const std::set<std::u16string>& patterns, std::string text, bool* clean) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::u16string original = Units(text);
    std::u16string t = original;
    *clean = true;
    // The set gives sorted order without duplicates, and order matters because marks hide
    // characters from later patterns. On "ab", the pattern "a*" comes first and leaves "*b", so
    // "ab" no longer matches; the other way round the result would be "**".
    for (const std::u16string& p : patterns) {
        // Cleanness is judged on the unmarked text, so each pattern gets a fresh copy.
        std::u16string probe = original;
        PlainMatcher test{probe, p, 0};
        if (test.Start(0, 0)) *clean = false;
        // Ends because a pattern's '*' is a wildcard and is not compared as a literal: each
        // marking pass uses up characters for good.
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
            // An empty pattern would match any text in the reference, so it is given to neither
            // side.
            if (p.empty()) continue;
            patterns.insert(Units(p));
            f->AddPattern(p.c_str());
        }
        std::string text = Random(rng, "abcAB *", 16);
        bool clean = true;
        std::string expected = PlainFilter(patterns, text, &clean);
        // The filter restores the letter case of unmasked characters.
        for (size_t i = 0; i < text.size(); ++i) {
            // The reference worked on lower case text; characters it did not mask get their
            // original case back before the comparison.
            if (expected[i] != '*') expected[i] = text[i];
        }
        EXPECT_EQ(clean ? 1 : 0, f->IsClean(text.c_str())) << text;
        std::string buffer = text;
        // The answer is 1 whether or not something was masked.
        EXPECT_EQ(1, f->Filter(&buffer[0]));
        EXPECT_EQ(expected, buffer) << text;
        f->Release();
    }
}

TEST(PatternMatchTest, ManyStarsStayWithinTextTimesPattern) {
    // The plain search would try every placement of 14 a's among 1,000.
    auto table = std::make_unique<keel::MatchTable>();
    // There is no b in the text, so the match must fail, but a plain search learns that only after
    // trying all the placements.
    std::u16string text(1000, u'a');
    std::u16string pattern = u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    keel::IndexMatchText(table.get(), reinterpret_cast<const uint16_t*>(text.c_str()), 1000);
    keel::MatchPass pass;
    EXPECT_FALSE(keel::BeginMatchPass(&pass, reinterpret_cast<uint16_t*>(&text[0]), 1000,
                                      reinterpret_cast<const uint16_t*>(pattern.c_str()),
                                      static_cast<int32_t>(pattern.size()), u'*', table.get()));
    // MatchStart may still be called after a negative BeginMatchPass; it must fail too and leave
    // the text and the mark count untouched.
    EXPECT_FALSE(keel::MatchStart(&pass, 0, 0));
    EXPECT_EQ(std::u16string(1000, u'a'), text);
    EXPECT_EQ(0, pass.maskCount);
}

}  // namespace
