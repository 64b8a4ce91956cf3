// Cutting coded and plain text to a width, a byte budget or a number of lines.
#include <cstring>

#include "platform/check.h"
#include "text/rich_text_internal.h"

namespace keel {

namespace {

// Cells of an inline image, rounded up; 0 when its size is unknown.
int32_t ImageCells(const char* code, int32_t fontSize) {
    IImageSizeProvider* provider = ImageSizeProvider();
    int32_t iw = 0, ih = 0;
    // The image number follows the code byte, low byte first: bytes 01 02 give 0x0201.
    uint16_t number = uint16_t(ByteAt(code, 1) | (ByteAt(code, 2) << 8));
    if (provider == nullptr || provider->GetImageSize(number, &iw, &ih) == 0 || iw <= 0) return 0;
    // A cell is half the font size wide. An image 13 wide at font size 12 takes (26 + 11) / 12 = 3
    // cells.
    return (2 * iw + fontSize - 1) / fontSize;
}

void AppendDots(char* out, int32_t at) {
    out[at] = '.';
    out[at + 1] = '.';
}

// Width, rounded, of text[0 .. n) as one unlimited line.
int32_t PieceWidth(const char* text, int32_t n, int32_t fontSize) {
    int32_t width = 0;
    MeasureText(text, n, 0, &width, fontSize, 0, 0, 1);
    return width;
}

// The largest room (down from room, as far as -1) whose cut is at most
// limit cells wide, and that cut. Widths grow with the cut, so a binary
// search finds what trying room, room - 1, ... in turn would.
int32_t CutToFit(const char* text, int32_t length, int32_t room, int32_t limit, int32_t fontSize) {
    int32_t n = CutCodedText(text, length, room, 1);
    if (PieceWidth(text, n, fontSize) <= limit) return n;
    // The search keeps two bounds: the cut for fits is narrow enough and the cut for fails is too
    // wide. With room 10 the first mid is 4.
    int32_t fits = -1, fails = room;  // CutCodedText of -1 is empty: width 0
    while (fails - fits > 1) {
        int32_t mid = fits + (fails - fits) / 2;
        if (PieceWidth(text, CutCodedText(text, length, mid, 1), fontSize) <= limit) {
            fits = mid;
        } else {
            fails = mid;
        }
    }
    return CutCodedText(text, length, fits, 1);
}

}  // namespace

// width is the limit in cells on entry and the cells used on return; the result is the byte count.
// Unless strict is 0, an item that would overshoot the limit is left out.
int32_t CutToWidth(const char* text, int32_t length, int32_t* width, int32_t strict, int32_t fontSize) {
    KEEL_CHECK(width != nullptr, 0);
    if (fontSize < 4 || text == nullptr || *width < 1) {
        *width = 0;
        return 0;
    }
    if (fontSize > 64) fontSize = 64;
    int32_t pos = 0, used = 0;
    while (pos < length) {
        uint8_t c = ByteAt(text, pos);
        int32_t size = ItemLength(c);
        // An item that runs past the end of the text is not taken in part.
        if (pos + size > length) break;
        int32_t cells = size;
        if (c == CODE_COLOUR || c == CODE_COLOUR2) cells = 0;
        if (c == CODE_IMAGE) cells = ImageCells(text + pos, fontSize);
        // With a limit of 5 and 4 cells used, a two-cell item is left out when strict, and
        // otherwise taken, giving 6. Reaching the limit exactly also ends the loop, so colour
        // codes after that point are not taken.
        if (used + cells >= *width) {
            if (used + cells == *width || strict == 0) {
                pos += size;
                used += cells;
            }
            break;
        }
        pos += size;
        used += cells;
    }
    *width = used;
    return pos;
}

int32_t CutCodedText(const char* text, int32_t length, int32_t maxBytes, int32_t strict) {
    if (text == nullptr) return 0;
    if (maxBytes >= length) return length;
    int32_t pos = 0;
    while (pos < maxBytes) {
        int32_t size = ItemLength(ByteAt(text, pos));
        if (pos + size > maxBytes) {
            // The item length comes from its first byte and can reach beyond the text, hence the
            // bound at length.
            if (strict == 0) pos = pos + size < length ? pos + size : length;
            break;
        }
        pos += size;
    }
    return pos;
}

int32_t CutPlainText(const char* text, int32_t maxBytes, int32_t strict) {
    if (text == nullptr) return 0;
    int32_t pos = 0;
    while (pos < maxBytes && text[pos] != 0) {
        int32_t size = CharByteLength(ByteAt(text, pos));
        // Reading one byte ahead stays within the text because text[pos] is not the terminator.
        if (size == 2 && text[pos + 1] == 0) size = 1;  // a lead byte before the end
        if (pos + size > maxBytes) {
            if (strict == 0) pos += size;
            break;
        }
        pos += size;
    }
    return pos;
}

// A text that fits with its terminator is returned as it is and out stays untouched, so callers
// must use the returned pointer rather than out.
const char* EllipsizeBytes(const char* text, int32_t length, char* out, int32_t maxBytes) {
    if (text == nullptr || out == nullptr || maxBytes < 1) return nullptr;
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    if (length < maxBytes) return text;
    if (maxBytes == 1) return nullptr;
    if (maxBytes == 2) {
        out[0] = '.';
        out[1] = 0;
        return out;
    }
    // Three bytes are kept for the dots and the terminator. With maxBytes 10 at most 7 bytes are
    // copied, and the terminator lands at index 9 at the latest.
    int32_t n = CutPlainText(text, maxBytes - 3, 1);
    std::memcpy(out, text, static_cast<size_t>(n));
    AppendDots(out, n);
    out[n + 2] = 0;
    return out;
}

// outLength holds the capacity of out on entry and the bytes written on return. The result has no
// terminator, so that count is its sole end mark.
char* FitTextToLines(const char* text, int32_t length, int32_t fontSize, int32_t lineWidth, char* out,
                     int32_t* outLength, int32_t maxLines) {
    KEEL_CHECK(outLength != nullptr, nullptr);
    int32_t capacity = *outLength;
    *outLength = 0;
    if (text == nullptr || out == nullptr || length < 1 || capacity < 2 || maxLines < 1 || lineWidth < 2) {
        return nullptr;
    }
    // start is where the last permitted line begins; the lines before it are kept whole if out has
    // room.
    int32_t start = maxLines > 1 ? FindLinesEnd(text, length, maxLines - 1, lineWidth, fontSize) : 0;
    if (start + 2 > capacity) {  // the earlier lines alone fill out: cut them, with the dots
        int32_t n = CutCodedText(text, length, capacity - 2, 1);
        std::memcpy(out, text, static_cast<size_t>(n));
        AppendDots(out, n);
        *outLength = n + 2;
        return out;
    }
    if (start < length) {
        int32_t end = start + FindLinesEnd(text + start, length - start, 1, lineWidth, fontSize);
        if (end < length) {
            if (end > capacity) end = capacity;
            // Text remains after the last line, so two bytes and two cells of it are given up for
            // the dots.
            int32_t n = CutToFit(text + start, length - start, end - 2 - start, lineWidth - 2, fontSize);
            std::memcpy(out, text, static_cast<size_t>(start + n));
            AppendDots(out, start + n);
            *outLength = start + n + 2;
            return out;
        }
    }
    // The text fits in the lines, so capacity alone can shorten it, and then no dots are added.
    int32_t n = CutCodedText(text, length, capacity, 1);
    std::memcpy(out, text, static_cast<size_t>(n));
    *outLength = n;
    return out;
}

}  // namespace keel
