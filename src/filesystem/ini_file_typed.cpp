// IniFile's typed getters and setters: each reads the value into a buffer of
// a fixed size (longer values are cut there) and converts it, or formats the
// value and stores it with SetString.
#include <cstdlib>

#include "filesystem/ini_file.h"
#include "filesystem/settings_values.h"
#include "platform/check.h"

namespace keel {

// The return value tells only whether GetString found the key. When it did not, out receives
// defaultValue, so a caller may use out either way.
bool IniFile::GetInt(const char* section, const char* key, int32_t defaultValue, int32_t* out) {
    KEEL_CHECK(out != nullptr, false);
    char text[32];
    // text has no initial value, so it is converted only when found is true.
    bool found = GetString(section, key, text, sizeof text);
    *out = found ? SettingsTextToInt(text) : defaultValue;
    return found;
}

// Has no default, unlike GetInt: for a missing key the && stops before the conversion, and first
// and second keep what the caller had in them. True needs both the look-up and the conversion to
// succeed.
bool IniFile::GetInt2(const char* section, const char* key, int32_t* first, int32_t* second) {
    KEEL_CHECK(first != nullptr && second != nullptr, false);
    char text[64];
    return GetString(section, key, text, sizeof text) && SettingsTextToInt2(text, first, second);
}

bool IniFile::GetFloat(const char* section, const char* key, float defaultValue, float* out) {
    KEEL_CHECK(out != nullptr, false);
    char text[64];
    bool found = GetString(section, key, text, sizeof text);
    *out = found ? SettingsTextToFloat(text) : defaultValue;
    return found;
}

bool IniFile::GetFloat2(const char* section, const char* key, float* first, float* second) {
    KEEL_CHECK(first != nullptr && second != nullptr, false);
    char text[128];
    return GetString(section, key, text, sizeof text) && SettingsTextToFloat2(text, first, second);
}

// A count that IsArrayCount refuses gives 0 before any look-up, the same result as a missing key;
// out is not written in either case.
int32_t IniFile::GetIntArray(const char* section, const char* key, int32_t* out, int32_t count) {
    KEEL_CHECK(out != nullptr, 0);
    char text[256];
    if (!IsArrayCount(count) || !GetString(section, key, text, sizeof text)) return 0;
    return SettingsTextToIntArray(text, out, count);
}

// Differs from GetIntArray in its converter and in its buffer, 384 bytes against 256, so a long
// list is cut later.
int32_t IniFile::ReadIntArray(const char* section, const char* key, int32_t* out, int32_t count) {
    KEEL_CHECK(out != nullptr, 0);
    char text[384];
    if (!IsArrayCount(count) || !GetString(section, key, text, sizeof text)) return 0;
    return SettingsTextToIntList(text, out, count);
}

int32_t IniFile::GetFloatArray(const char* section, const char* key, float* out, int32_t count) {
    KEEL_CHECK(out != nullptr, 0);
    char text[1024];
    if (!IsArrayCount(count) || !GetString(section, key, text, sizeof text)) return 0;
    return SettingsTextToFloatList(text, out, count);
}

// out may be null only when count is 0.
bool IniFile::GetHexBytes(const char* section, const char* key, uint8_t* out, int32_t count) {
    KEEL_CHECK(out != nullptr || count == 0, false);
    char text[4096];
    if (!IsHexByteCount(count) || !GetString(section, key, text, sizeof text)) return false;
    return SettingsTextToHexBytes(text, out, count);
}

// A missing key leaves out untouched, so a caller can put its own default there beforehand.
bool IniFile::GetBool(const char* section, const char* key, int32_t* out) {
    KEEL_CHECK(out != nullptr, false);
    char text[64];
    return GetString(section, key, text, sizeof text) && SettingsTextToBool(text, out);
}

// Passes value as an array of one, so that the count test, formatting and storing stay in
// SetIntArray.
void IniFile::SetInt(const char* section, const char* key, int32_t value) {
    SetIntArray(section, key, &value, 1);
}

void IniFile::SetInt2(const char* section, const char* key, int32_t a, int32_t b) {
    const int32_t values[2] = {a, b};
    SetIntArray(section, key, values, 2);
}

void IniFile::SetFloat(const char* section, const char* key, float value) {
    SetFloatArray(section, key, &value, 1);
}

void IniFile::SetFloat2(const char* section, const char* key, float a, float b) {
    const float values[2] = {a, b};
    SetFloatArray(section, key, values, 2);
}

void IniFile::SetIntArray(const char* section, const char* key, const int32_t* values, int32_t count) {
    if (!IsArrayCount(count)) return;
    KEEL_CHECK_VOID(values != nullptr);
    // Twelve bytes for each value: the longest, -2147483648, takes 11 characters and leaves one
    // for a separator. The extra byte is for the terminator.
    char text[KEEL_SETTINGS_MAX_ARRAY * 12 + 1];
    // If formatting fails, SetString is not called and the key keeps its old value.
    if (IntsToSettingsText(values, count, text, sizeof text)) SetString(section, key, text);
}

// Stores the same text as SetIntArray; only the reading side has two converters.
void IniFile::WriteIntArray(const char* section, const char* key, const int32_t* values, int32_t count) {
    SetIntArray(section, key, values, count);
}

void IniFile::SetFloatArray(const char* section, const char* key, const float* values, int32_t count) {
    if (!IsArrayCount(count)) return;
    KEEL_CHECK_VOID(values != nullptr);
    char text[KEEL_SETTINGS_MAX_ARRAY * 24 + 1];
    if (FloatsToSettingsText(values, count, text, sizeof text)) SetString(section, key, text);
}

void IniFile::SetHexBytes(const char* section, const char* key, const uint8_t* data, int32_t count) {
    if (!IsHexByteCount(count)) return;
    KEEL_CHECK_VOID(data != nullptr || count == 0);
    // Two hex digits for each byte and a terminator: 3 bytes need 7 characters.
    char text[KEEL_SETTINGS_MAX_HEX_BYTES * 2 + 1];
    if (BytesToSettingsText(data, count, text, sizeof text)) SetString(section, key, text);
}

}  // namespace keel
