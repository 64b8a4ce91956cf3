// Cleaning, stripping and scanning coded text.
#include <cstring>

#include "text/rich_text_internal.h"

namespace keel {

namespace {

// Walks coded text item by item, an item being a code with its argument bytes or a whole
// character, so that arguments are not mistaken for text. The editing functions compact in place:
// a write index trails the read index, CopyBytes moves kept items down, and the new length is
// returned. StripCodes relies on SanitizeCodedText having run first; FindCode and GetColoursAt
// only read.
void CopyBytes(char* text, int32_t* w, int32_t r, int32_t n) {
    if (*w != r) std::memmove(text + *w, text + r, static_cast<size_t>(n));
    *w += n;
}

bool IsColourEnd(uint8_t c) { return c == CODE_COLOUR_END || c == CODE_COLOUR2_END; }

}  // namespace

int32_t SanitizeCodedText(char* text, int32_t length) {
    if (text == nullptr) return 0;
    int32_t r = 0, w = 0;
    while (r < length) {
        uint8_t c = ByteAt(text, r);
        int32_t n = CodeLength(c);
        if (n != 0) {
            // A code ending exactly at the end is cut too: with length 4, a 3-byte code at
            // position 1 is dropped with everything behind it.
            if (r + n >= length) break;  // a code must not reach the end
        } else if (c < 0x20 && c != '\n' && c != '\t') {
            ++r;
            continue;
        } else {
            n = CharByteLength(c);
            if (r + n > length) break;
        }
        CopyBytes(text, &w, r, n);
        r += n;
    }
    // There is room for a zero only if something was removed; otherwise callers must go by the
    // returned length.
    if (w < length) text[w] = 0;
    return w;
}

int32_t StripCodes(char* text, int32_t length) {
    if (text == nullptr) return 0;
    int32_t n = SanitizeCodedText(text, length);
    int32_t r = 0, w = 0;
    while (r < n) {
        uint8_t c = ByteAt(text, r);
        int32_t code = CodeLength(c);
        if (code != 0 || IsColourEnd(c)) {
            r += code != 0 ? code : 1;
            continue;
        }
        int32_t size = CharByteLength(c);
        if (r + size > n) size = n - r;
        CopyBytes(text, &w, r, size);
        r += size;
    }
    return w;
}

int32_t RemoveCode(char* text, int32_t length, uint8_t code) {
    if (text == nullptr || code > 0x80) return 0;
    int32_t r = 0, w = 0;
    while (r < length) {
        uint8_t c = ByteAt(text, r);
        int32_t size = ItemLength(c);
        // An item cut by the end is clamped and then kept or removed like a whole one.
        if (r + size > length) size = length - r;
        if (c != code) CopyBytes(text, &w, r, size);
        r += size;
    }
    return w;
}

// start must lie on an item's first byte, or argument bytes would be read as items. Only first
// bytes are compared, so an equal byte inside an argument is not found.
int32_t FindCode(const char* text, int32_t length, int32_t start, uint8_t byte) {
    if (text == nullptr || start < 0) return -1;
    for (int32_t pos = start; pos < length; pos += ItemLength(ByteAt(text, pos))) {
        if (ByteAt(text, pos) == byte) return pos;
    }
    return -1;
}

namespace {

// Remembers one earlier colour, not a stack: after colours A and B, the first end code returns to
// A and a second one stays at A.
struct ColourSlot {
    ColourState current{};
    ColourState saved{};

    void Start(const char* code) {
        saved = current;
        std::memcpy(&current, code, 4);
    }
    void End() { current = saved; }
};

}  // namespace

int32_t GetColoursAt(const char* text, int32_t length, ColourState* colour, ColourState* secondColour) {
    if (text == nullptr) return 0;
    ColourSlot first, second;
    int32_t pos = 0;
    while (pos < length) {
        uint8_t c = ByteAt(text, pos);
        int32_t size = ItemLength(c);
        // Leaving before a cut item keeps Start from copying past the end; the returned position
        // then falls short of length.
        if (pos + size > length) break;
        if (c == CODE_COLOUR) first.Start(text + pos);
        if (c == CODE_COLOUR_END) first.End();
        if (c == CODE_COLOUR2) second.Start(text + pos);
        if (c == CODE_COLOUR2_END) second.End();
        pos += size;
    }
    if (colour != nullptr) *colour = first.current;
    if (secondColour != nullptr) *secondColour = second.current;
    return pos;
}

}  // namespace keel
