// Which (text position, pattern position) pairs of the wildcard matcher
// succeed, computed before the search.
//
// The text is indexed once: for every unit that occurs, the set of positions
// holding it, one bit per position. For a pattern, the table then holds for
// every pattern position p the set of text positions s from which the rest
// of the pattern matches the rest of the text (the matcher's MatchRest(s, p)),
// built from the pattern's end backwards with word-wide operations:
//   end of pattern:  {text length}
//   literal c:       positions of c whose next position is in the set at p + 1
//   '?':             the set at p + 1, plus every position just before one of it
//   '*':             every position up to the last one in the set at p + 1
//                    (all of them when the '*' ends the pattern)
// A run of '?' keeps only the set behind it (and one at its start); a query
// inside the run looks for a member within reach. The sets of a marked text
// are read only before the pass's first mark, so marking while the search
// unwinds leaves every answer of that pass intact. Building costs one pass
// over the pattern, each step touching at most text length / 64 words, and
// stops as soon as a set comes out empty: then nothing before it can match.
#pragma once

#include <cstdint>

namespace keel {

enum : int32_t {
    FILTER_MAX_UNITS = 1024,
    MATCH_WORDS = FILTER_MAX_UNITS / 64,  // bits for text positions 0 .. 1023
};

// Create value-initialised (new MatchTable()): the index starts empty.
struct MatchTable {
    // The indexed text. Slot 0 is the empty set, for units that do not occur.
    uint16_t slotOfUnit[65536];
    uint16_t unitOfSlot[FILTER_MAX_UNITS + 1];
    int32_t slotCount;
    int32_t textLength;
    uint64_t unitSets[FILTER_MAX_UNITS + 1][MATCH_WORDS];

    // The pattern's sets. A row is either its words (only words lo[r] ..
    // hi[r] can be non-zero), or, without words, every position up to top[r],
    // or the positions of unit slot[r] up to top[r]: the sets that a '*' and
    // a literal behind a '*' give, kept in that form so that a chain of
    // single literals between stars costs a bit search per step.
    int32_t patternLength;
    int16_t rowOf[FILTER_MAX_UNITS];  // the row that answers for position p
    uint8_t kind[FILTER_MAX_UNITS];
    int16_t lo[FILTER_MAX_UNITS];
    int16_t hi[FILTER_MAX_UNITS];
    int16_t top[FILTER_MAX_UNITS];
    uint16_t slot[FILTER_MAX_UNITS];
    uint64_t rows[FILTER_MAX_UNITS][MATCH_WORDS];
};

// Indexes text (length below FILTER_MAX_UNITS). Call once per text, before
// BuildMatchRows; MoveTextUnit keeps the index current when a unit changes.
void IndexMatchText(MatchTable* table, const uint16_t* text, int32_t length);

// Records that the unit at s changed from `from` to `to`.
void MoveTextUnit(MatchTable* table, int32_t s, uint16_t from, uint16_t to);

// Builds the sets of a zero-terminated pattern (length below FILTER_MAX_UNITS)
// against the indexed text. Returns whether the whole pattern matches the
// text, i.e. whether MatchStart at (0, 0) succeeds. With decideOnly set only
// that answer counts: a '*'-free segment between a '*' and a set that a '*'
// gave is then settled by one search for its last start, and the sets of the
// segment's positions are left unbuilt (NextMatchFrom must not be asked then).
bool BuildMatchRows(MatchTable* table, const uint16_t* pattern, int32_t length, bool decideOnly = false);

// The smallest i >= s for which MatchRest(i, p) succeeds; -1 if there is none.
// p may be the pattern's end (then only the text's end matches).
int32_t NextMatchFrom(const MatchTable* table, int32_t p, int32_t s);

inline bool MatchesFrom(const MatchTable* table, int32_t p, int32_t s) { return NextMatchFrom(table, p, s) == s; }

}  // namespace keel
