// The name hash formula shared by the three variants.
//
// For each byte at position i (from 0), after folding:
//   v = the byte read as a signed 8-bit value (0x80..0xFF are -128..-1)
//   x = (i + 1) * v + h              (32-bit, wrapping)
//   r = x mod 0x8000000B             (x < 2^32, so one compare and subtract)
//   h = 0 - 17 * r                   (32-bit, wrapping)
// and the result is h XOR 0x12345678. All arithmetic is unsigned so that the
// wrap-around is defined behaviour.
#include "keel/hash/name_hash.h"

#include "platform/check.h"

namespace keel {
namespace {

const uint32_t kHashPrime = 0x8000000Bu;
const uint32_t kHashMask = 0x12345678u;

struct NoFold {
    static uint32_t Apply(uint32_t b) { return b; }
};

struct LowerFold {
    static uint32_t Apply(uint32_t b) { return (b - 'A' < 26u) ? b + 32u : b; }
};

struct FileNameFold {
    static uint32_t Apply(uint32_t b) {
        if (b - 'A' < 26u) return b + 32u;
        return b == '/' ? uint32_t('\\') : b;
    }
};

template <typename Fold>
inline uint32_t HashCore(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t h = 0;
    uint32_t position = 1;  // i + 1
    for (; *p != 0; ++p, ++position) {
        uint32_t b = Fold::Apply(*p);
        uint32_t v = b - ((b & 0x80u) << 1);  // sign-extend the 8-bit value
        uint32_t x = position * v + h;
        uint32_t r = x >= kHashPrime ? x - kHashPrime : x;
        h = 0u - 17u * r;
    }
    return h ^ kHashMask;
}

}  // namespace

// A null text is a broken precondition: it is reported and hashes like the
// empty string.

uint32_t HashString(const char* text) {
    KEEL_CHECK(text != nullptr, kHashMask);
    return HashCore<NoFold>(text);
}

uint32_t HashStringNoCase(const char* text) {
    KEEL_CHECK(text != nullptr, kHashMask);
    return HashCore<LowerFold>(text);
}

uint32_t HashFileName(const char* text) {
    KEEL_CHECK(text != nullptr, kHashMask);
    return HashCore<FileNameFold>(text);
}

}  // namespace keel
