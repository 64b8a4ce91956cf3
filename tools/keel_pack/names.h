// Package names as keel-pack compares and checks them. Names ignore case and
// '/' versus '\' (as the package index does), so every comparison here runs
// on folded names: ASCII letters lowered, '\' between steps, one leading '\'.
#pragma once

#include <string>

namespace keel_pack {

// The folded form of a name, a PATH argument or a pattern: "Maps/Town/"
// becomes "\maps\town" (no trailing separator).
std::string FoldName(const std::string& name);

// True when text holds a wildcard: '*', '?' or '['.
bool HasWildcard(const std::string& text);

// Glob match of two folded texts: '*' is any run of characters within one
// step, '?' one character other than '\', "[abc]", "[a-z]" and "[!a]" one of
// (or none of) a set; everything else matches itself.
bool GlobMatch(const std::string& pattern, const std::string& name);

// True when the folded name lies at or below the folded prefix, by whole
// steps: "\git" takes "\git" and "\git\a.txt" but not "\git-man\a.txt"; an
// empty prefix (or "\") takes every name.
bool PrefixTakes(const std::string& prefix, const std::string& name);

// True when a MEMBER argument (folded) takes the folded name: the pattern
// matches the whole name or the name's folder at some depth ("maps" and
// "ma*" take "\maps\town\a.dat").
bool MemberTakes(const std::string& member, const std::string& name);

// True when an --exclude pattern (folded) matches the folded name or one of
// its folders: a pattern without '\' is tried on every single step, one with
// '\' on every run of whole steps ("*.o", "doc\html", "html\*.html").
bool ExcludeTakes(const std::string& pattern, const std::string& name);

// Why a package name (leading '\') cannot be stored so that it is found
// again, or null when it can: 128 characters or more, a TAB or line break,
// an empty, "." or ".." step.
const char* NameProblem(const std::string& name);

// True when a name read from a name list, appended to an output folder, stays
// inside it: no empty, "." or ".." step and no ':'.
bool NameStaysInside(const std::string& name);

}  // namespace keel_pack
