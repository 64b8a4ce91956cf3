// Internals of the virtual file system shared by its sources.
#pragma once

#include <cstdint>

#include "keel/filesystem/vfs.h"

namespace keel {

// A source of files besides the disk (the packages, the second package
// system). A source registers itself while it is open and clears its slot
// when it closes; the search order in OpenFile and FileExists asks it.
struct FileSource {
    IFile* (*open)(const char* path);  // null when the source lacks the file
    int32_t (*exists)(const char* path);
};

enum FileSourceSlot : int32_t { SOURCE_PACKAGES = 0, SOURCE_SECOND_SYSTEM = 1 };

// Installs (or, with null, removes) the source of a slot.
void SetFileSource(FileSourceSlot slot, const FileSource* source);

// The disk source: open into a cached DiskFile; null on failure.
IFile* OpenDiskSource(const char* path, int32_t forWriting);
IFile* CreateDiskSource(const char* path);
void ClearDiskFileCache();

// The full disk path for opening path: under the override root when it is
// set and the file exists there, else under the primary root. False when the
// path does not fit in 260 bytes.
bool MakeDiskPathForOpening(char* out, const char* path);
// The full disk path for creating path: under the override root whenever one
// is set, else the primary root. False on overflow.
bool MakeDiskPathForCreating(char* out, const char* path);
// True when the full disk path names an existing file (not a folder).
bool DiskFileExists(const char* fullPath);

// MakeFullPath that reports overflow instead of returning an empty string.
bool BuildFullPath(char* out, const char* root, const char* path);
// MakePackagePath that reports overflow.
bool BuildPackagePath(char* out, const char* path);
// Removes "." and ".." steps from path in place.
void RemoveDotSteps(char* path);

// The primary root as used for building paths: the current working folder
// when the host never set one.
const char* EffectivePrimaryRoot();
const char* CurrentOverrideRoot();
const char* CurrentSubPath();

// Restores every setting to its state at load and clears the file caches.
void ResetFileSystemForTest();

}  // namespace keel
