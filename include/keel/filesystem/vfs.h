// keel virtual file system.
//
// Files are opened by a path relative to the game's folders and looked up in
// up to three sources: loose files on disk, the packages opened with
// OpenPackages, and a second package system (an archive set). The host sets
// the roots, the sub path and the search order at start-up; writing always
// goes to disk.
//
// Paths: the library speaks '\' between folders ('/' is accepted too) and
// matches names without regard to case, as the game data was authored on a
// case-insensitive system. A path beginning with a drive letter ("C:") or with
// two backslashes (a network path) is absolute and ignores roots and sub path;
// a path beginning with one separator ignores the sub path. On POSIX systems
// an absolute disk path is written in the network form: two backslashes and
// then the path from the file system's root, so "\\home\me\game" names
// /home/me/game (a root given as "/home/me/game" works as well).
//
// Buffers: every path buffer holds 260 bytes (KEEL_MAX_PATH), so paths are at
// most 259 bytes. A path that does not fit is refused (the result is empty or
// the call fails); it is never cut and then used.
//
// Threads: the settings are written by the host during start-up and only read
// afterwards; opening and reading files is safe from any thread.
#pragma once

#include <cstdint>

#include "keel/export.h"
#include "keel/filesystem/file.h"

namespace keel {

enum : int32_t { KEEL_MAX_PATH = 260 };

// ---- Settings -------------------------------------------------------------------

// Sets the primary root (null: the current working folder); one trailing
// separator is removed.
KEEL_API void SetRootPath(const char* path);
// Sets the override root searched before the primary root (null clears it).
KEEL_API void SetOverridePath(const char* path);
// Sets the folder below the roots that relative names are taken from.
KEEL_API void SetSubPath(const char* path);
// Copy a setting into out (260 bytes).
KEEL_API void GetRootPath(char* out);
KEEL_API void GetOverridePath(char* out);
KEEL_API void GetSubPath(char* out);
// 0: disk before packages (the default); non-zero: packages before disk.
KEEL_API void SetPackagesFirst(int32_t flag);
// 1: the second package system is searched first; accepts only 0 and 1.
KEEL_API void SetSecondPackageSystemInUse(int32_t flag);

// ---- Opening --------------------------------------------------------------------

// Opens path from the first source that has it; only the disk when diskOnly
// or forWriting is non-zero. Null when no source can open it.
KEEL_API IFile* OpenFile(const char* path, int32_t diskOnly, int32_t forWriting);
// Opens path from the packages only, never the disk; null when not packed.
KEEL_API IFile* OpenPackedFile(const char* path);
// Creates (or truncates) a disk file for writing; null on failure. Its
// Release checks that every byte reached the file and logs a failure (with
// the file and the system's reason), since Release has no result.
KEEL_API IFile* CreateDiskFile(const char* path);
// 1 when some source has path, else 0.
KEEL_API int32_t FileExists(const char* path);
// Creates every missing folder of path; 1 when path then names a folder.
KEEL_API int32_t CreateDirectoryPath(const char* path);

// ---- Path functions (caller buffers of 260 bytes) ----------------------------------

// The disk path of path under root (see the rules above); empty on overflow.
KEEL_API void MakeFullPath(char* out, const char* root, const char* path);
// The name path has inside the packages: below the sub path, with "." and
// ".." steps removed; empty on overflow.
KEEL_API void MakePackagePath(char* out, const char* path);
// out = folder + '\' + name; empty when an argument is null or it does not fit.
KEEL_API void JoinPath(const char* folder, const char* name, char* out);
// Replaces the extension of path (or appends one); path unchanged on overflow.
KEEL_API void SetExtension(char* path, const char* extension);
// The part of path after its last separator.
KEEL_API void GetFileName(char* out, const char* path);
// The part of path before its last separator (empty when none, or at position 0).
KEEL_API void GetFolder(char* out, const char* path);
// 1 and the rest of path after the primary root when path lies below it; else 0.
KEEL_API int32_t MakeRelativeToRoot(char* out, const char* path);

}  // namespace keel
