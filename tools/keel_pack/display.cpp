/*
 * Turns counts, sizes and entry names into text for the user. Paths get the separator of the
 * platform the tool is built for, chosen by the preprocessor, and JoinShown relies on ShownName
 * having applied it.
 */
#include "display.h"

#include <cstdio>

namespace keel_pack {

namespace {
#ifdef _WIN32
const char SEPARATOR = '\\';
#else
const char SEPARATOR = '/';
#endif
}  // namespace

std::string Count(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Below 10 one decimal is kept: 1536 gives "1.5K", 10240 gives "10K". Past T the number just
// grows.
std::string HumanSize(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes);
    const char units[] = "KMGT";
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10.0 ? "%.1f%c" : "%.0f%c", value, units[unit]);
    return text;
}

std::string ShownName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '/' || c == '\\') c = SEPARATOR;
    return out;
}

std::string JoinShown(const std::string& folder, const std::string& name) {
    // Leading separators are then stripped, so that "\git\x" below "out" does not yield a doubled
    // one.
    std::string tail = ShownName(name);
    while (!tail.empty() && tail[0] == SEPARATOR) tail.erase(0, 1);
    if (folder.empty() || folder == ".") return tail;
    char last = folder.back();
    return folder + (last == '/' || last == '\\' ? "" : std::string(1, SEPARATOR)) + tail;
}

}  // namespace keel_pack
