#include "text/pattern_match.h"

#include <cstring>

namespace keel {

namespace {

size_t Bit(const MatchPass* pass, int32_t s, int32_t p) {
    return static_cast<size_t>(p) * static_cast<size_t>(pass->textLength + 1) + static_cast<size_t>(s);
}

bool Failed(const uint8_t* table, size_t bit) { return (table[bit >> 3] & (1u << (bit & 7))) != 0; }
void SetFailed(uint8_t* table, size_t bit) { table[bit >> 3] = uint8_t(table[bit >> 3] | (1u << (bit & 7))); }

void Mark(MatchPass* pass, int32_t s) {
    if (pass->maskChar == 0) return;
    pass->text[s] = pass->maskChar;
    ++pass->maskCount;
}

// '*' at p: MatchStart(i, p + 1) for i = s, s + 1, ... up to the terminator;
// the first success wins. A star that failed from i fails from every later
// position too, so the loop stops at the first position known to fail, and
// every position it tried is remembered (in the MatchStart table: both
// routines treat a star the same way).
bool MatchStar(MatchPass* pass, int32_t s, int32_t p) {
    int32_t i = s;
    for (; i <= pass->textLength; ++i) {
        if (Failed(pass->memo->failedStart, Bit(pass, i, p))) break;
        if (MatchStart(pass, i, p + 1)) return true;
    }
    for (int32_t j = s; j < i; ++j) SetFailed(pass->memo->failedStart, Bit(pass, j, p));
    return false;
}

bool StartUnremembered(MatchPass* pass, int32_t s, int32_t p) {
    uint16_t pc = pass->pattern[p];
    if (pc == '?') {
        if (MatchRest(pass, s, p + 1)) return true;
        if (s >= pass->textLength) return false;
        return MatchRest(pass, s + 1, p + 1);
    }
    if (pc == pass->text[s]) {
        if (!MatchRest(pass, s + 1, p + 1)) return false;
        Mark(pass, s);
        return true;
    }
    return false;
}

bool RestUnremembered(MatchPass* pass, int32_t s, int32_t p) {
    while (pass->pattern[p] == '?') {
        ++p;
        if (MatchRest(pass, s, p)) return true;
        if (s >= pass->textLength) return false;
        ++s;
    }
    if (pass->pattern[p] == '*') return MatchStar(pass, s, p);
    if (pass->pattern[p] != pass->text[s]) return false;
    if (pass->pattern[p] == 0) return true;  // both at their terminators
    if (!MatchRest(pass, s + 1, p + 1)) return false;
    Mark(pass, s);
    return true;
}

}  // namespace

void BeginMatchPass(MatchPass* pass, uint16_t* text, int32_t textLength, const uint16_t* pattern,
                    int32_t patternLength, uint16_t maskChar, MatchMemo* memo) {
    pass->text = text;
    pass->textLength = textLength;
    pass->pattern = pattern;
    pass->patternLength = patternLength;
    pass->maskChar = maskChar;
    pass->maskCount = 0;
    pass->memo = memo;
    size_t bytes = (static_cast<size_t>(patternLength + 1) * static_cast<size_t>(textLength + 1) + 7) / 8;
    std::memset(memo->failedStart, 0, bytes);
    std::memset(memo->failedRest, 0, bytes);
}

bool MatchStart(MatchPass* pass, int32_t s, int32_t p) {
    uint16_t pc = pass->pattern[p];
    if (pc == 0) return true;
    if (pc == '*') return MatchStar(pass, s, p);
    size_t bit = Bit(pass, s, p);
    if (Failed(pass->memo->failedStart, bit)) return false;
    if (StartUnremembered(pass, s, p)) return true;
    SetFailed(pass->memo->failedStart, bit);
    return false;
}

bool MatchRest(MatchPass* pass, int32_t s, int32_t p) {
    if (pass->pattern[p] == '*') return MatchStar(pass, s, p);
    size_t bit = Bit(pass, s, p);
    if (Failed(pass->memo->failedRest, bit)) return false;
    if (RestUnremembered(pass, s, p)) return true;
    SetFailed(pass->memo->failedRest, bit);
    return false;
}

}  // namespace keel
