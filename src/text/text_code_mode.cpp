// The code mode, the image size provider and the no-line-start lists.
#include <cstring>

#include "text/rich_text_internal.h"

namespace keel {

namespace {

int32_t g_textCodeMode = 0;
IImageSizeProvider* g_imageSizeProvider = nullptr;

// Closing punctuation (second bytes) of GBK rows A3 and A1, and of Big5 row A1.
const uint8_t kGbkRowA3[] = {0xA1, 0xA5, 0xA9, 0xAC, 0xAE, 0xBA, 0xBB, 0xBF, 0xDD, 0xFD};
const uint8_t kGbkRowA1[] = {0xA2, 0xA3, 0xAD, 0xAF, 0xB1, 0xB3, 0xB5, 0xB7, 0xB9, 0xBB, 0xBF};
const uint8_t kBig5RowA1[] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
                              0x4D, 0x4E, 0x4F, 0x51, 0x52, 0x53, 0x54, 0x5E, 0x60, 0x62, 0x64, 0x66,
                              0x68, 0x6A, 0x6C, 0x6E, 0x70, 0x72, 0x74, 0x76, 0x78, 0x7A, 0x7C, 0x7E};
static_assert(sizeof kGbkRowA3 == 10 && sizeof kGbkRowA1 == 11 && sizeof kBig5RowA1 == 36, "list sizes");
const char kSingleByte[] = "!),.:;?";

template <size_t N>
bool Listed(const uint8_t (&list)[N], uint8_t byte) {
    // The lists carry no terminator, so the length comes from the array type; passing a pointer
    // would not compile.
    return std::memchr(list, byte, N) != nullptr;
}

// -1 when the double-byte lists do not decide; else the answer.
int32_t DoubleByteAnswer(int32_t mode, uint8_t lead, uint8_t trail) {
    // In mode 0 these two rows are decided here in full, a plain 0 included. In mode 1 an unlisted
    // trail byte gives -1 and the caller goes on to the single-byte test.
    if (mode == 0 && lead == 0xA3) return Listed(kGbkRowA3, trail) ? 2 : 0;
    if (mode == 0 && lead == 0xA1) return Listed(kGbkRowA1, trail) ? 2 : 0;
    if (mode == 1 && lead == 0xA1 && Listed(kBig5RowA1, trail)) return 2;
    return -1;
}

}  // namespace

void SetTextCodeMode(int32_t mode) { g_textCodeMode = mode; }
int32_t GetTextCodeMode() { return g_textCodeMode; }

int32_t SetImageSizeProvider(IImageSizeProvider* provider) {
    g_imageSizeProvider = provider;
    return 0;
}

int32_t ClearImageSizeProvider(IImageSizeProvider* provider) {
    // A provider that has since been replaced cannot clear its successor: the pointer is dropped
    // when it still equals the argument.
    if (g_imageSizeProvider == provider) g_imageSizeProvider = nullptr;
    return 0;
}

IImageSizeProvider* ImageSizeProvider() { return g_imageSizeProvider; }

int32_t CharByteLength(uint8_t byte) {
    // Outside modes 0 and 1, bytes from 0x80 up count as one character each.
    return (byte >= 0x80 && (g_textCodeMode == 0 || g_textCodeMode == 1)) ? 2 : 1;
}

// The result is the byte length of the character that may not start a line, or 0 when it may. In
// mode 0 the bytes A3 AC give 2, and a plain comma gives 1.
int32_t IsNoLineStart(const char* text, int32_t available) {
    int32_t mode = g_textCodeMode;
    if (text == nullptr || available < 1 || mode < 0 || mode > 3) return 0;
    uint8_t lead = ByteAt(text, 0);
    if (mode <= 1 && lead >= 0x80) {
        // Half a double-byte character cannot be looked up.
        if (available < 2) return 0;
        int32_t answer = DoubleByteAnswer(mode, lead, ByteAt(text, 1));
        if (answer >= 0) return answer;
    }
    // strchr also finds the terminator of the list, so a zero byte has to be ruled out first.
    return (lead != 0 && std::strchr(kSingleByte, lead) != nullptr) ? 1 : 0;
}

}  // namespace keel
