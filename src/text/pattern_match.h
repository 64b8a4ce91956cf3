// The wildcard matcher of the text filter.
//
// One pass matches one pattern against the lower-cased text from its start.
// The search is the plain backtracking one ('*' tries the shortest run first,
// '?' tries the empty choice first), and the first match found marks the text
// units that the pattern's literal characters matched, on the way back out.
// Because a failed (text position, pattern position) pair fails again, the
// pass remembers failed pairs; every pass is then bounded by
// text length x pattern length while giving the same answer and the same
// marks as the plain search.
#pragma once

#include <cstdint>

namespace keel {

enum : int32_t { FILTER_MAX_UNITS = 1024 };

// Bits for every (pattern position, text position) pair of the longest text
// and pattern, one table per routine.
struct MatchMemo {
    uint8_t failedStart[(FILTER_MAX_UNITS * (FILTER_MAX_UNITS + 1) + 7) / 8];
    uint8_t failedRest[(FILTER_MAX_UNITS * (FILTER_MAX_UNITS + 1) + 7) / 8];
};

struct MatchPass {
    uint16_t* text;           // zero-terminated; marked in place
    int32_t textLength;       // units before the terminator
    const uint16_t* pattern;  // zero-terminated
    int32_t patternLength;
    uint16_t maskChar;        // 0: only test
    int32_t maskCount;        // units marked by this pass
    MatchMemo* memo;
};

// Prepares a pass (clears the part of the memo it uses). Both lengths must be
// below FILTER_MAX_UNITS.
void BeginMatchPass(MatchPass* pass, uint16_t* text, int32_t textLength, const uint16_t* pattern,
                    int32_t patternLength, uint16_t maskChar, MatchMemo* memo);

// The routine used at a pattern's start and after each '*'.
bool MatchStart(MatchPass* pass, int32_t s, int32_t p);
// The routine used everywhere else.
bool MatchRest(MatchPass* pass, int32_t s, int32_t p);

}  // namespace keel
