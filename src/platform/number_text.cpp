#include "platform/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace keel {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the number in text[0..end), which the conversion found out of the
// range of double, is too large (rather than too small): its first non-zero
// digit stands before the point, counted with the exponent. Decimal numbers
// have an exponent of ten after 'e', hexadecimal ones one of two after 'p'.
bool IsTooLarge(const char* text, const char* end, bool hex) {
    int base = hex ? 16 : 10;
    char exponentMark = hex ? 'p' : 'e';
    long magnitude = 0;  // in digits (bits for hexadecimal) before the point
    bool seenDigit = false, afterPoint = false;
    const char* p = text;
    for (; p < end && (*p == '.' || (DigitValue(*p) >= 0 && DigitValue(*p) < base)); ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (*p != '0' || seenDigit) {
            seenDigit = true;
            if (!afterPoint) magnitude += hex ? 4 : 1;
        } else if (afterPoint) {
            magnitude -= hex ? 4 : 1;
        }
    }
    if (p < end && (*p == exponentMark || *p == exponentMark - ('a' - 'A'))) magnitude += strtol(p + 1, nullptr, 10);
    return seenDigit && magnitude > 0;
}


// One number of text as strtod reads it in the "C" locale.
struct Scan {
    bool negative = false;
    bool hex = false;
    const char* digits = nullptr;  // behind the white space, sign and "0x"
    const char* end = nullptr;     // behind the number; the text when none
    double magnitude = 0;
    std::errc ec = std::errc::invalid_argument;
};

Scan ScanNumber(const char* text) {
    Scan s;
    s.end = text;
    const char* p = text;
    while (IsSpace(*p)) ++p;
    s.negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p == '+' || *p == '-') return s;  // one sign only
    std::chars_format format = std::chars_format::general;
    // "0x" begins a hexadecimal number only when a digit or point follows;
    // otherwise the number is the "0" alone, as strtod reads it.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && (DigitValue(p[2]) >= 0 || p[2] == '.')) {
        p += 2;
        s.hex = true;
        format = std::chars_format::hex;
    }
    s.digits = p;
    std::from_chars_result result = std::from_chars(p, p + strlen(p), s.magnitude, format);
    s.ec = result.ec;
    if (result.ec != std::errc::invalid_argument) s.end = result.ptr;
    return s;
}

}  // namespace

bool ReadDoubleText(const char* text, double* value, const char** end, bool* outOfRange) {
    Scan s = ScanNumber(text);
    // strtod reports a result below the normal range as out of range too.
    if (s.ec == std::errc() && s.magnitude != 0 && s.magnitude < DBL_MIN) s.ec = std::errc::result_out_of_range;
    *value = s.ec == std::errc() ? (s.negative ? -s.magnitude : s.magnitude) : 0;
    if (end != nullptr) *end = s.end;
    if (outOfRange != nullptr) *outOfRange = s.ec == std::errc::result_out_of_range;
    return s.ec == std::errc();
}

double TextToDouble(const char* text) {
    Scan s = ScanNumber(text);
    double magnitude = 0;
    if (s.ec == std::errc()) magnitude = s.magnitude;
    else if (s.ec == std::errc::result_out_of_range) magnitude = IsTooLarge(s.digits, s.end, s.hex) ? HUGE_VAL : 0.0;
    return s.negative ? -magnitude : magnitude;
}

bool FormatDoubleText(double value, int precision, char* out, size_t size) {
    if (size == 0) return false;
    std::to_chars_result result = std::isfinite(value)
        ? std::to_chars(out, out + size - 1, value, std::chars_format::general, precision)
        : std::to_chars(out, out + size - 1, value);
    if (result.ec != std::errc()) {
        out[0] = '\0';
        return false;
    }
    *result.ptr = '\0';
    return true;
}

}  // namespace keel
