#include "text/match_table.h"

#include <cstring>

#include "platform/check.h"

namespace keel {

namespace {

const uint64_t kAll = ~uint64_t(0);

enum : uint8_t { ROW_WORDS, ROW_PREFIX, ROW_UNIT_PREFIX };

int32_t LowestBit(uint64_t bits) { return __builtin_ctzll(bits); }
int32_t HighestBit(uint64_t bits) { return 63 - __builtin_clzll(bits); }

// The last position at or before s in a set of words; -1 if none.
int32_t LastAtOrBefore(const uint64_t* set, int32_t s) {
    if (s < 0) return -1;
    int32_t w = s >> 6;
    uint64_t bits = set[w] & (kAll >> (63 - (s & 63)));
    while (bits == 0) {
        if (--w < 0) return -1;
        bits = set[w];
    }
    return w * 64 + HighestBit(bits);
}

// The first position at or behind s in words from .. to of a set; -1 if none.
int32_t FirstAtOrBehind(const uint64_t* set, int32_t from, int32_t to, int32_t s) {
    int32_t w = s >> 6;
    if (from > to || w > to) return -1;
    uint64_t bits = w < from ? set[w = from] : set[w] & (kAll << (s & 63));
    while (bits == 0) {
        if (++w > to) return -1;
        bits = set[w];
    }
    return w * 64 + LowestBit(bits);
}

// The last start s at or before maxEnd from which the '*'-free segment
// (literals and '?') matches text up to an end at or before maxEnd; -1 if
// none. Candidate starts are tried a word at a time, from the top: for the
// starts of word w, the sets of the segment's positions are built backwards
// in a window of words w .. w + length / 64 + 1, which holds every end that
// such a start can reach.
int32_t LastSegmentAt(const MatchTable* t, const uint16_t* segment, int32_t length, int32_t maxEnd) {
    uint64_t y[MATCH_WORDS + 1];
    int32_t topWord = maxEnd >> 6;
    for (int32_t w = topWord; w >= 0; --w) {
        int32_t k = length / 64 + 2;
        if (k > MATCH_WORDS - w) k = MATCH_WORDS - w;
        for (int32_t i = 0; i < k; ++i) {
            int32_t word = w + i;
            y[i] = word < topWord ? kAll : (word == topWord ? kAll >> (63 - (maxEnd & 63)) : 0);
        }
        y[k] = 0;
        uint64_t any = 1;
        for (int32_t j = length - 1; j >= 0 && any != 0; --j) {
            any = 0;
            if (segment[j] == '?') {
                for (int32_t i = 0; i < k; ++i) any |= y[i] |= (y[i] >> 1) | (y[i + 1] << 63);
            } else {
                const uint64_t* unit = t->unitSets[t->slotOfUnit[segment[j]]] + w;
                for (int32_t i = 0; i < k; ++i) any |= y[i] = unit[i] & ((y[i] >> 1) | (y[i + 1] << 63));
            }
        }
        if (any != 0 && y[0] != 0) return w * 64 + HighestBit(y[0]);
    }
    return -1;
}

void SetPrefixRow(MatchTable* t, int32_t p, int32_t last) {
    t->kind[p] = ROW_PREFIX;
    t->top[p] = static_cast<int16_t>(last);
}

// Narrows row r's word range to its non-zero words.
bool TrimRow(MatchTable* t, int32_t r) {
    int32_t lo = t->lo[r];
    int32_t hi = t->hi[r];
    while (lo <= hi && t->rows[r][lo] == 0) ++lo;
    while (hi >= lo && t->rows[r][hi] == 0) --hi;
    t->lo[r] = static_cast<int16_t>(lo);
    t->hi[r] = static_cast<int16_t>(hi);
    return lo <= hi;
}

// Gives row r its words.
void SpellOut(MatchTable* t, int32_t r) {
    if (t->kind[r] == ROW_WORDS) return;
    int32_t last = t->top[r];
    int32_t topWord = last >> 6;
    const uint64_t* unit = t->kind[r] == ROW_UNIT_PREFIX ? t->unitSets[t->slot[r]] : nullptr;
    for (int32_t w = 0; w <= topWord; ++w) t->rows[r][w] = unit != nullptr ? unit[w] : kAll;
    t->rows[r][topWord] &= kAll >> (63 - (last & 63));
    t->kind[r] = ROW_WORDS;
    t->lo[r] = 0;
    t->hi[r] = static_cast<int16_t>(topWord);
    TrimRow(t, r);
}

uint64_t WordOf(const MatchTable* t, int32_t r, int32_t w) {
    return (w >= t->lo[r] && w <= t->hi[r]) ? t->rows[r][w] : 0;
}

// Row p: the positions of unit c whose successor is in row `next`.
bool LiteralRow(MatchTable* t, int32_t p, int32_t next, uint16_t c) {
    uint16_t slot = t->slotOfUnit[c];
    const uint64_t* unit = t->unitSets[slot];
    if (t->kind[next] == ROW_PREFIX) {
        int32_t last = LastAtOrBefore(unit, t->top[next] - 1);
        t->kind[p] = ROW_UNIT_PREFIX;
        t->slot[p] = slot;
        t->top[p] = static_cast<int16_t>(last);
        return last >= 0;
    }
    SpellOut(t, next);
    const uint64_t* in = t->rows[next];
    uint64_t* out = t->rows[p];
    int32_t lo = t->lo[next];
    int32_t hi = t->hi[next];
    for (int32_t w = lo; w < hi; ++w) out[w] = unit[w] & ((in[w] >> 1) | (in[w + 1] << 63));
    out[hi] = unit[hi] & (in[hi] >> 1);
    if (lo > 0) {
        --lo;
        out[lo] = unit[lo] & (in[lo + 1] << 63);
    }
    t->kind[p] = ROW_WORDS;
    t->lo[p] = static_cast<int16_t>(lo);
    t->hi[p] = static_cast<int16_t>(hi);
    return TrimRow(t, p);
}

// The last position of a non-empty row.
int32_t LastOfRow(const MatchTable* t, int32_t r) {
    if (t->kind[r] != ROW_WORDS) return t->top[r];
    return t->hi[r] * 64 + HighestBit(t->rows[r][t->hi[r]]);
}

// Row p: the positions with a member of row `next` within reach (0 .. reach
// steps ahead), by doubling the covered distance.
bool OptionalRunRow(MatchTable* t, int32_t p, int32_t next, int32_t reach) {
    if (t->kind[next] == ROW_PREFIX) {
        SetPrefixRow(t, p, t->top[next]);
        return true;
    }
    SpellOut(t, next);
    uint64_t* out = t->rows[p];
    for (int32_t w = t->lo[next]; w <= t->hi[next]; ++w) out[w] = t->rows[next][w];
    t->kind[p] = ROW_WORDS;
    t->lo[p] = t->lo[next];
    t->hi[p] = t->hi[next];
    for (int32_t covered = 0; covered < reach;) {
        int32_t k = covered + 1 <= reach - covered ? covered + 1 : reach - covered;  // shift by k
        int32_t q = k >> 6;
        int32_t b = k & 63;
        int32_t lo = t->lo[p] - q - 1 < 0 ? 0 : t->lo[p] - q - 1;
        // Ascending: word w reads only words w + q and w + q + 1, not yet changed.
        for (int32_t w = lo; w <= t->hi[p]; ++w) {
            uint64_t a = WordOf(t, p, w + q);
            uint64_t c = WordOf(t, p, w + q + 1);
            uint64_t shifted = b == 0 ? a : ((a >> b) | (c << (64 - b)));
            out[w] = WordOf(t, p, w) | shifted;
        }
        t->lo[p] = static_cast<int16_t>(lo);
        covered += k;
    }
    return TrimRow(t, p);
}

void ClearRow(MatchTable* t, int32_t r) {
    t->kind[r] = ROW_WORDS;
    t->lo[r] = 1;
    t->hi[r] = 0;
    t->rowOf[r] = static_cast<int16_t>(r);
}

// The first member at or behind s of row r; -1 if none.
int32_t FirstMember(const MatchTable* t, int32_t r, int32_t s) {
    int32_t found = -1;
    if (t->kind[r] == ROW_PREFIX) {
        found = s;
    } else if (t->kind[r] == ROW_UNIT_PREFIX) {
        found = FirstAtOrBehind(t->unitSets[t->slot[r]], 0, MATCH_WORDS - 1, s);
    } else {
        found = FirstAtOrBehind(t->rows[r], t->lo[r], t->hi[r], s);
    }
    return found <= t->top[r] || t->kind[r] == ROW_WORDS ? found : -1;
}

bool IsWildcard(uint16_t unit) { return unit == '*' || unit == '?'; }

// Wildcards before the '*' at *p keep its set: they are answered from its row.
void AbsorbWildcards(MatchTable* t, const uint16_t* pattern, int32_t* p) {
    int32_t star = *p;
    while (*p > 0 && IsWildcard(pattern[*p - 1])) t->rowOf[--*p] = static_cast<int16_t>(star);
}

// Longer segments go through the sets: a search may try every word of
// starts, and its cost per word grows with the segment's length squared.
const int32_t kMaxSearchedSegment = 64;

// For the last literal p of a '*'-free segment of 2 .. kMaxSearchedSegment
// units: the '*' just before the segment, or -1.
int32_t StarBeforeSegment(const uint16_t* pattern, int32_t p) {
    int32_t a = p;
    while (a > 0 && a > p - kMaxSearchedSegment && pattern[a - 1] != '*') --a;
    return (a > 0 && a < p && pattern[a - 1] == '*') ? a - 1 : -1;
}

// Whether the units before the first '*' can match at the text's start: the
// positions they can reach, from position 0, must not run out. Only rules out.
bool HeadCanMatch(const MatchTable* t, const uint16_t* pattern, int32_t m) {
    uint64_t x[MATCH_WORDS] = {1};
    int32_t hi = 0;  // the highest word that can be non-zero
    for (int32_t p = 0; p < m && pattern[p] != '*'; ++p) {
        if (hi < MATCH_WORDS - 1) ++hi;
        const uint64_t* unit = pattern[p] == '?' ? nullptr : t->unitSets[t->slotOfUnit[pattern[p]]];
        uint64_t any = 0;
        // Descending: word w reads words w and w - 1, not yet changed.
        for (int32_t w = hi; w >= 0; --w) {
            uint64_t here = unit != nullptr ? x[w] & unit[w] : x[w];
            uint64_t below = w == 0 ? 0 : (unit != nullptr ? x[w - 1] & unit[w - 1] : x[w - 1]);
            x[w] = (here << 1) | (below >> 63) | (unit != nullptr ? 0 : x[w]);
            any |= x[w];
        }
        if (any == 0) return false;
    }
    return true;
}

}  // namespace

void IndexMatchText(MatchTable* t, const uint16_t* text, int32_t length) {
    for (int32_t k = 1; k < t->slotCount; ++k) t->slotOfUnit[t->unitOfSlot[k]] = 0;
    t->slotCount = 1;
    t->textLength = length;
    std::memset(t->unitSets[0], 0, sizeof t->unitSets[0]);
    for (int32_t s = 0; s < length; ++s) {
        uint16_t slot = t->slotOfUnit[text[s]];
        if (slot == 0) {
            slot = static_cast<uint16_t>(t->slotCount++);
            t->slotOfUnit[text[s]] = slot;
            t->unitOfSlot[slot] = text[s];
            std::memset(t->unitSets[slot], 0, sizeof t->unitSets[slot]);
        }
        t->unitSets[slot][s >> 6] |= uint64_t(1) << (s & 63);
    }
}

void MoveTextUnit(MatchTable* t, int32_t s, uint16_t from, uint16_t to) {
    uint16_t slot = t->slotOfUnit[from];
    if (slot != 0) t->unitSets[slot][s >> 6] &= ~(uint64_t(1) << (s & 63));
    slot = t->slotOfUnit[to];
    if (slot == 0) {
        KEEL_CHECK_VOID(t->slotCount <= FILTER_MAX_UNITS);
        slot = static_cast<uint16_t>(t->slotCount++);
        t->slotOfUnit[to] = slot;
        t->unitOfSlot[slot] = to;
        std::memset(t->unitSets[slot], 0, sizeof t->unitSets[slot]);
    }
    t->unitSets[slot][s >> 6] |= uint64_t(1) << (s & 63);
}

bool BuildMatchRows(MatchTable* t, const uint16_t* pattern, int32_t m, bool decideOnly) {
    KEEL_CHECK(m >= 0 && m < FILTER_MAX_UNITS, false);
    t->patternLength = m;
    if (m == 0) return true;
    if (decideOnly && pattern[0] != '*' && !HeadCanMatch(t, pattern, m)) return false;
    int32_t n = t->textLength;
    t->rowOf[m] = static_cast<int16_t>(m);
    t->kind[m] = ROW_WORDS;
    t->rows[m][n >> 6] = uint64_t(1) << (n & 63);
    t->lo[m] = t->hi[m] = static_cast<int16_t>(n >> 6);
    int32_t runEnd = m;  // the first position behind the current run of '?'
    for (int32_t p = m - 1; p >= 0; --p) {
        uint16_t pc = pattern[p];
        bool nonEmpty = true;
        t->rowOf[p] = static_cast<int16_t>(p);
        if (pc == '?') {
            if (p + 1 == m || pattern[p + 1] != '?') runEnd = p + 1;
            if (p > 0 && pattern[p - 1] == '?') {
                t->rowOf[p] = static_cast<int16_t>(runEnd);  // answered from the run's end
            } else {
                nonEmpty = OptionalRunRow(t, p, runEnd, runEnd - p);
            }
        } else if (pc == '*') {
            SetPrefixRow(t, p, p + 1 == m ? n : LastOfRow(t, p + 1));
            // Wildcards before a '*' keep its set: answer them from its row.
            AbsorbWildcards(t, pattern, &p);
        } else if (decideOnly && t->kind[t->rowOf[p + 1]] == ROW_PREFIX && StarBeforeSegment(pattern, p) >= 0) {
            // '*' segment '*': only the segment's last start below the next set counts.
            int32_t star = StarBeforeSegment(pattern, p);
            int32_t last = LastSegmentAt(t, pattern + star + 1, p - star, t->top[t->rowOf[p + 1]]);
            nonEmpty = last >= 0;
            p = star;
            t->rowOf[p] = static_cast<int16_t>(p);
            SetPrefixRow(t, p, last);
            AbsorbWildcards(t, pattern, &p);
        } else {
            nonEmpty = LiteralRow(t, p, t->rowOf[p + 1], pc);
        }
        if (!nonEmpty) {
            for (int32_t q = 0; q <= p; ++q) ClearRow(t, q);
            return false;
        }
    }
    return MatchesFrom(t, 0, 0);
}

int32_t NextMatchFrom(const MatchTable* t, int32_t p, int32_t s) {
    if (s > t->textLength) return -1;
    int32_t r = t->rowOf[p];
    int32_t found = FirstMember(t, r, s);
    if (found < 0) return -1;
    found -= r - p;  // a member within reach of a '?' run
    return found > s ? found : s;
}

}  // namespace keel
