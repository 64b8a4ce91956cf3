// Fuzzes every rich-text function on the input in every code mode. Each call
// gets its own exactly sized copy, so a read or write past the length is
// caught by the address sanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keel/text/rich_text.h"

namespace {

struct Provider : keel::IImageSizeProvider {
    int32_t GetImageSize(uint16_t n, int32_t* w, int32_t* h) override {
        // Every third number fails and leaves w and h untouched, so the text functions also meet
        // images without a size. The others give widths 0 to 127 and heights 0 to 255: n = 1000
        // gives 104 by 7.
        if (n % 3 == 0) return 0;
        *w = n & 0x7F;
        *h = (n >> 7) & 0xFF;
        return 1;
    }
} g_provider;

template <typename Fn>
void OnCopy(const uint8_t* data, size_t size, Fn fn) {
    std::vector<char> copy(data, data + size);
    // Empty input is passed as null with length 0.
    fn(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(size));
}

void CheckCut(int32_t cut, int32_t length) {
    if (cut < 0 || cut > length) std::abort();
}

void RunAll(const uint8_t* data, size_t size, int32_t p1, int32_t p2) {
    OnCopy(data, size, [](char* t, int32_t n) { CheckCut(keel::EncodeMarkup(t, n), n); });
    OnCopy(data, size, [](char* t, int32_t n) { CheckCut(keel::SanitizeCodedText(t, n), n); });
    OnCopy(data, size, [](char* t, int32_t n) { CheckCut(keel::StripCodes(t, n), n); });
    // The mask keeps the top bit and the low three, so 0xFF becomes 0x87.
    OnCopy(data, size, [p1](char* t, int32_t n) { CheckCut(keel::RemoveCode(t, n, uint8_t(p1 & 0x87)), n); });
    OnCopy(data, size, [p1](char* t, int32_t n) {
        int32_t at = keel::FindCode(t, n, p1 % 8, uint8_t(p1));
        // Accepts -1 or an index inside the text; with n = 0 only -1 passes.
        if (at < -1 || at >= n) std::abort();
    });
    OnCopy(data, size, [](char* t, int32_t n) {
        keel::ColourState a, b;
        CheckCut(keel::GetColoursAt(t, n, &a, &b), n);
    });
    OnCopy(data, size, [p1, p2](char* t, int32_t n) {
        int32_t width = 0;
        // p1 % 40 - 2 runs from -2 to 37, so negative arguments are tried too.
        keel::MeasureText(t, n, p1 % 40 - 2, &width, 4 + p2 % 64, p2 % 3, p1 % 5, p2 & 1);
        CheckCut(keel::FindLinesEnd(t, n, 1 + p2 % 4, p1 % 40 - 2, p2 % 70), n);
        int32_t cells = p2 % 30;
        CheckCut(keel::CutToWidth(t, n, &cells, p1 & 1, p2 % 70), n);
        // The limit runs from 0 to n + 1, one past the text, and the divisor is never zero even
        // for empty text.
        int32_t cut = keel::CutCodedText(t, n, p1 % (n + 2), 1);
        // The cut must respect the limit when that lies inside the text: with n = 10 and p1 = 27
        // the limit is 3, so a cut of 4 aborts. For larger limits only n bounds it.
        if (cut > n || (cut > p1 % (n + 2) && p1 % (n + 2) < n)) std::abort();
        CheckCut(keel::CutCodedText(t, n, p1 % (n + 2), 0), n);
        std::vector<char> out(static_cast<size_t>(p2 % 40 + 1));
        // Goes in as the room in out, 1 to 40 bytes, and is checked afterwards as the length
        // written.
        int32_t outLength = static_cast<int32_t>(out.size());
        keel::FitTextToLines(t, n, 4 + p1 % 64, p2 % 30, out.data(), &outLength, 1 + p1 % 4);
        if (outLength < 0 || outLength > static_cast<int32_t>(out.size())) std::abort();
    });
    // The zero-terminated functions get a terminated copy.
    std::vector<char> plain(data, data + size);
    plain.push_back(0);
    keel::CutPlainText(plain.data(), p1 % 50, p2 & 1);
    std::vector<char> out(static_cast<size_t>(p2 % 20 + 1));
    keel::EllipsizeBytes(plain.data(), -1, out.data(), static_cast<int32_t>(out.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes steer the arguments and the rest is the text. Being 0 to 255, they keep
    // every remainder taken from them non-negative.
    int32_t p1 = data[0], p2 = data[1];
    // The provider outlives one input, so each input sets or clears it by its own top bit.
    if ((p2 & 0x80) != 0) {
        keel::SetImageSizeProvider(&g_provider);
    } else {
        keel::ClearImageSizeProvider(&g_provider);
    }
    for (int32_t mode = 0; mode < 4; ++mode) {
        keel::SetTextCodeMode(mode);
        RunAll(data + 2, size - 2, p1, p2);
    }
    return 0;
}
