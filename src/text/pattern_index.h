// The prefilter of the text filter: which patterns can match a text at all.
//
// Every pattern is split into its literal runs (the characters between
// wildcards). A pattern can only match when each run occurs in the text, in
// pattern order without overlap, the first at the start when the pattern does
// not begin with a wildcard and the last at the end when it does not end with
// one. An Aho-Corasick automaton over each pattern's longest run finds the
// few patterns worth a closer look in one scan of the text; the ordered-run
// test then drops most of the rest, and the match table (text/match_table.h)
// decides the remainder exactly. Both tests only rule out patterns that
// cannot match, so the filter's answers and masks are those of trying every
// pattern. Masking writes '*', which no literal run holds, so masking never
// makes a ruled-out pattern match.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace keel {

struct LiteralRun {
    int32_t start;   // position in the pattern
    int32_t length;  // units
};

struct IndexedPattern {
    std::u16string units;            // the pattern, zero-terminated by the string
    std::vector<LiteralRun> runs;    // in pattern order
    bool literalStart = false;       // the pattern begins with a literal
    bool literalEnd = false;         // the pattern ends with a literal
};

class PatternIndex {
public:
    // Rebuilds from the patterns in set order.
    void Build(const std::set<std::u16string>& patterns);

    const IndexedPattern& Pattern(int32_t index) const { return patterns_[static_cast<size_t>(index)]; }
    int32_t PatternCount() const { return static_cast<int32_t>(patterns_.size()); }

    // Fills out with the indexes, ascending, of the patterns whose longest run
    // occurs in text (and of those without literal runs); returns their
    // count. out must hold PatternCount() entries. No allocation.
    int32_t Candidates(const uint16_t* text, int32_t length, int32_t* out);

    // The ordered-run test above for one pattern.
    static bool RunsInOrder(const IndexedPattern& pattern, const uint16_t* text, int32_t length);

private:
    struct Edge {
        uint16_t unit;
        int32_t target;
    };
    struct Node {
        int32_t firstEdge = 0;  // edges of a node are sorted by unit
        int32_t edgeCount = 0;
        int32_t fail = 0;
        int32_t output = -1;    // nearest node on the fail chain (itself included) that ends a run
        int32_t runId = -1;     // the run that ends here, if any
    };

    int32_t Child(int32_t node, uint16_t unit) const;
    void BuildAutomaton(const std::vector<std::u16string>& runs);
    void ReportRun(int32_t runId, int32_t* out, int32_t* count);

    std::vector<IndexedPattern> patterns_;
    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    std::vector<std::vector<int32_t>> patternsOfRun_;  // pattern indexes, ascending
    std::vector<int32_t> alwaysCandidates_;            // patterns without literal runs
    std::vector<uint8_t> seenNode_;                    // scratch of one scan
    std::vector<int32_t> seenList_;
    std::vector<uint8_t> chosen_;                      // scratch: pattern already listed
};

}  // namespace keel
