// Conversions between settings values (text) and the typed values of the
// ISettings getters and setters, shared by every settings class. Each reader
// takes the value text as the getter read it into its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keel {

// The C runtime's atof as it reads in the "C" locale, whatever locale the
// host set: white space, an optional sign, a decimal or "0x" hexadecimal
// number with '.' as the decimal point, inf or nan; 0 when nothing converts;
// plus or minus infinity past the range of double.
double SettingsTextToDouble(const char* text);
float SettingsTextToFloat(const char* text);

// Leading white space, an optional sign, decimal digits up to the first
// non-digit; 0 when there are none. Wraps around instead of overflowing.
int32_t SettingsTextToInt(const char* text);

// "a,b": *first = a, *second = b and true. Without ',' only *first is set and
// the result is false.
bool SettingsTextToInt2(const char* text, int32_t* first, int32_t* second);
bool SettingsTextToFloat2(const char* text, float* first, float* second);

// Elements read with ReadInt and ReadSeparator (','); at most count values.
int32_t SettingsTextToIntArray(const char* text, int32_t* out, int32_t count);
// The text cut at each ',' (in place) and each piece read with atoi / atof.
int32_t SettingsTextToIntList(char* text, int32_t* out, int32_t count);
int32_t SettingsTextToFloatList(char* text, float* out, int32_t count);

// Exactly 2 x count hexadecimal digits (either case); false and nothing
// written otherwise.
bool SettingsTextToHexBytes(const char* text, uint8_t* out, int32_t count);

// The six boolean words; false and *out untouched for any other text.
bool SettingsTextToBool(const char* text, int32_t* out);

// Writers into a caller buffer; false when it does not fit (out then empty).
bool IntsToSettingsText(const int32_t* values, int32_t count, char* out, size_t capacity);
bool FloatsToSettingsText(const float* values, int32_t count, char* out, size_t capacity);
bool BytesToSettingsText(const uint8_t* data, int32_t count, char* out, size_t capacity);

// Counts accepted by the array and hex-byte operations.
bool IsArrayCount(int32_t count);
bool IsHexByteCount(int32_t count);

}  // namespace keel
