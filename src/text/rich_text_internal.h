// Pieces shared by the rich-text functions (see keel/text/rich_text.h).
#pragma once

#include <cstdint>

#include "keel/text/rich_text.h"

namespace keel {

enum : uint8_t {
    CODE_COLOUR = 0x02,
    CODE_COLOUR_END = 0x03,
    CODE_COLOUR2 = 0x04,
    CODE_COLOUR2_END = 0x05,
    CODE_IMAGE = 0x06,
    CODE_LINE_BREAK = 0x0A,
    CODE_TAB = 0x09,
};

// 4 for the colour starts, 3 for an image, 0 for any other byte.
inline int32_t CodeLength(uint8_t byte) {
    if (byte == CODE_COLOUR || byte == CODE_COLOUR2) return 4;
    return byte == CODE_IMAGE ? 3 : 0;
}

// Bytes of the item that starts with byte: a code with its parameters or a character.
inline int32_t ItemLength(uint8_t byte) {
    int32_t code = CodeLength(byte);
    return code != 0 ? code : CharByteLength(byte);
}

inline uint8_t ByteAt(const char* text, int32_t pos) { return static_cast<uint8_t>(text[pos]); }

// The registered provider, or null.
IImageSizeProvider* ImageSizeProvider();

// The colour of that name (letter case ignored); false when the table lacks it.
bool FindColour(const char* name, uint8_t rgb[3]);

}  // namespace keel
