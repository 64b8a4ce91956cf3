// keel string digest.
//
// The MD5 digest (RFC 1321) of a zero-terminated text, as 32 lower-case
// hexadecimal digits.
//
// Threads: keeps no state; any thread may call it.
// Ownership: the caller owns out, which must hold 33 bytes.
#pragma once

#include "keel/export.h"

namespace keel {

// Writes the digest of the strlen(text) bytes of text into out as 32 digits
// (digest byte 0 first) and a terminating zero. Does nothing if out is null;
// leaves out as the empty string if text is null or empty.
KEEL_API void Md5HexString(char* out, const char* text);

}  // namespace keel
