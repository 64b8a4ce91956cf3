// keel settings overrides.
//
// A program may start with a settings file and command-line items of the form
//   -s<section>.<key>=<value>        e.g.  -sGraphics.width=1024
// that take precedence over the file. Items without the prefix, without '=',
// with an empty section or key, or with a '.' inside the section or key are
// not overrides and are skipped. The value is everything after the first '='
// (it may be empty, and may hold '.' and '=').
//
// The results are read-only ISettings: the reading operations work as for a
// settings file; every operation that changes settings, and Save, does
// nothing (returning 0). Sections and keys are listed in ascending byte-wise
// order of their names. A section name with its brackets ("[Graphics]") is
// the same section as the name without them.
//
// Limits: section and key names hold 1 to 63 characters (the section without
// its brackets), values at most 4095.
//
// Threads: the functions may be called from any thread; each result is used
// by one thread at a time.
// Ownership: every ISettings* returned belongs to the caller until it calls
// Release; the inputs of MergeSettings stay with the caller.
#pragma once

#include <cstdint>

#include "keel/export.h"
#include "keel/filesystem/settings.h"

namespace keel {

// The two characters every override item begins with.
#define KEEL_SETTINGS_OVERRIDE_PREFIX "-s"

// A piece of a caller's text: length bytes from text (not terminated).
struct TextSpan {
    const char* text;
    int32_t length;
};

// Splits one override item into section, key and value, which point into
// text. False (and the spans untouched) when text is not an override.
KEEL_API bool ParseOverride(const char* text, TextSpan* section, TextSpan* key, TextSpan* value);

// The overrides among count items; null when count is negative, items or an
// item is null, or an override breaks the name or value limits.
KEEL_API ISettings* BuildOverrides(int32_t count, const char** items);

// Every value of first, and those of second that first lacks; null when an
// argument is null or memory runs out.
KEEL_API ISettings* MergeSettings(ISettings* first, ISettings* second);

// The settings file at path (opened through the virtual file system) with
// the overrides among items applied on top, as a read-only copy. A count of
// 0 (a program started without arguments: argc - 1, argv + 1) gives the
// file's values with no overrides. Null when count is negative, an argument
// is null, an override breaks the limits, or the file cannot be opened.
KEEL_API ISettings* LoadSettingsWithOverrides(int32_t count, const char** items, const char* path);

}  // namespace keel
