// EncodeMarkup: tag markup to in-text codes, and the colour table.
#include <cstring>

#include "text/rich_text_internal.h"

namespace keel {

namespace {

// Converts tag markup to binary codes in place. EncodeMarkup copies ordinary characters and offers
// each '<' to TryTag, which finds the tag with TagKind and has EncodeTag build the code, taking
// colours from the table through FindColour. A code is shorter than the tag it replaces, so the
// write index cannot overtake the read index. Text that does not form a known tag stays as it is.
struct ColourRecord {
    char name[8];
    uint8_t red, green, blue;
};
static_assert(sizeof(ColourRecord) == 11, "a colour record is 11 bytes");

// Names have at most 7 characters, leaving room for the zero; EncodeTag refuses longer values
// accordingly.
const ColourRecord kColours[36] = {
    {"black", 0, 0, 0},        {"white", 255, 255, 255},  {"red", 255, 0, 0},        {"green", 0, 128, 0},
    {"blue", 0, 0, 255},       {"yellow", 255, 255, 0},   {"cyan", 0, 255, 255},     {"magenta", 255, 0, 255},
    {"gray", 128, 128, 128},   {"silver", 192, 192, 192}, {"maroon", 128, 0, 0},     {"olive", 128, 128, 0},
    {"lime", 0, 255, 0},       {"teal", 0, 128, 128},     {"navy", 0, 0, 128},       {"purple", 128, 0, 128},
    {"orange", 255, 165, 0},   {"pink", 255, 192, 203},   {"brown", 165, 42, 42},    {"gold", 255, 215, 0},
    {"violet", 238, 130, 238}, {"indigo", 75, 0, 130},    {"beige", 245, 245, 220},  {"khaki", 240, 230, 140},
    {"coral", 255, 127, 80},   {"salmon", 250, 128, 114}, {"tomato", 255, 99, 71},   {"crimson", 220, 20, 60},
    {"orchid", 218, 112, 214}, {"plum", 221, 160, 221},   {"tan", 210, 180, 140},    {"azure", 240, 255, 255},
    {"ivory", 255, 255, 240},  {"skyblue", 135, 206, 235}, {"darkred", 139, 0, 0},   {"aqua", 0, 255, 255},
};

struct TagName {
    const char* name;
    uint8_t kind;  // the code of the tag without value
};
// Matched exactly, so "<BR>" is plain text, although colour names ignore case. For the two colours
// the kind is the start code, and kind + 1 ends it.
const TagName kTags[] = {{"color", 2}, {"color2", 4}, {"img", 6}, {"br", 10}};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool SameNoCase(const char* a, const char* b) {
    for (; *a != 0 && LowerAscii(*a) == LowerAscii(*b); ++a, ++b) {
    }
    // The loop stops at the first difference or at the end of a; equality here therefore means
    // both strings ended together.
    return LowerAscii(*a) == LowerAscii(*b);
}

// The tag kind of text[0 .. length), or 0.
uint8_t TagKind(const char* name, int32_t length) {
    for (const TagName& tag : kTags) {
        if (static_cast<int32_t>(std::strlen(tag.name)) == length && std::memcmp(tag.name, name, length) == 0) {
            return tag.kind;
        }
    }
    return 0;
}

// The C runtime's atoi, but defined for every input: the low 16 bits of the
// decimal number at the start of value.
uint16_t ImageNumber(const char* value) {
    while (*value == ' ' || (*value >= '\t' && *value <= '\r')) ++value;
    bool negative = *value == '-';
    if (*value == '-' || *value == '+') ++value;
    uint32_t n = 0;
    // Masking at each step keeps n below 65536, so the multiplication cannot overflow: "65537"
    // gives 1, and "-1" gives 65535 below.
    for (; *value >= '0' && *value <= '9'; ++value) n = (n * 10 + uint32_t(*value - '0')) & 0xFFFF;
    return uint16_t(negative ? 0u - n : n);
}

// The bytes of one tag (0 to 4) into out; value null for a tag without value.
int32_t EncodeTag(uint8_t kind, const char* value, int32_t valueLength, uint8_t out[4]) {
    if (kind == CODE_LINE_BREAK) {
        out[0] = CODE_LINE_BREAK;
        return 1;
    }
    if (kind == CODE_IMAGE) {
        uint16_t number = value != nullptr ? ImageNumber(value) : 0;
        out[0] = CODE_IMAGE;
        // Low byte first: image 300 is stored as 44, 1.
        out[1] = uint8_t(number & 0xFF);
        out[2] = uint8_t(number >> 8);
        return 3;
    }
    if (value == nullptr) {
        out[0] = uint8_t(kind + 1);  // the colour's end code
        return 1;
    }
    // No code is written for an unknown colour, yet TryTag still reports the tag's span, so
    // "<color=foo>" vanishes from the text.
    if (valueLength < 1 || valueLength > 7 || !FindColour(value, out + 1)) return 0;
    out[0] = kind;
    return 4;
}

// Tries the tag at text[r] ('<'); returns the bytes it spans (0: not a tag)
// and writes its code at *w.
int32_t TryTag(char* text, int32_t length, int32_t r, int32_t* w) {
    int32_t q = r + 1;
    while (q < length && q <= r + 7 && text[q] != '>' && text[q] != '=') ++q;
    // The name may have up to 6 characters, just enough for "color2"; without a '>' or '=' by
    // then, the '<' is ordinary text.
    if (q >= length || q > r + 7) return 0;
    uint8_t kind = TagKind(text + r + 1, q - r - 1);
    if (kind == 0) return 0;
    const char* value = nullptr;
    int32_t valueLength = 0;
    char scratch[16];
    int32_t end = q;
    if (text[q] == '=') {
        end = q + 1;
        while (end < length && text[end] != '>') ++end;
        if (end >= length) return 0;
        valueLength = end - q - 1;
        // The copy supplies the terminating zero that FindColour and ImageNumber need, while
        // valueLength keeps the full length for the colour check.
        int32_t kept = valueLength < 15 ? valueLength : 15;  // longer values are cut
        std::memcpy(scratch, text + q + 1, static_cast<size_t>(kept));
        scratch[kept] = 0;
        value = scratch;
    }
    uint8_t code[4];
    int32_t n = EncodeTag(kind, value, valueLength, code);
    std::memcpy(text + *w, code, static_cast<size_t>(n));
    *w += n;
    return end + 1 - r;
}

}  // namespace

// name must be zero-terminated; rgb is left untouched when no colour matches.
bool FindColour(const char* name, uint8_t rgb[3]) {
    for (const ColourRecord& c : kColours) {
        if (SameNoCase(c.name, name)) {
            rgb[0] = c.red;
            rgb[1] = c.green;
            rgb[2] = c.blue;
            return true;
        }
    }
    return false;
}

int32_t EncodeMarkup(char* text, int32_t length) {
    if (text == nullptr) return 0;
    int32_t r = 0, w = 0;
    while (r < length) {
        uint8_t c = ByteAt(text, r);
        if (c == '\r') {
            text[w++] = '\n';
            // Both "\r\n" and a lone "\r" become a single "\n".
            r += (r + 1 < length && text[r + 1] == '\n') ? 2 : 1;
        } else if (c == '<') {
            int32_t used = TryTag(text, length, r, &w);
            // Only the '<' is consumed, so scanning resumes right behind it: "<<br>" gives a '<'
            // followed by a line break code.
            if (used == 0) text[w++] = '<';
            r += used != 0 ? used : 1;
        } else if (c < 0x20 && c != '\n' && c != '\t') {
            // A control byte in the input is dropped, as it could otherwise read as one of the
            // codes written for tags.
            ++r;
        } else {
            int32_t n = CharByteLength(c);
            if (r + n > length) break;
            // Copying whole characters keeps a trailing byte equal to '<' from being tried as a
            // tag.
            for (int32_t i = 0; i < n; ++i) text[w++] = text[r++];
        }
    }
    if (w < length) text[w] = 0;
    return w;
}

}  // namespace keel
