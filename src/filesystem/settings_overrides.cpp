// Command-line overrides of settings: parsing the items, building the
// read-only map of them, and merging it over a settings file.
#include "keel/filesystem/settings_overrides.h"

#include <cstring>
#include <new>
#include <string_view>

#include "filesystem/settings_map.h"
#include "platform/check.h"

namespace keel {

namespace {

const size_t kPrefixLength = 2;
const size_t kMaxName = KEEL_SETTINGS_NAME_SIZE - 1;
const size_t kMaxValue = KEEL_SETTINGS_VALUE_SIZE - 1;

std::string_view AsView(const TextSpan& span) {
    return std::string_view(span.text, static_cast<size_t>(span.length));
}

bool WithinLimits(std::string_view section, std::string_view key, std::string_view value) {
    size_t sectionLength = SectionNameWithoutBrackets(section).size();
    return sectionLength >= 1 && sectionLength <= kMaxName && key.size() >= 1 &&
           key.size() <= kMaxName && value.size() <= kMaxValue;
}

// Adds the overrides among items to map; false when an item is null or an
// override breaks the limits.
bool AddOverrides(SettingsMap* map, int32_t count, const char** items) {
    for (int32_t i = 0; i < count; ++i) {
        if (items[i] == nullptr) return false;
        TextSpan section, key, value;
        if (!ParseOverride(items[i], &section, &key, &value)) continue;
        if (!WithinLimits(AsView(section), AsView(key), AsView(value))) return false;
        map->Insert(AsView(section), AsView(key), AsView(value));
    }
    return true;
}

}  // namespace

bool ParseOverride(const char* text, TextSpan* section, TextSpan* key, TextSpan* value) {
    KEEL_CHECK(section != nullptr && key != nullptr && value != nullptr, false);
    if (text == nullptr || strncmp(text, KEEL_SETTINGS_OVERRIDE_PREFIX, kPrefixLength) != 0)
        return false;
    size_t length = strlen(text);
    if (length <= kPrefixLength || length > 0x7FFFFFFFu) return false;
    const char* equals = strchr(text + kPrefixLength, '=');
    const char* dot = strchr(text + kPrefixLength, '.');
    if (equals == nullptr || dot == nullptr) return false;
    size_t e = static_cast<size_t>(equals - text);
    size_t d = static_cast<size_t>(dot - text);
    if (e <= kPrefixLength || d <= kPrefixLength || d + 1 >= e) return false;
    // The section and the key hold no '.': the first dot is the last before '='.
    if (memchr(dot + 1, '.', e - d - 1) != nullptr) return false;
    *section = TextSpan{text + kPrefixLength, static_cast<int32_t>(d - kPrefixLength)};
    *key = TextSpan{dot + 1, static_cast<int32_t>(e - d - 1)};
    *value = TextSpan{equals + 1, static_cast<int32_t>(length - e - 1)};
    return true;
}

ISettings* BuildOverrides(int32_t count, const char** items) {
    if (count < 0 || items == nullptr) return nullptr;
    SettingsMap* map = new (std::nothrow) SettingsMap();
    if (map == nullptr) return nullptr;
    bool built = false;
    try {
        built = AddOverrides(map, count, items);
    } catch (const std::bad_alloc&) {
        built = false;
    }
    if (built) return map;
    map->Release();
    return nullptr;
}

ISettings* MergeSettings(ISettings* first, ISettings* second) {
    if (first == nullptr || second == nullptr) return nullptr;
    SettingsMap* map = new (std::nothrow) SettingsMap();
    if (map == nullptr) return nullptr;
    try {
        map->CopyFrom(first);
        map->CopyFrom(second);
    } catch (const std::bad_alloc&) {
        map->Release();
        return nullptr;
    }
    return map;
}

ISettings* LoadSettingsWithOverrides(int32_t count, const char** items, const char* path) {
    // A count of 0 is a program started without arguments: the file is read
    // with no overrides on top (BuildOverrides gives an empty map for it).
    if (count < 0 || items == nullptr || path == nullptr) return nullptr;
    ISettings* overrides = BuildOverrides(count, items);
    if (overrides == nullptr) return nullptr;
    ISettings* file = OpenSettingsFile(path, 0, 0);
    ISettings* merged = MergeSettings(overrides, file);
    overrides->Release();
    if (file != nullptr) file->Release();
    return merged;
}

}  // namespace keel
