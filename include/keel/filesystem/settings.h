// keel settings files.
//
// A settings file holds sections of key=value lines:
//
//   [Graphics]
//   width=1024
//   fullscreen=yes
//
// ISettings reads and changes them; values are kept as text and converted by
// the typed getters and setters. Sections and keys are matched by their exact
// text, so names are case-sensitive. A section name may be given with or
// without its brackets ("Graphics" and "[Graphics]" are the same section);
// it is stored with them. Keys that come before any section line belong to
// the section KEEL_SETTINGS_DEFAULT_SECTION.
//
// Limits: a section name holds at most 61 characters without its brackets
// (63 with them); longer names are refused, never cut (a file line with a
// longer section name drops the keys below it up to the next section line,
// with one level-3 log line per load). Keys and values have no length limit:
// every key of a file loads, is found by the getters and setters, and is
// saved back. Key names must not be empty (SetString reports an empty key as
// a broken precondition and stores nothing: "=value" is no key line).
//
// Listing: GetNextSection and GetNextKey write a name into a caller buffer
// of KEEL_SETTINGS_NAME_SIZE (64) bytes. Section names always fit. A key
// longer than 63 characters is not listed: GetNextKey passes over it to the
// next key that fits (a cut name would find no key, or another one). Such a
// key stays in the object and in the saved file; only walks by name (and so
// the copies that MergeSettings and LoadSettingsWithOverrides make, whose
// names are limited to 63 characters anyway) do not see it. GetNextKey from
// a long key, given in full, goes on with the next key that fits.
//
// GetBool accepts, without regard to case, true/false, yes/no and on/off.
// Numbers are written and read as in the "C" locale, whatever locale the host
// set: '.' is the decimal point, so the files read the same everywhere.
// Floats are written with nine significant digits, so they read back exactly.
//
// Threads: a settings object is used by one thread at a time; any thread may
// open, create and release settings objects.
// Ownership: every ISettings* returned here belongs to the caller until it
// calls Release; never delete one.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

enum : int32_t {
    KEEL_SETTINGS_NAME_SIZE = 64,      // buffer of a section or key name
    KEEL_SETTINGS_VALUE_SIZE = 4096,   // buffer the overrides read values into
    KEEL_SETTINGS_MAX_ARRAY = 16,      // element count limit of the array calls
    KEEL_SETTINGS_MAX_HEX_BYTES = 2047 // byte count limit of the hex-byte calls
};

// The section of keys that come before any section line.
#define KEEL_SETTINGS_DEFAULT_SECTION "global"

class KEEL_API ISettings {
public:
    // Writes every section and key to the disk file at path: written beside the target under a
    // temporary name, synced and renamed over it, so a failed save leaves an old file whole; false,
    // with one log line naming the file and the system's reason, when the file cannot be made or a
    // write, the final flush, the sync or the rename fails.
    virtual bool Save(const char* path) = 0;
    // Removes every section and key.
    virtual void Clear() = 0;
    // Clear, then hands the object back (it must not be used afterwards).
    virtual void Release() = 0;
    // Empty section: the first section's name; else the name of the section
    // after it, without brackets. out (64 bytes) is untouched at the end of
    // the list or when section does not exist.
    virtual void GetNextSection(const char* section, char* out) = 0;
    // Empty key: the first key of section; else the key after it, passing
    // over keys longer than 63 characters (see Listing above). out (64 bytes)
    // is untouched at the end or when section or key does not exist.
    virtual void GetNextKey(const char* section, const char* key, char* out) = 0;
    // Number of sections.
    virtual int32_t GetSectionCount() = 0;
    // True when the section exists.
    virtual bool HasSection(const char* section) = 0;
    // Removes the section and its keys; nothing when it does not exist.
    virtual void RemoveSection(const char* section) = 0;
    // Copies at most size-1 characters of the value and terminates out;
    // false (out untouched) when not found or size is below 1.
    virtual bool GetString(const char* section, const char* key, char* out, int32_t size) = 0;
    // As GetString; not found: copies defaultValue (null: empty) and returns false.
    virtual bool GetStringDefault(const char* section, const char* key, const char* defaultValue,
                                  char* out, int32_t size) = 0;
    // Removes the key, and the section with it when no key is left.
    virtual void RemoveKey(const char* section, const char* key) = 0;
    // Creates the section and the key at the end when missing, else replaces
    // the value; nothing when the section name is too long; an empty key is
    // reported as a broken precondition and stores nothing.
    virtual void SetString(const char* section, const char* key, const char* value) = 0;

    // Integer value (leading white space, optional sign, digits); not found:
    // *out = defaultValue and false.
    virtual bool GetInt(const char* section, const char* key, int32_t defaultValue, int32_t* out) = 0;
    // "a,b": both set and true; without ',' only *first is set and the result
    // is false; not found: nothing changes, false.
    virtual bool GetInt2(const char* section, const char* key, int32_t* first, int32_t* second) = 0;
    // As GetInt, read as atof reads in the "C" locale.
    virtual bool GetFloat(const char* section, const char* key, float defaultValue, float* out) = 0;
    // As GetInt2, read with atof.
    virtual bool GetFloat2(const char* section, const char* key, float* first, float* second) = 0;
    // "1, -2, 3": up to count (1..16) values; returns the number stored, 0
    // when not found or count is out of range.
    virtual int32_t GetIntArray(const char* section, const char* key, int32_t* out, int32_t count) = 0;
    // The value cut at each ',' and read with atoi; same results as GetIntArray.
    virtual int32_t ReadIntArray(const char* section, const char* key, int32_t* out, int32_t count) = 0;
    // As ReadIntArray, read with atof.
    virtual int32_t GetFloatArray(const char* section, const char* key, float* out, int32_t count) = 0;
    // Exactly 2 x count hexadecimal digits (count 0..2047; 0 reads an empty
    // value), high digit first; false and nothing written on any other value
    // or count. out may be null when count is 0.
    virtual bool GetHexBytes(const char* section, const char* key, uint8_t* out, int32_t count) = 0;
    // true/yes/on give 1, false/no/off give 0 (any case); false and *out
    // untouched for other words and when not found.
    virtual bool GetBool(const char* section, const char* key, int32_t* out) = 0;

    // Setters store the decimal text; the array and hex setters do nothing
    // when count is out of range (1..16; 0..2047, where 0 stores an empty
    // value).
    virtual void SetInt(const char* section, const char* key, int32_t value) = 0;
    virtual void SetInt2(const char* section, const char* key, int32_t a, int32_t b) = 0;
    virtual void SetFloat(const char* section, const char* key, float value) = 0;
    virtual void SetFloat2(const char* section, const char* key, float a, float b) = 0;
    virtual void SetIntArray(const char* section, const char* key, const int32_t* values, int32_t count) = 0;
    // The same as SetIntArray.
    virtual void WriteIntArray(const char* section, const char* key, const int32_t* values, int32_t count) = 0;
    virtual void SetFloatArray(const char* section, const char* key, const float* values, int32_t count) = 0;
    // Two upper-case hexadecimal digits per byte, no separator.
    virtual void SetHexBytes(const char* section, const char* key, const uint8_t* data, int32_t count) = 0;
    // The same as SetString.
    virtual void WriteString(const char* section, const char* key, const char* value) = 0;

    virtual ~ISettings() {}
};

// Opens path through the virtual file system and loads it. Null when it
// cannot be opened or read; with forWriting non-zero an empty settings object
// is returned instead of null.
KEEL_API ISettings* OpenSettingsFile(const char* path, int32_t diskOnly, int32_t forWriting);
// The same from the packages only; null when not packed or unreadable.
KEEL_API ISettings* OpenPackedSettingsFile(const char* path);
// *out = OpenSettingsFile(...); false when that is null.
KEEL_API bool OpenSettingsFileTo(ISettings** out, const char* path, int32_t diskOnly, int32_t forWriting);
// An empty settings object; null only when memory runs out.
KEEL_API ISettings* CreateSettings();

}  // namespace keel
