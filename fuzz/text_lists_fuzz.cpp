// Loads arbitrary bytes as a text filter's pattern list and allowed-character
// list, in both text modes, then filters the same bytes line by line: the
// loaders must refuse or accept without fault, and a filtered line never
// grows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "keel/text/text_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = keel_fuzz::Folder("text_lists_fuzz");
    if (size == 0) return 0;
    int32_t utf8 = data[0] & 1;
    // The first half lists patterns, the second allowed characters.
    size_t half = 1 + (size - 1) / 2;
    keel_fuzz::WriteFile(folder, "patterns.txt", data + 1, half - 1);
    keel_fuzz::WriteFile(folder, "allowed.txt", data + half, size - half);
    keel::TextFilter* filter = keel::CreateTextFilter(utf8);
    if (filter == nullptr) abort();
    filter->LoadPatterns("patterns.txt");
    filter->LoadAllowedChars("allowed.txt");
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t start = 0;
    for (int lines = 0; start < text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        size_t before = strlen(buffer.data());
        filter->IsClean(buffer.data());
        filter->Filter(buffer.data());
        if (strlen(buffer.data()) > before) abort();
    }
    filter->Release();
    return 0;
}
