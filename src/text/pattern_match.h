// The wildcard matcher of the text filter.
//
// One pass matches one pattern against the lower-cased text from its start.
// The search is the plain backtracking one ('*' tries the shortest run first,
// '?' tries the empty choice first), and the first match found marks the text
// units that the pattern's literal characters matched, on the way back out.
// Before the search, a match table (text/match_table.h) settles which
// (text position, pattern position) pairs succeed; the search consults it and
// never enters a pair that fails, so it walks straight down the path the
// plain search would find first, giving the same answer and the same marks.
// A pass costs one table build (pattern length x text length / 64 word
// operations at most) plus a walk of at most text length + pattern length
// steps.
#pragma once

#include <cstdint>

#include "text/match_table.h"

namespace keel {

struct MatchPass {
    uint16_t* text;           // zero-terminated; marked in place
    int32_t textLength;       // units before the terminator
    const uint16_t* pattern;  // zero-terminated
    int32_t patternLength;
    uint16_t maskChar;        // 0: only test
    int32_t maskCount;        // units marked by this pass
    MatchTable* table;
};

// Prepares a pass and builds the table; returns whether the pattern matches.
// The table must hold the index of this text (IndexMatchText; marks of
// earlier passes keep it current). Both lengths must be below
// FILTER_MAX_UNITS.
bool BeginMatchPass(MatchPass* pass, uint16_t* text, int32_t textLength, const uint16_t* pattern,
                    int32_t patternLength, uint16_t maskChar, MatchTable* table);

// The routine used at a pattern's start and after each '*'.
bool MatchStart(MatchPass* pass, int32_t s, int32_t p);
// The routine used everywhere else.
bool MatchRest(MatchPass* pass, int32_t s, int32_t p);

}  // namespace keel
