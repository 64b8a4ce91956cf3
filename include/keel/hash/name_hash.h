// keel name hashes.
//
// Three 32-bit hashes of a zero-terminated byte string. They share one formula
// and differ only in how each byte is folded first. HashFileName keys every
// package index, so its value is part of the package file format and never
// changes.
//
// Threads: pure functions; any thread may call them at any time.
// Ownership: nothing is allocated; the caller keeps the string.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// Hash of the bytes as they are. A null text is reported as a broken
// precondition and hashes like the empty string (0x12345678); the same holds
// for the two functions below.
KEEL_API uint32_t HashString(const char* text);

// Hash with 'A'..'Z' lowered; every other byte (0x80..0xFF included) as is.
KEEL_API uint32_t HashStringNoCase(const char* text);

// Hash of a file name: 'A'..'Z' lowered and '/' read as '\', so
// \data\a.txt, /Data/A.TXT and \DATA/a.TXT hash alike.
KEEL_API uint32_t HashFileName(const char* text);

}  // namespace keel
