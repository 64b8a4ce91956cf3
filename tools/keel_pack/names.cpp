/*
 * Folds package names to one spelling, matches them against globs, prefixes and exclude patterns,
 * and checks names before they are stored or written. The matchers need text that FoldName has
 * produced: Glob compares bytes exactly and knows only '\' as a separator. MemberTakes and
 * ExcludeTakes cut a name at its step ends and hand each piece to Glob, while the two name checks
 * split on both separators themselves.
 */
#include "names.h"

#include <cstddef>

#include "keel/package/pack_name_list.h"

namespace keel_pack {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Matches the set at pattern[p] (just after '[') against c; *end receives
// the position after ']'. A set without ']' is no set: false, *end 0.
bool SetMatches(const std::string& pattern, size_t p, char c, size_t* end) {
    bool negate = p < pattern.size() && pattern[p] == '!';
    if (negate) ++p;
    bool found = false;
    size_t first = p;
    // A ']' directly after "[" or "[!" is a member of the set, so "[]a]" takes ']' or 'a'; the
    // next one closes it.
    while (p < pattern.size() && (pattern[p] != ']' || p == first)) {
        // A '-' makes a range only between two characters; in "[a-]" both stand for themselves.
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            if (c >= pattern[p] && c <= pattern[p + 2]) found = true;
            p += 3;
        } else {
            if (c == pattern[p]) found = true;
            ++p;
        }
    }
    if (p >= pattern.size()) {
        *end = 0;
        return false;
    }
    *end = p + 1;
    return found != negate;
}

bool Glob(const std::string& pattern, size_t p, const std::string& name, size_t n) {
    while (p < pattern.size()) {
        char c = pattern[p];
        if (c == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            // Tries the shortest run first: for "*.dat" on "a.dat" the rest fails at k = 0 and
            // fits at k = 1. The rest is also tried at the '\' or the end of the name before the
            // run gives up there.
            for (size_t k = n;; ++k) {
                if (Glob(pattern, p, name, k)) return true;
                if (k >= name.size() || name[k] == '\\') return false;
            }
        }
        if (n >= name.size()) return false;
        if (c == '?') {
            if (name[n] == '\\') return false;
            ++p;
        } else if (c == '[') {
            size_t end = 0;
            // On a '\' the set is not read and end stays 0, so the next branch refuses it; even
            // "[!a]" cannot cross into another step.
            bool in = name[n] != '\\' && SetMatches(pattern, p + 1, name[n], &end);
            if (end == 0) {  // a lone '[' matches itself
                if (name[n] != '[') return false;
                ++p;
            } else if (!in) {
                return false;
            } else {
                p = end;
            }
        } else {
            if (c != name[n]) return false;
            ++p;
        }
        ++n;
    }
    return n == name.size();
}

// The positions just after each step of a folded name: for "\a\b" 2 and 4.
template <typename F>
bool AnyStepEnd(const std::string& name, size_t from, F test) {
    for (size_t k = from + 1; k <= name.size(); ++k)
        if ((k == name.size() || name[k] == '\\') && test(k)) return true;
    return false;
}

}  // namespace

std::string FoldName(const std::string& name) {
    std::string out = "\\";
    for (char c : name) {
        if (IsSeparator(c)) {
            if (out.back() != '\\') out += '\\';
        } else {
            out += Lower(c);
        }
    }
    // Runs of separators were merged above, so at most one is left to drop. The size check keeps
    // the "\" that an empty name folds to.
    if (out.size() > 1 && out.back() == '\\') out.pop_back();
    return out;
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

bool GlobMatch(const std::string& pattern, const std::string& name) { return Glob(pattern, 0, name, 0); }

bool PrefixTakes(const std::string& prefix, const std::string& name) {
    if (prefix.size() <= 1) return true;
    // compare clips to the length of name, so a name shorter than the prefix is already unequal.
    return name.compare(0, prefix.size(), prefix) == 0 &&
           (name.size() == prefix.size() || name[prefix.size()] == '\\');
}

bool MemberTakes(const std::string& member, const std::string& name) {
    return AnyStepEnd(name, 0, [&](size_t end) { return GlobMatch(member, name.substr(0, end)); });
}

bool ExcludeTakes(const std::string& pattern, const std::string& name) {
    // pattern is "\x" or "\x\y"; try it on every run of steps "\s1\s2...".
    for (size_t start = 0; start < name.size(); ++start) {
        if (name[start] != '\\') continue;
        // For "\*.o" on "\src\a.o" both pieces from position 0 fail, then "\a.o" from position 4
        // matches.
        if (AnyStepEnd(name, start, [&](size_t end) {
                return GlobMatch(pattern, name.substr(start, end - start));
            }))
            return true;
    }
    return false;
}

const char* NameProblem(const std::string& name) {
    if (name.size() >= static_cast<size_t>(keel::PACK_NAME_SIZE))
        return "is 128 characters or longer (at most 127 fit)";
    if (name.find_first_of("\t\r\n") != std::string::npos) return "holds a TAB or line break";
    size_t start = 1;
    // The <= gives a trailing separator its empty step: for "\a\" of size 3, start reaches 3 and
    // the step is "".
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        std::string step = name.substr(start, end - start);
        if (step.empty() || step == "." || step == "..")
            return "has an empty, . or .. step, which is never found when the package is read";
        start = end + 1;
    }
    return nullptr;
}

bool NameStaysInside(const std::string& name) {
    // On Windows a ':' can name a drive or a file stream, so it is refused anywhere in the name.
    if (name.size() < 2 || !IsSeparator(name[0]) || name.find(':') != std::string::npos) return false;
    size_t start = 1;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        std::string step = name.substr(start, end - start);
        if (step.empty() || step == "." || step == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace keel_pack
