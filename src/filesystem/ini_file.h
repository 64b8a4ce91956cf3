// IniFile: the ISettings of a settings file, held as a list of sections each
// with a list of keys, in the order they were first created. The lists own
// the records; an index of the sections and one index per section of its
// keys find them by name. Keys read from a file live in the object's arena;
// keys that callers add are allocated one by one.
#pragma once

#include <cstdint>

#include "filesystem/settings_arena.h"
#include "filesystem/settings_index.h"
#include "keel/filesystem/file.h"
#include "keel/filesystem/settings.h"

namespace keel {

enum : uint32_t {
    INI_KEY_IN_ARENA = 1,       // the record lives in the arena: never freed alone
    INI_KEY_VALUE_ON_HEAP = 2,  // value is a malloc'ed copy of its own
};

struct IniKey {
    uint32_t hash;   // HashString(name)
    uint32_t flags;  // INI_KEY_*
    char* name;      // allocated together with the record; any length
    char* value;     // behind the name, or (INI_KEY_VALUE_ON_HEAP) a heap copy
    IniKey* next;
};

struct IniSection {
    uint32_t hash;  // HashString(name)
    char* name;     // with its brackets; allocated together with the record
    IniKey keyRoot; // head of the key list: keyRoot.next is the first key
    IniSection* next;
    IniKey* lastKey;  // tail of the key list (keyRoot when empty), for appending
    SettingsIndex<IniKey> keys;
};

class IniFile : public ISettings {
public:
    IniFile();
    ~IniFile() override;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Clear, then load the whole file; false when it cannot be read.
    bool Load(IFile* file);
    // Clear, then parse size bytes of text (a copy is made; data need not be
    // terminated and may hold any bytes). False when memory runs out.
    bool LoadFromMemory(const void* data, uint32_t size);

    bool Save(const char* path) override;
    void Clear() override;
    void Release() override;
    void GetNextSection(const char* section, char* out) override;
    void GetNextKey(const char* section, const char* key, char* out) override;
    int32_t GetSectionCount() override;
    bool HasSection(const char* section) override;
    void RemoveSection(const char* section) override;
    bool GetString(const char* section, const char* key, char* out, int32_t size) override;
    bool GetStringDefault(const char* section, const char* key, const char* defaultValue, char* out,
                          int32_t size) override;
    void RemoveKey(const char* section, const char* key) override;
    void SetString(const char* section, const char* key, const char* value) override;

    bool GetInt(const char* section, const char* key, int32_t defaultValue, int32_t* out) override;
    bool GetInt2(const char* section, const char* key, int32_t* first, int32_t* second) override;
    bool GetFloat(const char* section, const char* key, float defaultValue, float* out) override;
    bool GetFloat2(const char* section, const char* key, float* first, float* second) override;
    int32_t GetIntArray(const char* section, const char* key, int32_t* out, int32_t count) override;
    int32_t ReadIntArray(const char* section, const char* key, int32_t* out, int32_t count) override;
    int32_t GetFloatArray(const char* section, const char* key, float* out, int32_t count) override;
    bool GetHexBytes(const char* section, const char* key, uint8_t* out, int32_t count) override;
    bool GetBool(const char* section, const char* key, int32_t* out) override;

    void SetInt(const char* section, const char* key, int32_t value) override;
    void SetInt2(const char* section, const char* key, int32_t a, int32_t b) override;
    void SetFloat(const char* section, const char* key, float value) override;
    void SetFloat2(const char* section, const char* key, float a, float b) override;
    void SetIntArray(const char* section, const char* key, const int32_t* values, int32_t count) override;
    void WriteIntArray(const char* section, const char* key, const int32_t* values, int32_t count) override;
    void SetFloatArray(const char* section, const char* key, const float* values, int32_t count) override;
    void SetHexBytes(const char* section, const char* key, const uint8_t* data, int32_t count) override;
    void WriteString(const char* section, const char* key, const char* value) override;

private:
    // Section look-up by a stored (bracketed) name.
    IniSection* FindStoredSection(const char* stored, uint32_t hash);
    // Section look-up by a name as callers give it; null when missing or too long.
    IniSection* FindSection(const char* section);
    IniKey* FindKey(IniSection* section, const char* key);
    IniSection* AddSection(const char* stored, uint32_t hash);
    // Sets key (zero-terminated, keyLength characters, hash HashString(key))
    // of section to value[0..valueLength); the new record or value goes to
    // the arena when fromFile. False when memory runs out.
    bool SetInSection(IniSection* section, const char* key, size_t keyLength, uint32_t hash,
                      const char* value, size_t valueLength, bool fromFile);
    // A new record, or a new value of an existing one, from the arena or the heap.
    void* AllocateText(size_t size, bool fromFile);
    void UnlinkSection(IniSection* section);
    void FreeSection(IniSection* section);
    // Parses text of length n in place (text[n] must be a zero byte).
    void Parse(char* text, uint32_t n);
    // The line at parsePosition_, cut at its end; advances parsePosition_.
    char* CutLine(char* text, uint32_t n, uint32_t* length);

    IniSection root_;        // head of the section list: root_.next is the first section
    int32_t parsePosition_;  // read position while text is parsed
    IniSection* lastSection_;  // the section found by the last look-up, or null
    IniSection* tail_;       // last section of the list (root_ when empty)
    int32_t sectionCount_;
    SettingsIndex<IniSection> sectionIndex_;
    SettingsArena arena_;
};

// Encloses a caller's section name in brackets unless it starts with '['.
// False when the result does not fit in KEEL_SETTINGS_NAME_SIZE bytes.
bool MakeStoredSectionName(const char* section, char* out);
// The name GetNextSection hands out for a stored name: without its brackets
// when giving that back names the same section again, else as stored.
void MakeVisibleSectionName(const char* stored, char* out);

}  // namespace keel

namespace keel {

// The settings-object cache (four idle objects): an empty IniFile, or null
// when memory runs out; and the way back into the cache.
IniFile* TakeIniFile();
void ReturnIniFile(IniFile* file);
// Empties the cache (tests).
void ClearIniFileCache();

}  // namespace keel
