// keel UTF-8 decoding.
//
// Turns a zero-terminated UTF-8 string into UTF-16 code units in a caller's
// fixed buffer. One-, two- and three-byte sequences are accepted, so the
// output never holds surrogate pairs; lead bytes and the 10 marks of
// continuation bytes are checked, and overlong forms (a value written with
// more bytes than it needs, such as C0 80 for a zero or E0 9F BF) are
// malformed. Surrogate code points are decoded like any other value.
//
// Threads: a pure function; any thread may call it.
// Ownership: the caller owns both buffers. On failure dest holds the units
// written so far, not necessarily terminated.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// Returns true when all of src, its terminating zero included, was converted
// into at most destUnits units. Returns false when destUnits is 0 or less,
// when the output would need more units, on a malformed (overlong included)
// or four-byte (and longer) sequence, when the string ends inside a sequence, and (a reported
// broken precondition) when dest or src is null.
KEEL_API bool Utf8ToUtf16(uint16_t* dest, int32_t destUnits, const char* src);

}  // namespace keel
