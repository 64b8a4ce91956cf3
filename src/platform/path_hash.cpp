// Path hashes over UTF-16 code units, and the path normalisation in front.
//
// The hashes are defined over UTF-16 so that they match between builds with a
// 16-bit wchar_t (each element is one unit) and a 32-bit wchar_t (an element
// above U+FFFF is split into its surrogate pair here).
#include "keel/platform/path_hash.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/check.h"
#include "platform/os/os_text.h"
#include "platform/path_hash_internal.h"

namespace keel {
namespace {

// Writes the UTF-16 units of one wchar_t element, in text order, and returns
// their count (1 or 2).
int ToUtf16(wchar_t element, uint32_t units[2]) {
    uint32_t c = static_cast<uint32_t>(element);
    if (c <= 0xFFFFu) {
        units[0] = c;
        return 1;
    }
    if (c > 0x10FFFFu) {
        units[0] = 0xFFFDu;
        return 1;
    }
    c -= 0x10000u;
    units[0] = 0xD800u + (c >> 10);
    units[1] = 0xDC00u + (c & 0x3FFu);
    return 2;
}

uint32_t HashForward(const wchar_t* text, uint32_t multiplier) {
    uint32_t h = 0;
    uint32_t units[2];
    for (; *text != 0; ++text) {
        int count = ToUtf16(*text, units);
        for (int k = 0; k < count; ++k) h = h * multiplier + units[k];
    }
    return h;
}

uint32_t HashBackward(const wchar_t* text, uint32_t multiplier) {
    uint32_t h = 0;
    uint32_t units[2];
    for (size_t i = wcslen(text); i > 0; --i) {
        int count = ToUtf16(text[i - 1], units);
        for (int k = count - 1; k >= 0; --k) h = h * multiplier + units[k];
    }
    return h;
}

// Hashes with one of the kinds 1..4; returns 0 for any other kind.
int HashOfKind(int kind, const wchar_t* text, uint32_t* out) {
    switch (kind) {
    case PATH_HASH_FORWARD_33: *out = HashForward(text, 33); return 1;
    case PATH_HASH_FORWARD_131: *out = HashForward(text, 131); return 1;
    case PATH_HASH_BACKWARD_33: *out = HashBackward(text, 33); return 1;
    case PATH_HASH_BACKWARD_131: *out = HashBackward(text, 131); return 1;
    default: return 0;
    }
}

}  // namespace

int NormalisePrintableAsciiPath(const char* path, wchar_t* out) {
    KEEL_CHECK(path != nullptr && out != nullptr, 0);
    size_t i = 0;
    for (; path[i] != '\0'; ++i) {
        if (i + 1 >= size_t(PATH_WIDE_UNITS)) return 0;
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c > 0x7E) return 0;
        // Every C runtime locale converts these bytes to the same code
        // points, but lowering is the locale's, so letters still go to towlower.
        wchar_t unit = static_cast<wchar_t>(c);
        if (c >= 'A' && c <= 'Z') unit = static_cast<wchar_t>(towlower(static_cast<wint_t>(unit)));
        out[i] = unit == L'/' ? L'\\' : unit;
    }
    out[i] = 0;
    return i != 0 ? 1 : 0;
}

int NormalisePathWide(const char* path, wchar_t* out) {
    KEEL_CHECK(path != nullptr && out != nullptr, 0);
    size_t n = strlen(path) + 1;
    if (n > size_t(PATH_WIDE_UNITS) || n == 1) return 0;
    // Converted from the ANSI code page, as every narrow path of the library
    // is, and never through the C runtime's locale: a host that sets none (the
    // "C" locale) would otherwise convert no byte above 0x7F, and builds for
    // different systems would disagree. The terminator is converted too.
    uint16_t units[PATH_WIDE_UNITS];
    int error = 0;
    int32_t count = os::AnsiToWide(path, static_cast<int32_t>(n), units, PATH_WIDE_UNITS, &error);
    if (count <= 0) return 0;
    units[count - 1] = 0;
    // Lowering works on single units (a surrogate half is left alone), as a
    // 16-bit wchar_t build lowers them.
    for (int32_t i = 0; i < count; ++i) {
        wchar_t c = static_cast<wchar_t>(units[i]);
        if (units[i] < 0xD800 || units[i] > 0xDFFF) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
        out[i] = c == L'/' ? L'\\' : c;
    }
    return 1;
}

int HashWideString(int kind, const wchar_t* text, uint32_t* out) {
    KEEL_CHECK(text != nullptr && out != nullptr, 0);
    KEEL_CHECK(kind >= 1 && kind <= PATH_HASH_MAX_KIND, 0);
    return HashOfKind(kind, text, out);
}

int HashPath(int kind, const char* path, uint32_t* out) {
    KEEL_CHECK(path != nullptr && out != nullptr, 0);
    KEEL_CHECK(kind >= 1 && kind <= PATH_HASH_MAX_KIND, 0);
    wchar_t wide[PATH_WIDE_UNITS];
    // Most paths are printable ASCII and skip the multibyte conversion; the
    // general conversion gives the same units for them, and handles the rest.
    if (!NormalisePrintableAsciiPath(path, wide) && !NormalisePathWide(path, wide)) return 0;
    return HashOfKind(kind, wide, out);
}

}  // namespace keel
