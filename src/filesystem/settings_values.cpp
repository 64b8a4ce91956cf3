// Text conversions of settings values.
#include "filesystem/settings_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keel/filesystem/settings.h"
#include "keel/platform/parse.h"
#include "platform/number_text.h"

namespace keel {

namespace {

// Even positions mean true, odd ones false.
const char* const kBoolWords[6] = {"true", "false", "yes", "no", "on", "off"};

// White space and letter case as in the "C" locale, whatever the host set.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

// The loop ends at the first terminator of either text, so the final comparison holds only when
// both end together: "on" against "one" leaves '\0' against 'e' and gives false.
bool SameWordNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    }
    return *a == *b;
}

// The -1 for anything but a hexadecimal digit is what SettingsTextToHexBytes tests to reject a
// text. 'c' and 'C' both give 12.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int HexDigit(char c) { return DigitValue(c); }

// Appends one formatted number and the ',' before it when it is not the first.
template <class Value>
bool AppendNumbers(const Value* values, int32_t count, const char* format, char* out,
                   size_t capacity) {
    size_t used = 0;
    // A count of 0 leaves this empty text and succeeds. The terminator is written unconditionally,
    // so capacity must be at least 1.
    out[0] = '\0';
    for (int32_t i = 0; i < count; ++i) {
        // The format begins with ',', and format + 1 skips it for the first number: 1 and 2 with
        // ",%d" become "1,2".
        int n = snprintf(out + used, capacity - used, i == 0 ? format + 1 : format, values[i]);
        // snprintf returns the length it needed without the terminator, so a length equal to the
        // space left is already a cut text. "1,2" needs a capacity of 4; with 3, the second step
        // needs 2 characters where 2 bytes are left and fails.
        if (n < 0 || static_cast<size_t>(n) >= capacity - used) {
            out[0] = '\0';
            return false;
        }
        used += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

double SettingsTextToDouble(const char* text) { return TextToDouble(text); }

float SettingsTextToFloat(const char* text) { return static_cast<float>(SettingsTextToDouble(text)); }

int32_t SettingsTextToInt(const char* text) {
    while (IsSpace(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    // Unsigned arithmetic makes long digit runs wrap modulo 2^32 where signed overflow would be
    // undefined: "4294967297" gives 1. The sign is applied unsigned too, so "-2147483648" converts
    // without overflow.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + uint32_t(*text - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// The first number ends at its first non-digit and the second starts after the first ',', so
// whatever lies between is skipped: "3x,4" gives 3 and 4.
bool SettingsTextToInt2(const char* text, int32_t* first, int32_t* second) {
    *first = SettingsTextToInt(text);
    const char* comma = strchr(text, ',');
    if (comma == nullptr) return false;
    *second = SettingsTextToInt(comma + 1);
    return true;
}

bool SettingsTextToFloat2(const char* text, float* first, float* second) {
    *first = SettingsTextToFloat(text);
    const char* comma = strchr(text, ',');
    if (comma == nullptr) return false;
    *second = SettingsTextToFloat(comma + 1);
    return true;
}

int32_t SettingsTextToIntArray(const char* text, int32_t* out, int32_t count) {
    const char* cursor = text;
    int32_t stored = 0;
    // The value is stored before a separator is looked for, so a count of 1 or more stores at
    // least one element even from an empty text. Elements past the returned number keep their old
    // contents.
    while (stored < count) {
        out[stored++] = ReadInt(&cursor, 0);
        if (!ReadSeparator(&cursor, ',')) break;
    }
    return stored;
}

// Needs a writable text, which is left cut up afterwards. An empty piece counts as an element and
// reads as 0: "1,,3" gives 1, 0, 3, and "5," gives 5, 0.
int32_t SettingsTextToIntList(char* text, int32_t* out, int32_t count) {
    int32_t stored = 0;
    for (char* piece = text; piece != nullptr && stored < count; ++stored) {
        char* comma = strchr(piece, ',');
        if (comma != nullptr) *comma = '\0';
        out[stored] = atoi(piece);
        piece = comma != nullptr ? comma + 1 : nullptr;
    }
    return stored;
}

int32_t SettingsTextToFloatList(char* text, float* out, int32_t count) {
    int32_t stored = 0;
    for (char* piece = text; piece != nullptr && stored < count; ++stored) {
        char* comma = strchr(piece, ',');
        if (comma != nullptr) *comma = '\0';
        out[stored] = SettingsTextToFloat(piece);
        piece = comma != nullptr ? comma + 1 : nullptr;
    }
    return stored;
}

bool SettingsTextToHexBytes(const char* text, uint8_t* out, int32_t count) {
    // The count is checked first, so a negative one never reaches the conversion to size_t. A
    // count of 0 accepts only the empty text.
    if (!IsHexByteCount(count) || strlen(text) != size_t(count) * 2) return false;
    // All digits are checked before the first byte is stored, which keeps out untouched on
    // failure. "0aFF" with a count of 2 gives 10 and 255.
    for (int32_t i = 0; i < 2 * count; ++i) {
        if (HexDigit(text[i]) < 0) return false;
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) * 16 + HexDigit(text[2 * i + 1]));
    return true;
}

bool SettingsTextToBool(const char* text, int32_t* out) {
    // The whole text must match a word, so "true " with a space behind it is refused. "off" is
    // found at position 5, which is odd, and gives 0.
    for (int32_t i = 0; i < 6; ++i) {
        if (SameWordNoCase(text, kBoolWords[i])) {
            *out = (i % 2 == 0) ? 1 : 0;
            return true;
        }
    }
    return false;
}

bool IntsToSettingsText(const int32_t* values, int32_t count, char* out, size_t capacity) {
    return AppendNumbers(values, count, ",%d", out, capacity);
}

bool FloatsToSettingsText(const float* values, int32_t count, char* out, size_t capacity) {
    // Nine significant digits ("%.9g") give every float back unchanged, and
    // to_chars writes them as the "C" locale does: the decimal point is '.'
    // whatever the host's locale, so the files read the same everywhere.
    size_t used = 0;
    out[0] = '\0';
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) {
            // The ',' needs a byte of its own and must leave one more for the terminator.
            if (used + 1 >= capacity) return (out[0] = '\0'), false;
            out[used++] = ',';
        }
        // to_chars writes no terminator, so its range stops one byte early to keep room for the
        // one added after the loop. The float 0.1 is written as "0.100000001".
        std::to_chars_result result =
            std::to_chars(out + used, out + capacity - 1, double(values[i]), std::chars_format::general, 9);
        if (result.ec != std::errc()) return (out[0] = '\0'), false;
        used = static_cast<size_t>(result.ptr - out);
    }
    out[used] = '\0';
    return true;
}

bool BytesToSettingsText(const uint8_t* data, int32_t count, char* out, size_t capacity) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Two digits for each byte and the terminator: 3 bytes need a capacity of 7.
    if (count < 0 || size_t(count) * 2 + 1 > capacity) return false;
    for (int32_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 15];
    }
    out[2 * count] = '\0';
    return true;
}

// An array needs at least one element, while a hex-byte value may be empty.
bool IsArrayCount(int32_t count) { return count >= 1 && count <= KEEL_SETTINGS_MAX_ARRAY; }

bool IsHexByteCount(int32_t count) { return count >= 0 && count <= KEEL_SETTINGS_MAX_HEX_BYTES; }

}  // namespace keel
