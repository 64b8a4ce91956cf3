// keel ANSI code page of narrow text.
//
// Narrow text that is not UTF-8 is in the "ANSI" code page. On Windows that
// is always the system's own. Elsewhere the library keeps it as a setting,
// 1252 (Western European) by default; a host for a double-byte game sets 936
// (GBK) or 950 (Big5) at start-up, before it creates text filters.
//
// Threads: set once at start-up; reading it is safe from any thread.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// Returns 1 when narrow text is now taken in codePage. Returns 0 when the
// platform cannot convert it (the old setting stays); on Windows, where the
// system's code page always applies, 0 when it is not codePage.
KEEL_API int32_t SetAnsiCodePage(uint32_t codePage);

// The code page narrow text is converted from (the system's on Windows).
KEEL_API uint32_t GetAnsiCodePage();

}  // namespace keel
