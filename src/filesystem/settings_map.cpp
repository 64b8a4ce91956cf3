// SettingsMap's reading operations and the copying of other settings into it.
#include "filesystem/settings_map.h"

#include <cstdlib>
#include <set>

#include "filesystem/settings_values.h"
#include "platform/check.h"
#include "platform/fixed_string.h"

namespace keel {

namespace {

// Answers reads from a two-level map of sections and keys, and fills that map from other settings
// objects. CopyFrom walks the sections of a source and CopySection the keys of each, and both lead
// to Insert, which keeps the value that came first, so earlier sources win over later ones. Value
// reads go through FindKeys and FindValue to the stored text. The typed reads convert a copy of
// that text on each call, so no converted value is stored.
bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

std::string_view SectionNameWithoutBrackets(std::string_view name) {
    size_t n = name.size();
    // Turns [video] into video, but leaves [] and names starting with two brackets as they are.
    // The result is a view into name and is valid only as long as that text.
    if (n > 2 && name[0] == '[' && name[n - 1] == ']' && name[1] != '[') return name.substr(1, n - 2);
    return name;
}

void SettingsMap::Insert(std::string_view section, std::string_view key, std::string_view value) {
    auto found = sections_.find(SectionNameWithoutBrackets(section));
    if (found == sections_.end())
        found = sections_.emplace(std::string(SectionNameWithoutBrackets(section)), Keys()).first;
    // The first value stays: inserting 1 and then 2 under the same key leaves 1.
    if (found->second.find(key) == found->second.end())
        found->second.emplace(std::string(key), std::string(value));
}

void SettingsMap::CopySection(ISettings* source, const char* section) {
    std::set<std::string, std::less<>> seen;
    char key[KEEL_SETTINGS_NAME_SIZE] = "";
    for (;;) {
        // GetNextKey may leave its buffer untouched at the end of the list, as this class does, so
        // next has to start empty on each pass for the walk to stop.
        char next[KEEL_SETTINGS_NAME_SIZE] = "";
        source->GetNextKey(section, key, next);
        // A source that lists a key twice would walk in a circle.
        if (next[0] == '\0' || !seen.insert(next).second) return;
        char value[KEEL_SETTINGS_VALUE_SIZE];
        source->GetStringDefault(section, next, "", value, sizeof value);
        Insert(section, next, value);
        CopyText(key, next);
    }
}

void SettingsMap::CopyFrom(ISettings* source) {
    std::set<std::string, std::less<>> seen;
    char section[KEEL_SETTINGS_NAME_SIZE] = "";
    for (;;) {
        char next[KEEL_SETTINGS_NAME_SIZE] = "";
        source->GetNextSection(section, next);
        if (next[0] == '\0' || !seen.insert(next).second) return;
        // A section without keys adds nothing, because the map creates a section only when its
        // first key is inserted.
        CopySection(source, next);
        CopyText(section, next);
    }
}

// The object must have been created with new, and no pointer to it may be used after this call.
void SettingsMap::Release() { delete this; }

const SettingsMap::Keys* SettingsMap::FindKeys(const char* section) const {
    KEEL_CHECK(section != nullptr, nullptr);
    auto found = sections_.find(SectionNameWithoutBrackets(section));
    // The pointer leads into the map itself, so it must not be kept beyond the life of this
    // object.
    return found != sections_.end() ? &found->second : nullptr;
}

const std::string* SettingsMap::FindValue(const char* section, const char* key) const {
    KEEL_CHECK(key != nullptr, nullptr);
    const Keys* keys = FindKeys(section);
    // A missing section and a missing key give the same null, so callers cannot tell them apart.
    if (keys == nullptr) return nullptr;
    auto found = keys->find(std::string_view(key));
    return found != keys->end() ? &found->second : nullptr;
}

void SettingsMap::GetNextSection(const char* section, char* out) {
    KEEL_CHECK_VOID(out != nullptr);
    auto next = sections_.begin();
    // A null or empty name starts the walk. With audio stored before video, an empty name gives
    // audio and audio gives video, while video or an unknown name leaves out untouched; callers
    // must therefore clear out beforehand.
    if (!IsEmpty(section)) {
        next = sections_.find(SectionNameWithoutBrackets(section));
        if (next != sections_.end()) ++next;
    }
    if (next != sections_.end()) CopyText(out, KEEL_SETTINGS_NAME_SIZE, next->first.c_str());
}

void SettingsMap::GetNextKey(const char* section, const char* key, char* out) {
    KEEL_CHECK_VOID(out != nullptr);
    const Keys* keys = FindKeys(section);
    if (keys == nullptr) return;
    auto next = keys->begin();
    // Keys follow the same protocol: an empty key asks for the first one, and the last or an
    // unknown key writes nothing.
    if (!IsEmpty(key)) {
        next = keys->find(std::string_view(key));
        if (next != keys->end()) ++next;
    }
    if (next != keys->end()) CopyText(out, KEEL_SETTINGS_NAME_SIZE, next->first.c_str());
}

int32_t SettingsMap::GetSectionCount() { return static_cast<int32_t>(sections_.size()); }

bool SettingsMap::HasSection(const char* section) { return FindKeys(section) != nullptr; }

bool SettingsMap::GetString(const char* section, const char* key, char* out, int32_t size) {
    KEEL_CHECK(out != nullptr, false);
    // Without this test, a negative size would become a huge one in the cast to size_t.
    if (size < 1) return false;
    const std::string* value = FindValue(section, key);
    if (value == nullptr) return false;
    CopyText(out, static_cast<size_t>(size), value->c_str());
    return true;
}

bool SettingsMap::GetStringDefault(const char* section, const char* key, const char* defaultValue,
                                   char* out, int32_t size) {
    KEEL_CHECK(out != nullptr, false);
    if (size < 1) return false;
    // The result tells where the text came from: true for a stored value, false when the default
    // was copied.
    if (GetString(section, key, out, size)) return true;
    CopyText(out, static_cast<size_t>(size), defaultValue);
    return false;
}

bool SettingsMap::ReadValue(const char* section, const char* key, char* out) {
    // No size is passed in, so out must hold KEEL_SETTINGS_VALUE_SIZE bytes.
    return GetString(section, key, out, KEEL_SETTINGS_VALUE_SIZE);
}

bool SettingsMap::GetInt(const char* section, const char* key, int32_t defaultValue, int32_t* out) {
    KEEL_CHECK(out != nullptr, false);
    char text[KEEL_SETTINGS_VALUE_SIZE];
    // The text is filled only when the key is found, so it must not be converted otherwise. The
    // result says that the key exists, not that its text is a number.
    bool found = ReadValue(section, key, text);
    *out = found ? SettingsTextToInt(text) : defaultValue;
    return found;
}

bool SettingsMap::GetInt2(const char* section, const char* key, int32_t* first, int32_t* second) {
    KEEL_CHECK(first != nullptr && second != nullptr, false);
    char text[KEEL_SETTINGS_VALUE_SIZE];
    // There is no default here: a missing key ends the expression before the conversion, and both
    // outputs keep their values.
    return ReadValue(section, key, text) && SettingsTextToInt2(text, first, second);
}

bool SettingsMap::GetFloat(const char* section, const char* key, float defaultValue, float* out) {
    KEEL_CHECK(out != nullptr, false);
    char text[KEEL_SETTINGS_VALUE_SIZE];
    bool found = ReadValue(section, key, text);
    *out = found ? SettingsTextToFloat(text) : defaultValue;
    return found;
}

bool SettingsMap::GetFloat2(const char* section, const char* key, float* first, float* second) {
    KEEL_CHECK(first != nullptr && second != nullptr, false);
    char text[KEEL_SETTINGS_VALUE_SIZE];
    return ReadValue(section, key, text) && SettingsTextToFloat2(text, first, second);
}

int32_t SettingsMap::GetIntArray(const char* section, const char* key, int32_t* out, int32_t count) {
    KEEL_CHECK(out != nullptr, 0);
    char text[KEEL_SETTINGS_VALUE_SIZE];
    // The count is tested before anything is read, and 0 stands for a bad count as well as for a
    // missing key.
    if (!IsArrayCount(count) || !ReadValue(section, key, text)) return 0;
    return SettingsTextToIntArray(text, out, count);
}

int32_t SettingsMap::ReadIntArray(const char* section, const char* key, int32_t* out, int32_t count) {
    KEEL_CHECK(out != nullptr, 0);
    char text[KEEL_SETTINGS_VALUE_SIZE];
    if (!IsArrayCount(count) || !ReadValue(section, key, text)) return 0;
    // Differs from GetIntArray only in the converter that splits the text.
    return SettingsTextToIntList(text, out, count);
}

int32_t SettingsMap::GetFloatArray(const char* section, const char* key, float* out, int32_t count) {
    KEEL_CHECK(out != nullptr, 0);
    char text[KEEL_SETTINGS_VALUE_SIZE];
    if (!IsArrayCount(count) || !ReadValue(section, key, text)) return 0;
    return SettingsTextToFloatList(text, out, count);
}

bool SettingsMap::GetHexBytes(const char* section, const char* key, uint8_t* out, int32_t count) {
    // A null buffer passes this check when no bytes are asked for.
    KEEL_CHECK(out != nullptr || count == 0, false);
    char text[KEEL_SETTINGS_VALUE_SIZE];
    if (!IsHexByteCount(count) || !ReadValue(section, key, text)) return false;
    return SettingsTextToHexBytes(text, out, count);
}

bool SettingsMap::GetBool(const char* section, const char* key, int32_t* out) {
    KEEL_CHECK(out != nullptr, false);
    char text[KEEL_SETTINGS_VALUE_SIZE];
    // False can mean a missing key or text that the converter rejects.
    return ReadValue(section, key, text) && SettingsTextToBool(text, out);
}

}  // namespace keel
