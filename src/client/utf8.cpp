// UTF-8 to UTF-16 as a small state machine.
//
// States: 0 between characters, 1 expecting the last byte of a two-byte
// sequence, 2 and 3 expecting the second and third bytes of a three-byte one.
// A sequence longer than its value needs (an overlong form such as C0 80 for
// a zero) is malformed: decoded, C0 80 would end the text early and hide
// what follows from every check of it.
#include "keel/client/utf8.h"

#include "client/utf8_internal.h"
#include "platform/check.h"

namespace keel {

int32_t LeadBits(uint16_t* payload, uint8_t byte) {
    int32_t n = 0;
    while (n < 8 && (byte & (0x80u >> n)) != 0) ++n;
    *payload = uint16_t(byte & (0xFFu >> n));
    return n;
}

bool Utf8ToUtf16(uint16_t* dest, int32_t destUnits, const char* src) {
    KEEL_CHECK(dest != nullptr && src != nullptr, false);
    if (destUnits <= 0) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
    int32_t written = 0;
    int state = 0;
    uint16_t acc = 0;
    for (;; ++p) {
        uint16_t payload = 0;
        int32_t n = LeadBits(&payload, *p);
        if (state == 0) {
            if (n == 0) {
                dest[written++] = payload;
            } else if (n == 2) {
                acc = uint16_t(payload << 6);
                state = 1;
            } else if (n == 3) {
                acc = uint16_t(payload << 12);
                state = 2;
            } else {
                return false;
            }
        } else {
            if (n != 1) return false;  // a continuation byte must follow
            if (state == 2) {
                acc = uint16_t(acc | (payload << 6));
                state = 3;
            } else {
                uint16_t unit = uint16_t(acc | payload);
                if (unit < (state == 1 ? 0x80u : 0x800u)) return false;  // overlong
                dest[written++] = unit;
                state = 0;
            }
        }
        if (*p == 0) return state == 0;
        if (written >= destUnits) return false;
    }
}

}  // namespace keel
