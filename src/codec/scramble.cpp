// The text scrambler.
//
// The text is read as the sequence S = W0, W1, W2, T0, T1, ... of a
// three-byte start window W followed by the scrambled bytes T. Scrambled byte
// i depends on the plain byte c and on a reference byte R(i) chosen among the
// three symbols before it, S[i], S[i+1], S[i+2], by the first of them:
//   R(i) = S[i + S[i] mod 3]
//   T[i] = ((c - R(i) + 223) mod 223) + 32          (32..254)
//   c    = ((R(i) + T[i] - 64) mod 223) + 32        (the way back)
// Because R(i) is always taken from scrambled text, the unscrambler can
// restore positions from the end down to 3 first, then rebuild the start
// window, which depends only on the plain text's last bytes, and finally
// restore positions 2..0.
//
// Byte values are taken unsigned (0..255) and computed in int32_t.
#include "keel/codec/scramble.h"

namespace keel {
namespace {

// Key[0..5] and Fill, printable and shared by both directions; changing any
// of them makes every text scrambled before unreadable. Key[0..2] is the
// start window of short texts, Key[3..5] replaces W0 when the last byte is
// not a multiple of 4, and Fill is W1 of texts of 5 or 6 bytes.
const int32_t kKey[6] = {'K', 'e', '7', 'q', '%', 'Z'};
const int32_t kFill = '~';

int32_t ByteAt(const char* buf, int32_t i) { return static_cast<unsigned char>(buf[i]); }

// The start window from the plain text's last bytes (those at positions 3 or
// later whenever they are read).
void StartWindow(const char* plain, int32_t length, int32_t window[3]) {
    window[0] = kKey[0];
    window[1] = kKey[1];
    window[2] = kKey[2];
    if (length > 3) {
        int32_t last = ByteAt(plain, length - 1);
        int32_t r = last % 4;
        window[0] = r == 0 ? last : kKey[2 + r];
    }
    if (length > 4) window[1] = kFill;
    if (length > 5) window[2] = ByteAt(plain, length - 2);
    if (length > 6) window[1] = ByteAt(plain, length - 3);
}

int32_t Reference(const int32_t s[3]) { return s[s[0] % 3]; }

char ScrambledByte(int32_t plain, int32_t reference) {
    return static_cast<char>((plain - reference + 223) % 223 + 32);
}

char PlainByte(int32_t scrambled, int32_t reference) {
    return static_cast<char>((reference + scrambled - 64) % 223 + 32);
}

}  // namespace

void ScrambleText(char* buf, int32_t length) {
    if (buf == nullptr || length <= 0) return;
    int32_t s[3];  // S[i], S[i+1], S[i+2]
    StartWindow(buf, length, s);
    for (int32_t i = 0; i < length; ++i) {
        buf[i] = ScrambledByte(ByteAt(buf, i), Reference(s));
        s[0] = s[1];
        s[1] = s[2];
        s[2] = ByteAt(buf, i);
    }
}

void UnscrambleText(char* buf, int32_t length) {
    if (buf == nullptr || length <= 0) return;
    // Positions 3 and on: the three bytes before i are still scrambled.
    for (int32_t i = length - 1; i >= 3; --i) {
        const int32_t s[3] = {ByteAt(buf, i - 3), ByteAt(buf, i - 2), ByteAt(buf, i - 1)};
        buf[i] = PlainByte(ByteAt(buf, i), Reference(s));
    }
    // Positions 2..0 read the start window, then the still-scrambled bytes
    // 0 and 1.
    int32_t sequence[5];
    StartWindow(buf, length, sequence);
    sequence[3] = ByteAt(buf, 0);
    sequence[4] = length > 1 ? ByteAt(buf, 1) : 0;
    for (int32_t i = (length - 1 < 2 ? length - 1 : 2); i >= 0; --i) {
        buf[i] = PlainByte(ByteAt(buf, i), Reference(sequence + i));
    }
}

}  // namespace keel
