// Path normalisation behind HashPath.
#pragma once

#include <cstdint>

namespace keel {

// Units in the buffer NormalisePathWide writes (terminator included).
enum : int32_t { PATH_WIDE_UNITS = 260 };

// Converts path from the ANSI code page to UTF-16 units (Windows: the
// system's code page; elsewhere SetAnsiCodePage's, 1252 by default),
// lower-cases every unit that is not a surrogate half and turns '/' into '\'. out holds PATH_WIDE_UNITS
// units and is zero-terminated on success. Returns 1; 0 (reported) if path or
// out is null; 0 if path is empty, longer than 259 bytes or not convertible.
int NormalisePathWide(const char* path, wchar_t* out);

// The same for a path made only of printable ASCII (0x20..0x7E), without the
// multibyte conversion: every locale converts those bytes to themselves, and
// upper-case letters are lowered with the same towlower. Returns 1 with the
// same units NormalisePathWide writes; 0 (reported) if path or out is null;
// 0 if path is empty, longer than 259 bytes or holds any other byte, and
// then NormalisePathWide decides.
int NormalisePrintableAsciiPath(const char* path, wchar_t* out);

}  // namespace keel
