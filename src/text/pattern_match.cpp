#include "text/pattern_match.h"

namespace keel {

namespace {

void Mark(MatchPass* pass, int32_t s) {
    if (pass->maskChar == 0) return;
    MoveTextUnit(pass->table, s, pass->text[s], pass->maskChar);
    pass->text[s] = pass->maskChar;
    ++pass->maskCount;
}

// '*' at p: MatchStart(i, p + 1) for i = s, s + 1, ... up to the terminator;
// the first success wins. The table names that first i directly.
// Wildcards between two stars that answer from the later star's row are
// passed at s without marks ('?' empty, '*' with no units), so the search
// continues at that later star.
bool MatchStar(MatchPass* pass, int32_t s, int32_t p) {
    if (p + 1 == pass->patternLength) return true;  // MatchStart at the pattern's end
    int32_t later = pass->table->rowOf[p + 1];
    if (later > p + 1 && pass->pattern[later] == '*') return MatchStar(pass, s, later);
    int32_t i = NextMatchFrom(pass->table, p + 1, s);
    return i >= 0 && MatchStart(pass, i, p + 1);
}

bool StartStep(MatchPass* pass, int32_t s, int32_t p) {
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

bool RestStep(MatchPass* pass, int32_t s, int32_t p) {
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

bool BeginMatchPass(MatchPass* pass, uint16_t* text, int32_t textLength, const uint16_t* pattern,
                    int32_t patternLength, uint16_t maskChar, MatchTable* table) {
    pass->text = text;
    pass->textLength = textLength;
    pass->pattern = pattern;
    pass->patternLength = patternLength;
    pass->maskChar = maskChar;
    pass->maskCount = 0;
    pass->table = table;
    return BuildMatchRows(table, pattern, patternLength);
}

bool MatchStart(MatchPass* pass, int32_t s, int32_t p) {
    uint16_t pc = pass->pattern[p];
    if (pc == 0) return true;
    if (pc == '*') return MatchStar(pass, s, p);
    if (!MatchesFrom(pass->table, p, s)) return false;
    return StartStep(pass, s, p);
}

bool MatchRest(MatchPass* pass, int32_t s, int32_t p) {
    if (pass->pattern[p] == '*') return MatchStar(pass, s, p);
    if (!MatchesFrom(pass->table, p, s)) return false;
    return RestStep(pass, s, p);
}

}  // namespace keel
