// keel cursor parsing.
//
// Reads integers and separators from a text through a cursor (a pointer to a
// const char* that is advanced past what was read), for comma-separated
// number lists such as "10, -3, 42" in settings values. White space is
// skipped before each item.
//
// Threads: pure functions over the caller's text; any thread may call them.
// Ownership: the caller keeps the text; the cursor always points into it.
#pragma once

#include "keel/export.h"

namespace keel {

// Reads an optional '-' (white space may follow it) and decimal digits, and
// leaves the cursor behind the digits. Returns the value (digits beyond the
// 32-bit range wrap around); returns defaultValue when no digit was read, with
// the cursor at the end of the text or at the first character that is not a
// digit; returns defaultValue and leaves everything as is when cursor or
// *cursor is null. A '+' is not accepted.
KEEL_API int ReadInt(const char** cursor, int defaultValue);

// Skips white space, then steps over separator if it comes next. Returns true
// when it did; false otherwise (the cursor stays at that character) and when
// cursor or *cursor is null. The end of the text is never a separator, even
// when separator is '\0'.
KEEL_API bool ReadSeparator(const char** cursor, char separator);

}  // namespace keel
