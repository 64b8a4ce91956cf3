// Text: a chat line filtered against the shipped pattern list, and markup
// encoded into colour codes and laid out in lines.
#include <cstdio>
#include <cstring>

#include "demo.h"
#include "keel/filesystem/vfs.h"
#include "keel/text/rich_text.h"
#include "keel/text/text_filter.h"

// FilterChat and LayOut are independent of each other, but the pattern list is found through the
// root path, so DemoText sets that first. Both work on local character buffers that the library
// rewrites in place. In LayOut the text is encoded once, and the returned length goes with it
// through measuring, splitting and fitting.
void DemoText(const DemoContext& ctx);

namespace {

void FilterChat() {
    keel::TextFilter* filter = keel::CreateTextFilter(1);
    // A null filter and a list that did not load share this branch, so Release is called only if
    // there is a filter.
    if (filter == nullptr || filter->LoadPatterns("text\\chat_patterns.txt") == 0) {
        std::printf("  pattern list not loaded\n");
        if (filter != nullptr) filter->Release();
        return;
    }
    const char* lines[] = {"Well played, everyone!", "What the HECK, you Idiot", "spam spam spam"};
    for (const char* line : lines) {
        char buffer[128];
        // Filter changes its buffer, so it works on a copy. IsClean runs before it and judges the
        // line as typed.
        std::snprintf(buffer, sizeof buffer, "%s", line);
        int clean = filter->IsClean(buffer);
        filter->Filter(buffer);
        std::printf("  %-28s clean=%d  shown as \"%s\"\n", line, clean, buffer);
    }
    filter->Release();
}

void LayOut() {
    keel::SetTextCodeMode(2);
    char text[160];
    std::snprintf(text, sizeof text, "%s", "The <color=gold>golden key<color> opens the gate.<br>Bring it, quickly, to the old mill!");
    int32_t length = keel::EncodeMarkup(text, static_cast<int32_t>(std::strlen(text)));
    int32_t width = 0;
    int32_t lines = keel::MeasureText(text, length, 20, &width, 16, 0, 0, 0);
    std::printf("  %d bytes of coded text take %d lines of at most 20 cells (widest %d):\n", length, lines, width);
    for (int32_t pos = 0; pos < length;) {
        // The offset returned counts from pos, so pos is added back. The loop advances only while
        // that offset is above zero.
        int32_t end = pos + keel::FindLinesEnd(text + pos, length - pos, 1, 20, 16);
        char plain[64];
        // Caps the copy at 63 bytes. A line of 70 would be shown cut, while pos still moves on by
        // 70.
        int32_t n = end - pos < 63 ? end - pos : 63;
        std::memcpy(plain, text + pos, static_cast<size_t>(n));
        n = keel::StripCodes(plain, n);
        while (n > 0 && plain[n - 1] == '\n') --n;
        std::printf("    |%.*s|\n", n, plain);
        pos = end;
    }
    char fitted[40];
    // Goes in as the buffer's capacity, 40, and comes back as the length of the fitted text.
    int32_t fittedLength = sizeof fitted;
    keel::FitTextToLines(text, length, 16, 20, fitted, &fittedLength, 2);
    fittedLength = keel::StripCodes(fitted, fittedLength);
    std::printf("  cut to two lines: \"%.*s\"\n", fittedLength, fitted);
}

}  // namespace

void DemoText(const DemoContext& ctx) {
    DemoSection("Text");
    keel::SetRootPath(ctx.dataFolder);
    FilterChat();
    LayOut();
}
