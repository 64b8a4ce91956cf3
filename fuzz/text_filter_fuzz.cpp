// Fuzzes the text filter: the input is "flags, patterns (one a line), NUL,
// text". Checks that Filter leaves the characters of a clean text alone, never
// makes a text longer and leaves a refused one unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keel/client/utf8.h"
#include "keel/platform/log.h"
#include "keel/text/text_filter.h"

namespace {

// Text as UTF-16 units up to the first zero unit: Filter writes UTF-8 back in
// shortest form, so a clean text keeps its characters, not always its bytes.
std::u16string Units(const char* text, bool utf8) {
    if (!utf8) return std::u16string(text, text + std::strlen(text));
    std::vector<uint16_t> units(2048, 0);
    if (!keel::Utf8ToUtf16(units.data(), 2048, text)) return u"(invalid)";
    return std::u16string(units.begin(), std::find(units.begin(), units.end(), 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static bool quiet = (keel::LogSetLevelMask(0), true);
    (void)quiet;
    int32_t utf8 = (data[0] & 1) != 0 ? 0 : 1;
    bool allowed = (data[0] & 2) != 0;
    const char* begin = reinterpret_cast<const char*>(data + 1);
    const char* end = reinterpret_cast<const char*>(data + size);
    const char* split = static_cast<const char*>(std::memchr(begin, 0, static_cast<size_t>(end - begin)));
    if (split == nullptr) split = end;
    keel::TextFilter* filter = keel::CreateTextFilter(utf8);
    std::string lines(begin, split);
    size_t start = 0;
    for (int count = 0; start <= lines.size() && count < 64; ++count) {
        size_t nl = lines.find('\n', start);
        if (nl == std::string::npos) nl = lines.size();
        std::string line = lines.substr(start, nl - start);
        if (allowed && count == 0) {
            filter->AddAllowedChars(line.c_str());
        } else {
            filter->AddPattern(line.c_str());
        }
        start = nl + 1;
    }
    std::string text = split < end ? std::string(split + 1, end) : std::string();
    if (text.size() > 1100) text.resize(1100);
    std::vector<char> buffer(text.c_str(), text.c_str() + std::strlen(text.c_str()) + 1);
    size_t before = std::strlen(buffer.data());
    int32_t clean = filter->IsClean(buffer.data());
    std::vector<char> original = buffer;
    if (filter->Filter(buffer.data()) == 1) {
        if (std::strlen(buffer.data()) > before) std::abort();
        if (clean == 1 && !allowed && Units(buffer.data(), utf8 != 0) != Units(original.data(), utf8 != 0)) {
            std::abort();
        }
    } else if (buffer != original) {
        std::abort();  // a refused text stays as it was
    }
    filter->Release();
    return 0;
}
