// keel path hashes.
//
// Four 32-bit hashes over the 16-bit UTF-16 code units of a wide string, and
// a front end that first normalises a narrow path (converted to UTF-16 from
// the ANSI code page, lower-cased, '/' turned into '\') so one file gets one
// number however its path is spelled. The code page is the system's on
// Windows and SetAnsiCodePage's elsewhere (1252 unless the host sets
// another, keel/text/ansi_code_page.h), so a Windows build and a POSIX build
// set to the same code page give the same hashes whatever locale the host
// has set. The kind
// numbers are stored in archive files and never change.
//
// Where wchar_t holds 32 bits, a character above U+FFFF is hashed as its
// UTF-16 surrogate pair, and a value that is no Unicode character (above
// U+10FFFF) as U+FFFD, so every build computes the same values.
//
// Threads: any thread may call these functions. Lower-casing is the C
// runtime's towlower, so letters beyond ASCII are lowered as the host's
// locale says (in the "C" locale only A to Z are).
// Ownership: nothing is allocated; the caller keeps the text and *out.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// Hash kinds; h starts at 0 and wraps in 32 bits.
enum PathHashKind {
    PATH_HASH_FORWARD_33 = 1,    // first to last unit: h = h * 33 + unit
    PATH_HASH_FORWARD_131 = 2,   // first to last unit: h = h * 131 + unit
    PATH_HASH_BACKWARD_33 = 3,   // last to first unit: h = h * 33 + unit
    PATH_HASH_BACKWARD_131 = 4,  // last to first unit: h = h * 131 + unit
};

// Kind numbers up to this are accepted by the argument check; only 1..4 hash.
enum : int32_t { PATH_HASH_MAX_KIND = 63 };

// Hashes text (zero-terminated) with the given kind into *out; returns 1.
// Returns 0 (a reported broken precondition) if text or out is null or kind
// is outside 1..63, and 0 without a report for the unused kinds 5..63.
KEEL_API int HashWideString(int kind, const wchar_t* text, uint32_t* out);

// Normalises path and hashes it like HashWideString; returns 1.
// Returns 0 (reported) if path or out is null or kind is outside 1..63;
// 0 if path is empty, longer than 259 bytes or not convertible from the ANSI
// code page; 0 for the unused kinds 5..63.
KEEL_API int HashPath(int kind, const char* path, uint32_t* out);

}  // namespace keel
