// SettingsMap: the read-only ISettings of the overrides, an ordered map from
// section name to an ordered map from key to value. Names are compared
// byte-wise and listed in ascending order. Section names are held without
// their brackets; a name given with brackets is read as the name without.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "keel/filesystem/settings.h"

namespace keel {

class SettingsMap : public ISettings {
public:
    using Keys = std::map<std::string, std::string, std::less<>>;
    using Sections = std::map<std::string, Keys, std::less<>>;

    // Adds the value unless the section already has the key. May throw
    // std::bad_alloc; the callers that build maps catch it.
    void Insert(std::string_view section, std::string_view key, std::string_view value);
    // Copies every value of source that this map lacks (may throw std::bad_alloc).
    void CopyFrom(ISettings* source);

    bool Save(const char*) override { return false; }
    void Clear() override {}
    void Release() override;
    void GetNextSection(const char* section, char* out) override;
    void GetNextKey(const char* section, const char* key, char* out) override;
    int32_t GetSectionCount() override;
    bool HasSection(const char* section) override;
    void RemoveSection(const char*) override {}
    bool GetString(const char* section, const char* key, char* out, int32_t size) override;
    bool GetStringDefault(const char* section, const char* key, const char* defaultValue, char* out,
                          int32_t size) override;
    void RemoveKey(const char*, const char*) override {}
    void SetString(const char*, const char*, const char*) override {}

    bool GetInt(const char* section, const char* key, int32_t defaultValue, int32_t* out) override;
    bool GetInt2(const char* section, const char* key, int32_t* first, int32_t* second) override;
    bool GetFloat(const char* section, const char* key, float defaultValue, float* out) override;
    bool GetFloat2(const char* section, const char* key, float* first, float* second) override;
    int32_t GetIntArray(const char* section, const char* key, int32_t* out, int32_t count) override;
    int32_t ReadIntArray(const char* section, const char* key, int32_t* out, int32_t count) override;
    int32_t GetFloatArray(const char* section, const char* key, float* out, int32_t count) override;
    bool GetHexBytes(const char* section, const char* key, uint8_t* out, int32_t count) override;
    bool GetBool(const char* section, const char* key, int32_t* out) override;

    void SetInt(const char*, const char*, int32_t) override {}
    void SetInt2(const char*, const char*, int32_t, int32_t) override {}
    void SetFloat(const char*, const char*, float) override {}
    void SetFloat2(const char*, const char*, float, float) override {}
    void SetIntArray(const char*, const char*, const int32_t*, int32_t) override {}
    void WriteIntArray(const char*, const char*, const int32_t*, int32_t) override {}
    void SetFloatArray(const char*, const char*, const float*, int32_t) override {}
    void SetHexBytes(const char*, const char*, const uint8_t*, int32_t) override {}
    void WriteString(const char*, const char*, const char*) override {}

private:
    const Keys* FindKeys(const char* section) const;
    const std::string* FindValue(const char* section, const char* key) const;
    // The value read into out (4096 bytes) as the typed getters see it.
    bool ReadValue(const char* section, const char* key, char* out);
    void CopySection(ISettings* source, const char* section);

    Sections sections_;
};

// A section name as the map holds it: without its brackets when it has them
// (and the inner name is not empty and does not start with '[').
std::string_view SectionNameWithoutBrackets(std::string_view name);

}  // namespace keel
