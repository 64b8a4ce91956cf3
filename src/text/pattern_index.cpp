/*
 * Narrows a pattern set down to the patterns that could match a text, working on 16-bit units.
 * Build splits each pattern into literal runs, gives each distinct longest run an id and passes
 * those runs to BuildAutomaton, which makes a trie with fail links. Candidates walks the text
 * through that automaton with Child and hands the runs it meets to ReportRun. Both use scratch
 * members that Build sizes and that each scan must leave zeroed, so one index can serve only one
 * scan at a time. RunsInOrder needs no index state, just one split pattern and the text.
 */
#include "text/pattern_index.h"

#include <algorithm>
#include <deque>
#include <map>

namespace keel {

namespace {

bool IsWildcard(char16_t u) { return u == u'*' || u == u'?'; }

// Runs come out non-empty and in pattern order: "ab*?c" gives {0, 2} and {4, 1}. An empty pattern
// gives no runs and leaves both flags false.
IndexedPattern SplitPattern(const std::u16string& units) {
    IndexedPattern out;
    out.units = units;
    int32_t n = static_cast<int32_t>(units.size());
    for (int32_t i = 0; i < n;) {
        if (IsWildcard(units[static_cast<size_t>(i)])) {
            ++i;
            continue;
        }
        int32_t start = i;
        while (i < n && !IsWildcard(units[static_cast<size_t>(i)])) ++i;
        out.runs.push_back({start, i - start});
    }
    out.literalStart = n > 0 && !IsWildcard(units.front());
    out.literalEnd = n > 0 && !IsWildcard(units.back());
    return out;
}

// Returns an index into pattern.runs, or -1 without runs. The strict comparison keeps the earliest
// of equally long runs.
int32_t LongestRun(const IndexedPattern& pattern) {
    int32_t best = -1;
    for (size_t i = 0; i < pattern.runs.size(); ++i) {
        if (best < 0 || pattern.runs[i].length > pattern.runs[static_cast<size_t>(best)].length) {
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

bool SameUnits(const uint16_t* text, const char16_t* run, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] != static_cast<uint16_t>(run[i])) return false;
    }
    return true;
}

// The first position at or behind from where run occurs, or -1.
int32_t FindRun(const uint16_t* text, int32_t length, int32_t from, const char16_t* run, int32_t runLength) {
    // run[0] is read before any length check, so runLength must be at least 1. The bound keeps the
    // whole run inside the text; a run longer than what is left yields -1.
    for (int32_t i = from; i + runLength <= length; ++i) {
        if (text[i] == static_cast<uint16_t>(run[0]) && SameUnits(text + i, run, runLength)) return i;
    }
    return -1;
}

}  // namespace

// A pattern's index is its position in the set's order, so each list filled here is ascending. The
// scratch arrays are sized last because seenNode_ needs the final node count.
void PatternIndex::Build(const std::set<std::u16string>& patterns) {
    patterns_.clear();
    alwaysCandidates_.clear();
    std::map<std::u16string, int32_t> runIds;
    std::vector<std::u16string> runs;
    patternsOfRun_.clear();
    for (const std::u16string& units : patterns) {
        int32_t index = static_cast<int32_t>(patterns_.size());
        patterns_.push_back(SplitPattern(units));
        const IndexedPattern& pattern = patterns_.back();
        int32_t longest = LongestRun(pattern);
        if (longest < 0) {
            alwaysCandidates_.push_back(index);
            continue;
        }
        const LiteralRun& run = pattern.runs[static_cast<size_t>(longest)];
        std::u16string text = units.substr(static_cast<size_t>(run.start), static_cast<size_t>(run.length));
        // Patterns with the same longest run share one id: "ab*c" and "ab?d" both land in the list
        // of "ab". emplace leaves an existing id alone, and a new id equals the index of the
        // entries appended next.
        auto found = runIds.emplace(text, static_cast<int32_t>(runs.size()));
        if (found.second) {
            runs.push_back(text);
            patternsOfRun_.emplace_back();
        }
        patternsOfRun_[static_cast<size_t>(found.first->second)].push_back(index);
    }
    BuildAutomaton(runs);
    seenNode_.assign(nodes_.size(), 0);
    seenList_.clear();
    seenList_.reserve(nodes_.size());
    chosen_.assign(patterns_.size(), 0);
}

void PatternIndex::BuildAutomaton(const std::vector<std::u16string>& runs) {
    // A trie with ordered children first, then flattened into sorted edges.
    std::vector<std::map<uint16_t, int32_t>> children(1);
    std::vector<int32_t> runAt(1, -1);
    for (size_t id = 0; id < runs.size(); ++id) {
        int32_t node = 0;
        for (char16_t c : runs[id]) {
            auto& kids = children[static_cast<size_t>(node)];
            auto it = kids.find(static_cast<uint16_t>(c));
            if (it == kids.end()) {
                int32_t next = static_cast<int32_t>(children.size());
                // Must come before children grows: emplace_back may reallocate and leave kids
                // dangling.
                kids.emplace(static_cast<uint16_t>(c), next);
                children.emplace_back();
                runAt.push_back(-1);
                node = next;
            } else {
                node = it->second;
            }
        }
        runAt[static_cast<size_t>(node)] = static_cast<int32_t>(id);
    }
    nodes_.assign(children.size(), Node());
    edges_.clear();
    for (size_t i = 0; i < children.size(); ++i) {
        nodes_[i].firstEdge = static_cast<int32_t>(edges_.size());
        nodes_[i].edgeCount = static_cast<int32_t>(children[i].size());
        nodes_[i].runId = runAt[i];
        // The map yields units in ascending order, which the binary search in Child relies on. All
        // edges must be in place before the fail links are computed, since that step calls Child.
        for (const auto& kid : children[i]) edges_.push_back({kid.first, kid.second});
    }
    // Fail and output links, breadth first.
    std::deque<int32_t> queue;
    for (const auto& kid : children[0]) queue.push_back(kid.second);
    for (int32_t node : queue) nodes_[static_cast<size_t>(node)].output = runAt[static_cast<size_t>(node)] >= 0 ? node : -1;
    while (!queue.empty()) {
        int32_t node = queue.front();
        queue.pop_front();
        for (const auto& kid : children[static_cast<size_t>(node)]) {
            // A fail target is always shallower than its node, so breadth-first order guarantees
            // that the links followed here are final.
            int32_t f = nodes_[static_cast<size_t>(node)].fail;
            int32_t target = -1;
            for (;;) {
                target = Child(f, kid.first);
                if (target >= 0 || f == 0) break;
                f = nodes_[static_cast<size_t>(f)].fail;
            }
            Node& next = nodes_[static_cast<size_t>(kid.second)];
            next.fail = target >= 0 ? target : 0;
            // With runs "abc" and "b", the node for "ab" ends no run but fails to the node for
            // "b", so its output is that node.
            next.output = next.runId >= 0 ? kid.second : nodes_[static_cast<size_t>(next.fail)].output;
            queue.push_back(kid.second);
        }
    }
}

// Returns -1 when there is no such edge, at the root too; following fail links is left to the
// caller.
int32_t PatternIndex::Child(int32_t node, uint16_t unit) const {
    const Node& n = nodes_[static_cast<size_t>(node)];
    const Edge* first = edges_.data() + n.firstEdge;
    const Edge* last = first + n.edgeCount;
    const Edge* it = std::lower_bound(first, last, unit, [](const Edge& e, uint16_t u) { return e.unit < u; });
    return (it != last && it->unit == unit) ? it->target : -1;
}

void PatternIndex::ReportRun(int32_t runId, int32_t* out, int32_t* count) {
    for (int32_t index : patternsOfRun_[static_cast<size_t>(runId)]) {
        if (chosen_[static_cast<size_t>(index)] != 0) continue;
        chosen_[static_cast<size_t>(index)] = 1;
        out[(*count)++] = index;
    }
}

int32_t PatternIndex::Candidates(const uint16_t* text, int32_t length, int32_t* out) {
    int32_t count = 0;
    for (int32_t index : alwaysCandidates_) {
        chosen_[static_cast<size_t>(index)] = 1;
        out[count++] = index;
    }
    int32_t node = 0;
    // The size test skips the scan when there is no node besides the root, and also keeps
    // nodes_[0] from being read when nodes_ is empty.
    for (int32_t i = 0; i < length && nodes_.size() > 1; ++i) {
        int32_t next = Child(node, text[i]);
        // For run "ab" and text "aab", the second 'a' has no edge from node "a", so the walk falls
        // back to the root, takes its 'a' edge and still finds "ab" at position 1.
        while (next < 0 && node != 0) {
            node = nodes_[static_cast<size_t>(node)].fail;
            next = Child(node, text[i]);
        }
        node = next >= 0 ? next : 0;
        // Walk the runs ending here; a node already seen had its whole chain
        // reported then, so each node is visited once per scan.
        for (int32_t hit = nodes_[static_cast<size_t>(node)].output; hit >= 0 && seenNode_[static_cast<size_t>(hit)] == 0;
             hit = nodes_[static_cast<size_t>(nodes_[static_cast<size_t>(hit)].fail)].output) {
            seenNode_[static_cast<size_t>(hit)] = 1;
            seenList_.push_back(hit);
            ReportRun(nodes_[static_cast<size_t>(hit)].runId, out, &count);
            if (hit == 0) break;
        }
    }
    // Clearing only the touched entries keeps the reset proportional to the hits instead of the
    // automaton's size.
    for (int32_t hit : seenList_) seenNode_[static_cast<size_t>(hit)] = 0;
    seenList_.clear();
    for (int32_t i = 0; i < count; ++i) chosen_[static_cast<size_t>(out[i])] = 0;
    // Hits arrive in text order, so the ascending order must be restored.
    std::sort(out, out + count);
    return count;
}

// The gap widths between runs are not checked: "a?b" passes on "axxb", so true only means that a
// match is not ruled out.
bool PatternIndex::RunsInOrder(const IndexedPattern& pattern, const uint16_t* text, int32_t length) {
    const char16_t* units = pattern.units.data();
    int32_t pos = 0;
    // Without runs this wraps around, but the loop is then never entered and the result is true.
    size_t last = pattern.runs.size() - 1;
    for (size_t i = 0; i < pattern.runs.size(); ++i) {
        const LiteralRun& run = pattern.runs[i];
        const char16_t* literal = units + run.start;
        // Tested before the start case because a wildcard-free pattern has a single run that is
        // both first and last; the start case alone would let "ab" pass on "abc".
        if (i == last && pattern.literalEnd) {
            int32_t start = length - run.length;
            // start < pos rejects overlap as well as a run longer than the text, where start is
            // negative. "ab*b" on "ab" has pos 2 and start 1, so it fails.
            if (start < pos || (i == 0 && pattern.literalStart && start != 0)) return false;
            return SameUnits(text + start, literal, run.length);
        }
        if (i == 0 && pattern.literalStart) {
            if (run.length > length || !SameUnits(text, literal, run.length)) return false;
            pos = run.length;
            continue;
        }
        // Taking the earliest occurrence leaves the most text for later runs, so no backtracking
        // is needed.
        int32_t found = FindRun(text, length, pos, literal, run.length);
        if (found < 0) return false;
        pos = found + run.length;
    }
    return true;
}

}  // namespace keel
