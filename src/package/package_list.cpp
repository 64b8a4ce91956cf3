/*
 * Keeps the process-wide table of open package readers and sends each request to the right one.
 * OpenFromSettings empties the table, starts the codec and the entry cache, then opens the listed
 * names one after another, and a reader's index in the table becomes its package number. FindFile
 * stores such a number in the handle, and the later reads use it to get back to the reader through
 * PackageOf. Numbers are therefore good only until the table is next closed or refilled.
 */
#include "package/package_list.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/settings.h"
#include "keel/hash/name_hash.h"
#include "keel/platform/log.h"
#include "package/entry_cache.h"
#include "codec/ucl_codec.h"
#include "platform/fixed_string.h"

namespace keel {

namespace {

struct ListState {
    PackageReader* packages[PACKAGE_LIST_MAX];
    int32_t count;
};

// Slots 0 to count - 1 hold open readers that the list owns; CloseAll deletes them.
ListState g_list = {};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Where the listed names lie: the folder key's value, taken by the file
// system's rules (below the roots, the override root first); without the
// key, the primary root itself, however it is spelled.
struct PackageFolder {
    char text[KEEL_MAX_PATH];  // ends with a separator; empty when it does not fit
    bool fromKey;
};

void ReadFolder(ISettings* settings, const char* section, PackageFolder* folder) {
    char value[KEEL_MAX_PATH + 1];
    bool found = settings->GetStringDefault(section, PACKAGE_FOLDER_KEY, "", value, sizeof value);
    // An empty value counts as no key, so the names then lie in the primary root.
    folder->fromKey = found && value[0] != '\0';
    const char* base = folder->fromKey ? value : EffectivePrimaryRoot();
    size_t n = strlen(base);
    bool fits = CopyText(folder->text, base) && (IsSeparator(base[n - 1]) || AppendText(folder->text, "\\"));
    // ListedPath takes the empty text as a refusal, so each listed package is then reported and
    // skipped.
    if (!fits) folder->text[0] = '\0';
}

// The full disk path of a listed name; false when it does not fit.
bool ListedPath(const PackageFolder& folder, const char* name, char (&full)[KEEL_MAX_PATH]) {
    char path[KEEL_MAX_PATH];
    if (folder.text[0] == '\0') return false;
    // The root text already ends with a separator, so one leading separator of the name is
    // dropped: "C:\game\" and "\a.pak" give "C:\game\a.pak".
    if (!folder.fromKey && IsSeparator(name[0])) ++name;
    if (!CopyText(path, folder.text) || !AppendText(path, name)) return false;
    if (folder.fromKey) return MakeDiskPathForOpening(full, path);
    return CopyText(full, path);
}

void ReportSkipped(const char* settingsPath, const char* section, const char* key, const char* package,
                   const char* reason) {
    LogWrite(LOG_LEVEL_ERROR, "package %s (key %s of [%s] in %s) is skipped: %s", package, key, section,
             settingsPath, reason);
}

}  // namespace

bool PackageList::OpenFromSettings(const char* settingsPath, const char* section) {
    // The old packages go before anything can fail, so an early false return leaves the list
    // empty.
    CloseAll();
    if (!UclStartUp()) return false;
    // Has to run before the first OpenListed, since PackageReader::Open refuses while the cache is
    // not initialised.
    entry_cache::Initialise();
    ISettings* settings = OpenSettingsFile(settingsPath, 1, 0);
    if (settings == nullptr) return false;
    PackageFolder folder;
    ReadFolder(settings, section, &folder);
    for (int32_t i = 0; i < PACKAGE_LIST_MAX; ++i) {
        char key[16];
        snprintf(key, sizeof key, "%d", static_cast<int>(i));
        char name[KEEL_MAX_PATH + 1];
        // The first missing or empty key ends the list: with keys 0, 1 and 3, key 3 is not
        // reached.
        if (!settings->GetStringDefault(section, key, "", name, sizeof name) || name[0] == '\0') break;
        char full[KEEL_MAX_PATH];
        if (strlen(name) >= KEEL_MAX_PATH || !ListedPath(folder, name, full)) {
            ReportSkipped(settingsPath, section, key, name, "its folder and name do not fit 259 bytes");
            continue;
        }
        char reason[128];
        if (!OpenListed(full, reason)) ReportSkipped(settingsPath, section, key, full, reason);
    }
    settings->Release();
    return true;
}

bool PackageList::OpenListed(const char* fullPath, char (&reason)[128]) {
    auto* reader = new (std::nothrow) PackageReader();
    if (reader == nullptr) {
        CopyText(reason, "no memory for its reader");
        return false;
    }
    // The package number is the next free table index and not the settings key: if key 1 is
    // skipped, key 2 becomes package 1. PackageOf depends on this.
    if (!reader->Open(fullPath, g_list.count)) {
        // Copied before the delete, because the text lies inside the reader.
        CopyText(reason, reader->FailureReason());
        delete reader;
        return false;
    }
    // Cannot overflow: OpenFromSettings starts from an empty table and adds at most one reader in
    // each of its PACKAGE_LIST_MAX rounds.
    g_list.packages[g_list.count++] = reader;
    return true;
}

void PackageList::CloseAll() {
    for (int32_t i = 0; i < g_list.count; ++i) {
        // The reader's destructor closes it, which drops its cache slots under the cache lock, so
        // the readers go before the cache is shut down.
        delete g_list.packages[i];
        g_list.packages[i] = nullptr;
    }
    g_list.count = 0;
    entry_cache::ShutDown();
    // The scratch buffer is shared by all readers and guarded by the cache lock.
    os::ScopedLock hold(entry_cache::Lock());
    ReleaseDecodeScratch();
}

int32_t PackageList::Count() { return g_list.count; }

// Each reader looks in the shared cache before its own index, so the handle can name another
// package than the reader that answered.
bool PackageList::FindFile(uint32_t hash, PackEntryHandle* handle) {
    for (int32_t i = 0; i < g_list.count; ++i)
        if (g_list.packages[i]->FindFile(hash, handle)) return true;
    return false;
}

bool PackageList::FindFileByName(const char* path, PackEntryHandle* handle) {
    if (path == nullptr || path[0] == '\0') return false;
    // The package name is the path below the sub path behind one '\\'; it
    // is built whole first, since only 259 bytes are left behind the '\\'.
    char built[KEEL_MAX_PATH];
    char name[KEEL_MAX_PATH];
    name[0] = '\\';
    // The copy starts behind the '\\', so its room is one byte less than the array; a path that
    // does not fit counts as not found.
    if (!BuildPackagePath(built, path) || !CopyText(name + 1, sizeof name - 1, built)) return false;
    return FindFile(HashFileName(name), handle);
}

PackageReader* PackageList::PackageOf(const PackEntryHandle* handle) {
    if (handle == nullptr) return nullptr;
    int32_t number = handle->packageNumber;
    // A cleared handle carries -1 and gives null here, as does a number beyond the present list.
    return (number >= 0 && number < g_list.count) ? g_list.packages[number] : nullptr;
}

uint32_t PackageList::ReadEntryData(PackEntryHandle* handle, void* buffer, uint32_t count) {
    PackageReader* package = PackageOf(handle);
    return package != nullptr ? package->ReadEntryData(handle, buffer, count) : 0;
}

uint8_t* PackageList::TakeEntryData(PackEntryHandle* handle) {
    PackageReader* package = PackageOf(handle);
    return package != nullptr ? package->TakeEntryData(handle) : nullptr;
}

int32_t PackageList::IsBlockStored(const PackEntryHandle* handle) {
    PackageReader* package = PackageOf(handle);
    return package != nullptr ? package->IsBlockStored(handle->entryIndex) : 0;
}

int32_t PackageList::GetBlockCount(const PackEntryHandle* handle) {
    PackageReader* package = PackageOf(handle);
    return package != nullptr ? package->GetBlockCount(handle->entryIndex) : 0;
}

uint32_t PackageList::GetBlockSize(const PackEntryHandle* handle, int32_t block) {
    PackageReader* package = PackageOf(handle);
    return package != nullptr ? package->GetBlockSize(handle->entryIndex, block) : 0;
}

uint32_t PackageList::ReadBlock(const PackEntryHandle* handle, int32_t block, void** buffer) {
    PackageReader* package = PackageOf(handle);
    return package != nullptr ? package->ReadBlock(handle->entryIndex, block, buffer) : 0;
}

}  // namespace keel
