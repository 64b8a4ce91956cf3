// keel rich text: in-text colour and image codes, the tag markup that
// produces them, and line layout in cells.
//
// Text is narrow, in the game's code page, chosen with SetTextCodeMode:
//   0  GBK (double-byte: a byte of 0x80 or more starts a two-byte character)
//   1  Big5 (double-byte, likewise)
//   2, 3  single-byte code pages (every byte is one character)
// Codes inside a text (bytes below 0x20), each one item that is never split:
//   0x02 r g b  start of a colour        0x03  end of that colour
//   0x04 r g b  start of a second colour 0x05  end of the second colour
//   0x06 lo hi  inline image (16-bit number, low byte first)
//   0x0A        line break               0x09  tab, one ordinary cell
// Markup for EncodeMarkup: <color=name> ... <color>, <color2=name> ...
// <color2>, <img=number> (or <img> for image 0), <br>. Tag names are matched
// exactly; colour names (below) ignore letter case.
//
// Layout counts cells: one per single-byte character, two per double-byte
// character, 2 * width / fontSize per image (width from the registered image
// size provider; no provider: no width). A line never starts with closing
// punctuation: when a line is nearly full (two cells left or fewer) and the
// character after the next one may not begin a line, the line ends early so
// that the next character moves down with it. Closing punctuation:
//   all modes:  ! ) , . : ; ?
//   mode 0 (GBK): ！％），．：；？］｝ (A3A1 A3A5 A3A9 A3AC A3AE A3BA A3BB
//     A3BF A3DD A3FD) and 、。…’”〕〉》」』】 (A1A2 A1A3 A1AD A1AF A1B1
//     A1B3 A1B5 A1B7 A1B9 A1BB A1BF)
//   mode 1 (Big5): the 36 closing marks of row A1: A141..A14F, A151..A154,
//     and A15E A160 A162 ... A17E (every second one: the closing brackets)
// Colour names: black white red green blue yellow cyan magenta gray silver
// maroon olive lime teal navy purple orange pink brown gold violet indigo
// beige khaki coral salmon tomato crimson orchid plum tan azure ivory skyblue
// darkred aqua (the usual web colours).
//
// Lengths are byte counts; nothing is read at or beyond a given length. A
// length below 0 means "zero-terminated" for MeasureText, FindLinesEnd and
// EllipsizeBytes.
//
// Threads: the code mode and the image size provider are process-wide and set
// at start-up; every function may then run on any thread (provided the
// provider answers from any thread). Nothing here allocates; out-buffers
// belong to the caller.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// The colour in force: code byte (0: none), red, green, blue, and two bytes
// that are saved and restored with them.
struct ColourState {
    uint8_t code;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t extra[2];
};

// Answers the pixel size of inline images. The host registers one.
class KEEL_API IImageSizeProvider {
public:
    // Non-zero (and both sizes set) when the image is known.
    virtual int32_t GetImageSize(uint16_t imageNumber, int32_t* width, int32_t* height) = 0;
    virtual ~IImageSizeProvider() {}
};

KEEL_API void SetTextCodeMode(int32_t mode);
KEEL_API int32_t GetTextCodeMode();

// Both return 0. Clearing only clears when provider is the registered one.
KEEL_API int32_t SetImageSizeProvider(IImageSizeProvider* provider);
KEEL_API int32_t ClearImageSizeProvider(IImageSizeProvider* provider);

// Bytes of the character that starts with byte: 2 for 0x80 and above in
// modes 0 and 1, else 1.
KEEL_API int32_t CharByteLength(uint8_t byte);
// 2 when the double-byte character at text (available bytes from it) may not
// begin a line, 1 for such a single-byte character, else 0.
KEEL_API int32_t IsNoLineStart(const char* text, int32_t available);

// Turns markup into codes in place: CR LF and lone CR become LF, tags become
// codes, other control bytes except LF and tab are dropped, unknown tags stay
// text. Returns the new length (a terminating zero follows when it is below
// length); 0 for a null text.
KEEL_API int32_t EncodeMarkup(char* text, int32_t length);
// Keeps printable characters, LF, tab and complete 0x02/0x04/0x06 codes; drops
// other control bytes (0x03 and 0x05 too) and stops at an item cut by the end.
// Returns the new length (zero-terminated when below length); 0 for null.
KEEL_API int32_t SanitizeCodedText(char* text, int32_t length);
// SanitizeCodedText, then removes every code. Returns the new length (no
// terminator is written); 0 for null.
KEEL_API int32_t StripCodes(char* text, int32_t length);
// Removes every item that starts with code (code <= 0x80). Returns the new
// length (no terminator written); 0 for a larger code or a null text.
KEEL_API int32_t RemoveCode(char* text, int32_t length, uint8_t code);
// The position of the first item at or after start that begins with byte; -1
// when there is none or text is null.
KEEL_API int32_t FindCode(const char* text, int32_t length, int32_t start, uint8_t byte);
// The colours in force at the end of the text (either output may be null).
// Returns the position reached; 0 for a null text.
KEEL_API int32_t GetColoursAt(const char* text, int32_t length, ColourState* colour, ColourState* secondColour);

// Lines the text takes in a box lineWidth cells wide (0 or less: unlimited),
// skipping the first skipLines lines and stopping at maxLines (0 or less: no
// limit); *maxLineWidth receives the widest counted line, rounded to the
// nearest cell. Returns 0 (width 0) for a null text or a fontSize outside
// 4..63.
// Tall images add lines unless ignoreImageHeight: an image ih pixels high
// adds ceil((ih - fontSize) / fontSize) lines to the line it is laid out on,
// the tallest image of a line counting once. An image that does not fit on
// the current line moves to the next one and makes that line taller, not the
// one it left: "abcdefghi" followed by two 16 x 48 images at width 10 and
// font size 16 takes 4 lines (nine letters, then both images on a line three
// lines high), where counting the height on the line current when the image
// is met would give 6.
KEEL_API int32_t MeasureText(const char* text, int32_t length, int32_t lineWidth, int32_t* maxLineWidth,
                             int32_t fontSize, int32_t skipLines, int32_t maxLines, int32_t ignoreImageHeight);
// The byte offset where line lineCount ends (the text's length when it ends
// first). fontSize is clamped to 4..64; image heights never add lines here.
// Returns 0 for a null text or lineCount < 1.
KEEL_API int32_t FindLinesEnd(const char* text, int32_t length, int32_t lineCount, int32_t lineWidth,
                              int32_t fontSize, int32_t ignoreImageHeight = 0);
// Bytes that fit in *width cells; *width receives the cells used. With strict
// 0 the item that crosses the width is taken too. Returns 0 (and *width 0)
// for a null text, *width < 1 or fontSize < 4.
KEEL_API int32_t CutToWidth(const char* text, int32_t length, int32_t* width, int32_t strict, int32_t fontSize);
// The largest cut at most maxBytes (strict) or just past it (strict 0) that
// splits no character or code. 0 for a null text.
KEEL_API int32_t CutCodedText(const char* text, int32_t length, int32_t maxBytes, int32_t strict);
// The same for zero-terminated text without codes. 0 for a null text.
KEEL_API int32_t CutPlainText(const char* text, int32_t maxBytes, int32_t strict);
// text itself when it is shorter than maxBytes; otherwise out (maxBytes bytes)
// holding the longest head that fits followed by "..", zero-terminated ("." for
// maxBytes 2). Null for null arguments or maxBytes < 2.
KEEL_API const char* EllipsizeBytes(const char* text, int32_t length, char* out, int32_t maxBytes);
// Copies into out the text cut to maxLines lines of lineWidth cells, ending
// with ".." when it had to be cut. *outLength: capacity of out on entry, bytes
// written on return (out is not zero-terminated). Returns out; null (and
// *outLength 0) for null arguments, length < 1, capacity < 2, maxLines < 1 or
// lineWidth < 2.
KEEL_API char* FitTextToLines(const char* text, int32_t length, int32_t fontSize, int32_t lineWidth, char* out,
                              int32_t* outLength, int32_t maxLines);

}  // namespace keel
