// Numbers as text in the "C" locale, whatever locale the host set: the
// decimal point is always '.', so files written under one locale read the
// same under any other.
#pragma once

#include <cstddef>

namespace keel {

// Reads a number as strtod does in the "C" locale: leading white space, one
// optional sign, then decimal or "0x" hexadecimal digits with an optional
// point and exponent, or "inf", "infinity", "nan" in any case. True when a
// number was read: *value holds it and *end (when not null) points behind
// it. False when no number begins the text (*value 0, *end text) or when it
// lies outside the normal range of double, too large or too small (*end
// behind it; *outOfRange true when outOfRange is not null, *value 0).
bool ReadDoubleText(const char* text, double* value, const char** end, bool* outOfRange = nullptr);

// Reads a number as atof does in the "C" locale: what ReadDoubleText reads,
// 0 when no number begins the text, and for a number outside the range of
// double +-HUGE_VAL when it is too large and +-0 when it is too small.
double TextToDouble(const char* text);

// Writes value as snprintf's "%.*g" with precision does in the "C" locale
// ("inf", "-inf", "nan" for the others); false (out empty) when it does not
// fit in size bytes with its terminator.
bool FormatDoubleText(double value, int precision, char* out, size_t size);

}  // namespace keel
