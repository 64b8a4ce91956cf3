/*
 * Encodes zero-terminated 16-bit units as UTF-8, one unit at a time, and returns 0 when dst cannot
 * hold the result with its terminator.
 */
#include "keel/text/text_filter.h"
#include "platform/check.h"

namespace keel {

int32_t EncodeUtf8(char* dst, int32_t capacity, const uint16_t* src) {
    KEEL_CHECK(dst != nullptr && src != nullptr, 0);
    int32_t w = 0;
    for (;; ++src) {
        uint16_t u = *src;
        int32_t n = u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
        // Checked before writing, so dst is not overrun; after a failure it holds unterminated
        // text.
        if (w + n > capacity) return 0;
        if (n == 1) {
            dst[w++] = static_cast<char>(u);
        } else if (n == 2) {
            dst[w++] = static_cast<char>(0xC0 | (u >> 6));
            dst[w++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            dst[w++] = static_cast<char>(0xE0 | (u >> 12));
            dst[w++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            dst[w++] = static_cast<char>(0x80 | (u & 0x3F));
        }
        if (u == 0) return 1;
    }
}

}  // namespace keel
