// Cursor parsing of integers and separators.
#include "keel/platform/parse.h"

#include <cctype>
#include <cstdint>

namespace keel {
namespace {

const char* SkipSpace(const char* p) {
    while (*p != 0 && isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

bool IsDigit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int ReadInt(const char** cursor, int defaultValue) {
    if (cursor == nullptr || *cursor == nullptr) return defaultValue;
    const char* p = SkipSpace(*cursor);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p = SkipSpace(p + 1);
    }
    // Unsigned so that values beyond 32 bits wrap without undefined behaviour.
    uint32_t value = 0;
    bool sawDigit = false;
    for (; IsDigit(*p); ++p) {
        value = value * 10u + uint32_t(*p - '0');
        sawDigit = true;
    }
    *cursor = p;
    if (!sawDigit) return defaultValue;
    if (negative) value = 0u - value;
    return static_cast<int>(static_cast<int32_t>(value));
}

bool ReadSeparator(const char** cursor, char separator) {
    if (cursor == nullptr || *cursor == nullptr) return false;
    const char* p = SkipSpace(*cursor);
    *cursor = p;
    // The terminator is never stepped over, even when it is the separator
    // asked for: the cursor must stay inside the text.
    if (*p == 0 || *p != separator) return false;
    *cursor = p + 1;
    return true;
}

}  // namespace keel
