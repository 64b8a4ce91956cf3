// Settings, search order and folder creation of the virtual file system.
#include <cstring>

#include "filesystem/file_access_internal.h"
#include "filesystem/vfs_internal.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"

namespace keel {

namespace {

// Holds all settings of this file together, so that one assignment resets them. The zeroed state
// means no roots, no sub path, the disk asked before the packages and no registered source.
struct VfsState {
    // Empty while unset; path building then uses "." through EffectivePrimaryRoot.
    char primaryRoot[KEEL_MAX_PATH];
    char overrideRoot[KEEL_MAX_PATH];
    char subPath[KEEL_MAX_PATH];
    int32_t packagesFirst;
    int32_t secondSystemInUse;
    // Indexed by FileSourceSlot, null where no source is registered. The sources are borrowed and
    // not freed here.
    const FileSource* sources[2];
};

VfsState g_vfs = {};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A lone separator names the file system's root and is kept: removed, it
// would leave an empty root, which means the current folder.
void RemoveTrailingSeparator(char* path) {
    // Removes one separator at most: "data/" becomes "data".
    size_t n = strlen(path);
    if (n > 1 && IsSeparator(path[n - 1])) path[n - 1] = '\0';
}

// A root that does not fit is not kept cut: the setting becomes empty.
void StoreRoot(char* setting, const char* path) {
    if (!CopyText(setting, KEEL_MAX_PATH, path)) setting[0] = '\0';
    RemoveTrailingSeparator(setting);
}

const FileSource* Source(FileSourceSlot slot) { return g_vfs.sources[slot]; }

// An empty slot answers like a source that lacks the file, so the search order can go on to the
// next source without checking for registration.
IFile* OpenFromSource(FileSourceSlot slot, const char* path) {
    const FileSource* source = Source(slot);
    return source != nullptr ? source->open(path) : nullptr;
}

int32_t ExistsInSource(FileSourceSlot slot, const char* path) {
    const FileSource* source = Source(slot);
    return source != nullptr ? source->exists(path) : 0;
}

}  // namespace

// ---- Settings ---------------------------------------------------------------------

void SetRootPath(const char* path) {
    if (path != nullptr) {
        StoreRoot(g_vfs.primaryRoot, path);
        return;
    }
    // Null takes the working folder as it is now, so later changes of it do not move the root. If
    // it cannot be read the root stays empty, which reads as ".".
    if (!os::GetWorkingDirectory(g_vfs.primaryRoot, KEEL_MAX_PATH)) g_vfs.primaryRoot[0] = '\0';
    RemoveTrailingSeparator(g_vfs.primaryRoot);
}

void SetOverridePath(const char* path) {
    if (path == nullptr) {
        g_vfs.overrideRoot[0] = '\0';
        return;
    }
    StoreRoot(g_vfs.overrideRoot, path);
}

void SetSubPath(const char* path) {
    // Built in a local buffer and copied over at the end, so path may point into the current
    // setting, as CurrentSubPath returns it.
    char sub[KEEL_MAX_PATH] = "";
    if (path != nullptr) {
        // One leading separator is dropped and a missing final one added: "/maps" becomes "maps\"
        // before the dot steps are removed. A text that does not fit, with its separator, leaves
        // the sub path empty.
        if (IsSeparator(path[0])) ++path;
        bool fits = CopyText(sub, path);
        size_t n = strlen(sub);
        if (fits && n > 0 && !IsSeparator(sub[n - 1])) fits = AppendText(sub, "\\");
        if (!fits) sub[0] = '\0';
        RemoveDotSteps(sub);
    }
    memcpy(g_vfs.subPath, sub, sizeof sub);
}

// The buffer must hold KEEL_MAX_PATH bytes. An unset root comes back as empty text, without the
// "." that path building puts in its place.
void GetRootPath(char* out) { CopyText(out, KEEL_MAX_PATH, g_vfs.primaryRoot); }
void GetOverridePath(char* out) { CopyText(out, KEEL_MAX_PATH, g_vfs.overrideRoot); }
void GetSubPath(char* out) { CopyText(out, KEEL_MAX_PATH, g_vfs.subPath); }

void SetPackagesFirst(int32_t flag) { g_vfs.packagesFirst = flag; }

// Values other than 0 and 1 leave the flag as it was, whereas SetPackagesFirst stores any value
// and counts every nonzero one as set.
void SetSecondPackageSystemInUse(int32_t flag) {
    if (flag == 0 || flag == 1) g_vfs.secondSystemInUse = flag;
}

const char* EffectivePrimaryRoot() {
    return g_vfs.primaryRoot[0] != '\0' ? g_vfs.primaryRoot : ".";
}
const char* CurrentOverrideRoot() { return g_vfs.overrideRoot; }
const char* CurrentSubPath() { return g_vfs.subPath; }

// Keeps only the pointer, so the FileSource must outlive its registration.
void SetFileSource(FileSourceSlot slot, const FileSource* source) { g_vfs.sources[slot] = source; }

void ResetFileSystemForTest() {
    // This also empties the source slots; a source still open has to register again to be
    // searched.
    g_vfs = VfsState{};
    ClearDiskFileCache();
}

// ---- Disk paths ---------------------------------------------------------------------

bool DiskFileExists(const char* fullPath) {
    bool isFolder = false;
    return os::FileStatus(fullPath, &isFolder, nullptr) && !isFolder;
}

bool MakeDiskPathForOpening(char* out, const char* path) {
    // The override root wins only when the file exists there. Otherwise, or when that path does
    // not fit, out is built anew under the primary root.
    if (g_vfs.overrideRoot[0] != '\0' && BuildFullPath(out, g_vfs.overrideRoot, path) &&
        DiskFileExists(out))
        return true;
    return BuildFullPath(out, EffectivePrimaryRoot(), path);
}

bool MakeDiskPathForCreating(char* out, const char* path) {
    // There is no falling back here: with an override root set, a path too long for it fails even
    // if it would fit under the primary root.
    const char* root = g_vfs.overrideRoot[0] != '\0' ? g_vfs.overrideRoot : EffectivePrimaryRoot();
    return BuildFullPath(out, root, path);
}

// ---- Opening ---------------------------------------------------------------------------

namespace {

// With packagesFirst set the order is second system, packages, disk; without it, second system,
// disk, packages. The two packagesFirst tests exclude each other, so the packages are asked at
// most once.
IFile* OpenForReading(const char* path, int32_t diskOnly) {
    if (diskOnly != 0) return OpenDiskSource(path, 0);
    IFile* file = nullptr;
    if (g_vfs.secondSystemInUse != 0) file = OpenFromSource(SOURCE_SECOND_SYSTEM, path);
    if (file == nullptr && g_vfs.packagesFirst != 0) file = OpenFromSource(SOURCE_PACKAGES, path);
    if (file == nullptr) file = OpenDiskSource(path, 0);
    if (file == nullptr && g_vfs.packagesFirst == 0) file = OpenFromSource(SOURCE_PACKAGES, path);
    return file;
}

IFile* OpenFromPackages(const char* path) {
    // A second system that is in use and registered gives the final answer: when it lacks the
    // file, the packages are not asked, unlike in OpenForReading.
    if (g_vfs.secondSystemInUse != 0 && Source(SOURCE_SECOND_SYSTEM) != nullptr)
        return OpenFromSource(SOURCE_SECOND_SYSTEM, path);
    return OpenFromSource(SOURCE_PACKAGES, path);
}

}  // namespace

// Every opening for reading, found or not, goes to the file-access record.
IFile* OpenFile(const char* path, int32_t diskOnly, int32_t forWriting) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    // Writing goes straight to the disk source and returns before the access is recorded.
    if (forWriting != 0) return OpenDiskSource(path, forWriting);
    IFile* file = OpenForReading(path, diskOnly);
    NoteFileAccess(path, file);
    return file;
}

IFile* OpenPackedFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    IFile* file = OpenFromPackages(path);
    NoteFileAccess(path, file);
    return file;
}

IFile* CreateDiskFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    return CreateDiskSource(path);
}

int32_t FileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    // packagesFirst plays no part, because the order of asking cannot change a yes or no.
    if (g_vfs.secondSystemInUse != 0 && ExistsInSource(SOURCE_SECOND_SYSTEM, path)) return 1;
    if (ExistsInSource(SOURCE_PACKAGES, path)) return 1;
    char full[KEEL_MAX_PATH];
    return (MakeDiskPathForCreating(full, path) && DiskFileExists(full)) ? 1 : 0;
}

// ---- Folders -----------------------------------------------------------------------------

namespace {

// Builds the path to create and the position from which its folders are made.
bool FolderPathToCreate(const char* path, char* out, size_t* start) {
    // A copy, since the leading separator may be rewritten below.
    char given[KEEL_MAX_PATH];
    if (!CopyText(given, path)) return false;
    // The file system's root (a lone separator) gets no second separator.
    const char* root = EffectivePrimaryRoot();
    // With the root "/", "maps" becomes "\maps" and start is 1, just past the separator.
    if (IsSeparator(root[0]) && root[1] == '\0') root = "";
    if (IsSeparator(given[0])) {
        given[0] = '\\';
        // Two leading separators mark a network path, used without the root. Starting at 2 keeps
        // the loop from cutting at them.
        if (given[1] == '\\') {
            *start = 2;
            return CopyText(out, KEEL_MAX_PATH, given);
        }
        *start = strlen(root) + 1;
        // The given separator does the joining: root "data" and "/maps" make "data\maps", with
        // start 5 at the 'm'.
        return CopyText(out, KEEL_MAX_PATH, root) && AppendText(out, KEEL_MAX_PATH, given);
    }
    if (given[0] != '\0' && given[1] == ':') {
        // A drive path needs at least one character after "C:\". Starting at 4 skips the separator
        // behind the drive, so "C:" alone is never created.
        if (strlen(given) < 4) return false;
        *start = 4;
        return CopyText(out, KEEL_MAX_PATH, given);
    }
    *start = strlen(root) + 1;
    return CopyText(out, KEEL_MAX_PATH, root) && AppendText(out, KEEL_MAX_PATH, "\\") &&
           AppendText(out, KEEL_MAX_PATH, given);
}

}  // namespace

int32_t CreateDirectoryPath(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    char full[KEEL_MAX_PATH];
    size_t start = 0;
    if (!FolderPathToCreate(path, full, &start)) return 0;
    size_t n = strlen(full);
    // Each separator is cut to a terminator for a moment to create the folder above it, parents
    // before children. For "data\a\b" with start 5 this creates "data\a"; the call after the loop
    // creates the full path. The root itself is not created.
    for (size_t i = start; i < n; ++i) {
        if (!IsSeparator(full[i])) continue;
        full[i] = '\0';
        // The result is not looked at, since a parent may already exist; the status check at the
        // end decides.
        os::MakeDirectory(full, nullptr);
        full[i] = '\\';
    }
    os::MakeDirectory(full, nullptr);
    // A folder that existed before also gives 1, while a file of that name gives 0.
    bool isFolder = false;
    return (os::FileStatus(full, &isFolder, nullptr) && isFolder) ? 1 : 0;
}

}  // namespace keel
