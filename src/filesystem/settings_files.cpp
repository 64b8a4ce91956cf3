// Opening and creating settings objects, and the cache that keeps four idle
// IniFile objects for reuse.
#include "filesystem/ini_file.h"
#include "filesystem/object_cache.h"
#include "keel/filesystem/settings.h"
#include "keel/filesystem/vfs.h"
#include "platform/check.h"

namespace keel {

namespace {

ObjectCache<IniFile> g_iniFileCache(OBJECT_CACHE_NEW);

// Loads an opened file into a cached IniFile and releases the file; null when
// nothing was opened or it cannot be read.
ISettings* LoadOpenedFile(IFile* file) {
    if (file == nullptr) return nullptr;
    IniFile* settings = TakeIniFile();
    if (settings != nullptr && !settings->Load(file)) {
        settings->Release();
        settings = nullptr;
    }
    file->Release();
    return settings;
}

}  // namespace

IniFile* TakeIniFile() { return g_iniFileCache.Get(); }

void ReturnIniFile(IniFile* file) { g_iniFileCache.Put(file); }

void ClearIniFileCache() { g_iniFileCache.Clear(); }

ISettings* OpenSettingsFile(const char* path, int32_t diskOnly, int32_t forWriting) {
    ISettings* settings = LoadOpenedFile(OpenFile(path, diskOnly, forWriting));
    if (settings == nullptr && forWriting != 0) settings = TakeIniFile();
    return settings;
}

ISettings* OpenPackedSettingsFile(const char* path) { return LoadOpenedFile(OpenPackedFile(path)); }

bool OpenSettingsFileTo(ISettings** out, const char* path, int32_t diskOnly, int32_t forWriting) {
    KEEL_CHECK(out != nullptr, false);
    *out = OpenSettingsFile(path, diskOnly, forWriting);
    return *out != nullptr;
}

ISettings* CreateSettings() { return TakeIniFile(); }

}  // namespace keel
