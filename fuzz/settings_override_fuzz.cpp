// Feeds arbitrary lines to ParseOverride and BuildOverrides. Parsed pieces
// must lie inside the item and follow the item's shape, and every override
// within the limits must be found by name in the settings built from them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keel/filesystem/settings_overrides.h"
#include "keel/platform/log.h"

namespace {

void Require(bool condition) {
    if (!condition) abort();
}

bool HasDot(const keel::TextSpan& span) {
    return memchr(span.text, '.', static_cast<size_t>(span.length)) != nullptr;
}

void CheckPieces(const std::string& item, const keel::TextSpan& section, const keel::TextSpan& key,
                 const keel::TextSpan& value) {
    const char* text = item.c_str();
    Require(section.text == text + 2 && section.length >= 1 && !HasDot(section));
    Require(key.text == section.text + section.length + 1 && key.length >= 1 && !HasDot(key));
    Require(key.text[key.length] == '=' && memchr(text + 2, '=', key.text + key.length - text - 2) == nullptr);
    Require(value.text == key.text + key.length + 1);
    Require(value.text + value.length == text + strlen(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = keel::LogSetLevelMask(0) != 0;
    (void)quiet;
    std::vector<std::string> items;
    std::string current;
    for (size_t i = 0; i < size && items.size() < 64; ++i) {
        if (data[i] == '\n') {
            items.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    items.push_back(current);
    std::vector<const char*> pointers;
    for (const std::string& item : items) pointers.push_back(item.c_str());

    keel::ISettings* built = keel::BuildOverrides(static_cast<int32_t>(pointers.size()), pointers.data());
    for (const std::string& item : items) {
        keel::TextSpan section, key, value;
        if (!keel::ParseOverride(item.c_str(), &section, &key, &value)) continue;
        CheckPieces(item, section, key, value);
        if (built == nullptr) continue;
        // The built settings hold this key (an earlier item may have set it).
        std::string s(section.text, section.length), k(key.text, key.length);
        std::string found(keel::KEEL_SETTINGS_VALUE_SIZE, '\0');
        Require(built->GetString(s.c_str(), k.c_str(), &found[0], keel::KEEL_SETTINGS_VALUE_SIZE));
    }
    if (built != nullptr) built->Release();
    return 0;
}
