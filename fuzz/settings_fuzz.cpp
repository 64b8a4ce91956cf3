// Feeds arbitrary bytes to the settings parser. Every section and key it
// lists must be found again by name, the typed getters must stay inside their
// buffers, removing keys must keep the rest findable, and copying into the
// read-only map must keep every key.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filesystem/ini_file.h"
#include "keel/filesystem/settings_overrides.h"
#include "keel/platform/log.h"

namespace {

void Require(bool condition) {
    if (!condition) abort();
}

void ReadEveryWay(keel::ISettings* s, const char* section, const char* key) {
    char value[64];
    Require(s->GetString(section, key, value, sizeof value));
    int32_t i = 0, j = 0, ints[16];
    float f = 0, g = 0, floats[16];
    uint8_t bytes[16];
    s->GetInt(section, key, 0, &i);
    s->GetInt2(section, key, &i, &j);
    s->GetFloat(section, key, 0, &f);
    s->GetFloat2(section, key, &f, &g);
    Require(s->GetIntArray(section, key, ints, 16) <= 16);
    Require(s->ReadIntArray(section, key, ints, 16) <= 16);
    Require(s->GetFloatArray(section, key, floats, 16) <= 16);
    s->GetHexBytes(section, key, bytes, 16);
    s->GetBool(section, key, &i);
}

// Lists every key, checks it, and returns how many there are.
int32_t WalkAll(keel::ISettings* s, bool read) {
    int32_t keys = 0, sections = 0;
    char section[keel::KEEL_SETTINGS_NAME_SIZE] = "";
    for (;;) {
        char next[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        s->GetNextSection(section, next);
        if (next[0] == '\0') break;
        Require(s->HasSection(next));
        Require(++sections <= s->GetSectionCount());
        char key[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        for (;;) {
            char nextKey[keel::KEEL_SETTINGS_NAME_SIZE] = "";
            s->GetNextKey(next, key, nextKey);
            if (nextKey[0] == '\0') break;
            if (read) ReadEveryWay(s, next, nextKey);
            ++keys;
            memcpy(key, nextKey, sizeof key);
        }
        memcpy(section, next, sizeof section);
    }
    Require(sections == s->GetSectionCount());
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = keel::LogSetLevelMask(0) != 0;  // refused names are logged
    (void)quiet;
    keel::IniFile ini;
    Require(ini.LoadFromMemory(data, static_cast<uint32_t>(size)));
    int32_t keys = WalkAll(&ini, true);

    keel::IniFile empty;
    keel::ISettings* merged = keel::MergeSettings(&ini, &empty);
    Require(merged != nullptr);
    Require(WalkAll(merged, false) == keys);
    merged->Release();

    // Remove the first key of every section; the rest must still be listed.
    char section[keel::KEEL_SETTINGS_NAME_SIZE] = "";
    int32_t removed = 0;
    for (;;) {
        char next[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        ini.GetNextSection(section, next);
        if (next[0] == '\0') break;
        char first[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        ini.GetNextKey(next, "", first);
        if (first[0] == '\0') {  // only keys too long to be listed: the section stays
            memcpy(section, next, sizeof section);
            continue;
        }
        char after[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        ini.GetNextKey(next, first, after);
        ini.RemoveKey(next, first);
        ++removed;
        // A section that lost its last key is gone; carry on from its predecessor.
        if (after[0] != '\0') memcpy(section, next, sizeof section);
    }
    Require(WalkAll(&ini, false) == keys - removed);
    return 0;
}
