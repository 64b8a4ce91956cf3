// MD5 (RFC 1321) over a context on the caller's stack, and its hex form.
//
// The message is processed in 64-byte blocks of sixteen little-endian 32-bit
// words; the last block is padded with 0x80, zeros and the message length in
// bits as a little-endian 64-bit number.
#include "keel/codec/md5.h"

#include "codec/md5_internal.h"

#include <cstdint>
#include <cstring>

namespace keel {
namespace {

// The fill level of block is not stored: it is length modulo 64.
struct Md5Context {
    uint32_t state[4];
    uint64_t length;          // bytes taken in so far
    unsigned char block[64];  // bytes of the block being filled
};

// floor(2^32 * |sin(i + 1)|) for i = 0..63.
const uint32_t kSine[64] = {
    0xD76AA478u, 0xE8C7B756u, 0x242070DBu, 0xC1BDCEEEu,
    0xF57C0FAFu, 0x4787C62Au, 0xA8304613u, 0xFD469501u,
    0x698098D8u, 0x8B44F7AFu, 0xFFFF5BB1u, 0x895CD7BEu,
    0x6B901122u, 0xFD987193u, 0xA679438Eu, 0x49B40821u,
    0xF61E2562u, 0xC040B340u, 0x265E5A51u, 0xE9B6C7AAu,
    0xD62F105Du, 0x02441453u, 0xD8A1E681u, 0xE7D3FBC8u,
    0x21E1CDE6u, 0xC33707D6u, 0xF4D50D87u, 0x455A14EDu,
    0xA9E3E905u, 0xFCEFA3F8u, 0x676F02D9u, 0x8D2A4C8Au,
    0xFFFA3942u, 0x8771F681u, 0x6D9D6122u, 0xFDE5380Cu,
    0xA4BEEA44u, 0x4BDECFA9u, 0xF6BB4B60u, 0xBEBFBC70u,
    0x289B7EC6u, 0xEAA127FAu, 0xD4EF3085u, 0x04881D05u,
    0xD9D4D039u, 0xE6DB99E5u, 0x1FA27CF8u, 0xC4AC5665u,
    0xF4292244u, 0x432AFF97u, 0xAB9423A7u, 0xFC93A039u,
    0x655B59C3u, 0x8F0CCC92u, 0xFFEFF47Du, 0x85845DD1u,
    0x6FA87E4Fu, 0xFE2CE6E0u, 0xA3014314u, 0x4E0811A1u,
    0xF7537E82u, 0xBD3AF235u, 0x2AD7D2BBu, 0xEB86D391u,
};

// Left rotations of the four rounds, by step within the round.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since a shift by 32 is undefined; the table's rotations run from 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Md5Transform(uint32_t state[4], const unsigned char* data) {
    uint32_t word[16];
    for (int i = 0; i < 16; ++i) {
        // Assembling words from bytes makes the result independent of host byte order and of
        // data's alignment: bytes 01 02 03 04 give 0x04030201.
        word[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 |
                  uint32_t(data[4 * i + 2]) << 16 | uint32_t(data[4 * i + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        // Each round reads all sixteen words once in its own order; here i = 16, 17, 18 picks
        // words 1, 6, 11.
        case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        uint32_t sum = a + f + kSine[i] + word[k];
        // The registers shift by one place and only b gets a new value, so four steps replace all
        // four.
        a = d;
        d = c;
        c = b;
        b = b + RotateLeft(sum, kShift[round][i % 4]);
    }
    // Adding to the old state, rather than overwriting it, chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5Init(Md5Context* ctx) {
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    ctx->length = 0;
}

// The message may arrive in pieces of any size with the same digest, because length tells where
// the last piece ended. A size of 0 leaves data unread.
void Md5Update(Md5Context* ctx, const unsigned char* data, size_t size) {
    size_t used = size_t(ctx->length % 64);
    ctx->length += size;
    while (size > 0) {
        size_t take = 64 - used < size ? 64 - used : size;
        memcpy(ctx->block + used, data, take);
        used += take;
        data += take;
        size -= take;
        if (used == 64) {
            Md5Transform(ctx->state, ctx->block);
            used = 0;
        }
    }
}

void Md5Final(Md5Context* ctx, unsigned char digest[16]) {
    // Taken before padding, because Md5Update adds the padding to length as well.
    uint64_t bits = ctx->length * 8;
    static const unsigned char kPad[64] = {0x80};
    size_t used = size_t(ctx->length % 64);
    // Fills up to byte 56 of a block, leaving 8 for the length. With 3 bytes used it adds 53; with
    // 56 used the length no longer fits, so 64 are added and the padding runs into another block.
    Md5Update(ctx, kPad, used < 56 ? 56 - used : 120 - used);
    unsigned char lengthBytes[8];
    for (int i = 0; i < 8; ++i) lengthBytes[i] = (unsigned char)(bits >> (8 * i));
    // These 8 bytes complete the block, so the last transform has run before the state is read.
    Md5Update(ctx, lengthBytes, 8);
    for (int i = 0; i < 16; ++i) digest[i] = (unsigned char)(ctx->state[i / 4] >> (8 * (i % 4)));
}

}  // namespace

void Md5OfBytes(const void* data, size_t size, uint8_t out[16]) {
    Md5Context ctx;
    Md5Init(&ctx);
    Md5Update(&ctx, static_cast<const unsigned char*>(data), size);
    Md5Final(&ctx, out);
}

// out needs room for 33 characters. Null or empty text gives an empty string, not the digest of
// zero bytes.
void Md5HexString(char* out, const char* text) {
    if (out == nullptr) return;
    out[0] = 0;
    if (text == nullptr || text[0] == 0) return;
    uint8_t digest[16];
    Md5OfBytes(text, strlen(text), digest);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // The high half comes first, so byte 0xA3 becomes "a3".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[32] = 0;
}

}  // namespace keel
