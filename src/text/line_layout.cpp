// MeasureText and FindLinesEnd: one walk over the items of a coded text that
// places them on lines of a given width.
#include <cstring>

#include "text/rich_text_internal.h"

namespace keel {

namespace {

// Cells left on a line at which the next character is checked for being
// followed by punctuation that may not begin a line: about one double-byte
// character.
const double kLookAheadMargin = 2.0;
// Added before the widest line is truncated to whole cells: rounds to nearest.
const double kWidthRounding = 0.5;

int32_t TextLength(const char* text, int32_t length) {
    return length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
}

struct LineWalk {
    const char* text;
    int32_t length;
    double lineWidth;          // 0: unlimited
    int32_t fontSize;
    bool imageHeightCounts;
    int32_t skipLines = 0;
    int32_t maxLines = 0;      // 0: unlimited
    int32_t linesToFind = 0;   // > 0: FindLinesEnd, which counts line ends only

    int32_t pos = 0;
    double width = 0, carry = 0, widest = 0;
    int32_t extra = 0, carryExtra = 0;  // lines added by tall images
    int32_t lines = 0;
    bool stopped = false;

    void EndLine() {
        if (linesToFind > 0) {
            stopped = --linesToFind == 0;
        } else {
            CountLine();
        }
        width = carry;
        extra = carryExtra;
        carry = 0;
        carryExtra = 0;
    }

    void CountLine() {
        if (skipLines > 0) {
            skipLines -= 1 + extra;
            if (skipLines >= 0) return;
            if (width > widest) widest = width;
            lines += -skipLines;  // the skip ended inside a tall line
            skipLines = 0;
        } else {
            if (width > widest) widest = width;
            lines += 1 + extra;
        }
        if (maxLines > 0 && lines >= maxLines) stopped = true;
    }

    void Place(double cells, int32_t cellsExtra) {
        if (lineWidth <= 0 || width + cells < lineWidth) {
            width += cells;
            if (cellsExtra > extra) extra = cellsExtra;
        } else if (width + cells == lineWidth || width == 0) {
            width += cells;
            if (cellsExtra > extra) extra = cellsExtra;
            EndLine();
        } else {
            carry = cells;  // the item opens the next line
            carryExtra = cellsExtra;
            EndLine();
        }
    }

    // Ends a nearly full line early when the character after the next one
    // may not begin a line, so that the next one moves down with it.
    void LookAhead() {
        if (stopped || lineWidth <= 0 || width == 0 || lineWidth > width + kLookAheadMargin) return;
        int32_t next = pos;
        if (next >= length || ByteAt(text, next) < 0x20) return;
        int32_t after = next + CharByteLength(ByteAt(text, next));
        if (after >= length || ByteAt(text, after) < 0x20) return;
        if (IsNoLineStart(text + after, length - after) != 0) EndLine();
    }

    void PlaceImage() {
        uint16_t number = uint16_t(ByteAt(text, pos + 1) | (ByteAt(text, pos + 2) << 8));
        pos += 3;
        IImageSizeProvider* provider = ImageSizeProvider();
        int32_t iw = 0, ih = 0;
        if (provider == nullptr || provider->GetImageSize(number, &iw, &ih) == 0) return;
        if (iw < 0) iw = 0;
        int32_t imageExtra = 0;
        if (imageHeightCounts && ih > fontSize) imageExtra = (ih - fontSize + fontSize - 1) / fontSize;
        Place(2.0 * iw / fontSize, imageExtra);
    }

    void Step() {
        uint8_t c = ByteAt(text, pos);
        int32_t size = ItemLength(c);
        if (pos + size > length) {  // an item cut by the end is not laid out
            pos = length;
            return;
        }
        if (c == CODE_IMAGE) {
            PlaceImage();
        } else if (c == CODE_LINE_BREAK) {
            pos += 1;
            EndLine();
            return;
        } else if (CodeLength(c) != 0 || c == CODE_COLOUR_END || c == CODE_COLOUR2_END) {
            pos += size;
        } else {
            pos += size;
            Place(size, 0);
        }
        LookAhead();
    }

    void Run() {
        while (pos < length && !stopped) Step();
    }
};

}  // namespace

int32_t MeasureText(const char* text, int32_t length, int32_t lineWidth, int32_t* maxLineWidth, int32_t fontSize,
                    int32_t skipLines, int32_t maxLines, int32_t ignoreImageHeight) {
    if (maxLineWidth != nullptr) *maxLineWidth = 0;
    if (text == nullptr || fontSize < 4 || fontSize > 63) return 0;
    LineWalk walk{text, TextLength(text, length), lineWidth > 0 ? double(lineWidth) : 0.0, fontSize,
                  ignoreImageHeight == 0};
    walk.skipLines = skipLines > 0 ? skipLines : 0;
    walk.maxLines = maxLines > 0 ? maxLines : 0;
    walk.Run();
    bool room = walk.maxLines == 0 || walk.lines < walk.maxLines;
    if (room && walk.width != 0 && walk.skipLines == 0) {
        if (walk.width > walk.widest) walk.widest = walk.width;
        walk.lines += 1 + walk.extra;
    }
    if (maxLineWidth != nullptr) *maxLineWidth = static_cast<int32_t>(walk.widest + kWidthRounding);
    return walk.lines;
}

int32_t FindLinesEnd(const char* text, int32_t length, int32_t lineCount, int32_t lineWidth, int32_t fontSize,
                     int32_t ignoreImageHeight) {
    (void)ignoreImageHeight;  // image heights never add lines here
    if (text == nullptr || lineCount < 1) return 0;
    if (fontSize < 4) fontSize = 4;
    if (fontSize > 64) fontSize = 64;
    LineWalk walk{text, TextLength(text, length), lineWidth > 0 ? double(lineWidth) : 0.0, fontSize, false};
    walk.linesToFind = lineCount;
    walk.Run();
    return walk.pos;
}

}  // namespace keel
