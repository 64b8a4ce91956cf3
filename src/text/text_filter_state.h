// The data of one TextFilter (see keel/text/text_filter.h).
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "text/pattern_index.h"
#include "text/pattern_match.h"

namespace keel {

struct TextFilterState {
    explicit TextFilterState(int32_t utf8Flag) : utf8(utf8Flag) {}

    std::set<std::u16string> patterns;      // lower-cased, ordered by code units
    std::bitset<65536> allowedChars;        // lower-cased; none set: no restriction
    int32_t allowedCount = 0;
    uint16_t text[FILTER_MAX_UNITS] = {};       // the last input, in its own case
    uint16_t lowerText[FILTER_MAX_UNITS] = {};  // the same, lower-cased
    uint16_t maskChar = 0;
    int32_t maskCount = 0;
    volatile int32_t refCount = 1;
    int32_t utf8;

    // Built from patterns on the first test after the list changed.
    PatternIndex index;
    bool indexStale = true;
    std::vector<int32_t> candidates;  // PatternCount() entries
    std::unique_ptr<MatchTable> matchTable{new (std::nothrow) MatchTable()};
    char output[3 * FILTER_MAX_UNITS] = {};  // Filter's result before it is copied back
};

}  // namespace keel
