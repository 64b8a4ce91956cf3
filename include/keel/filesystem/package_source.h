// keel package source: the packages the virtual file system serves files from.
//
// OpenPackages reads a section of a settings file that lists package files
// under the keys "0", "1", ... (numbered without gaps, at most 32) and,
// optionally, the folder they lie in under the key "folder" (without it
// they lie in the primary root):
//
//   [Packages]
//   folder=data
//   0=maps.pak
//   1=sounds.pak
//
// While packages are open, OpenFile, OpenPackedFile and FileExists find
// files in them (in list order, before or after the disk as set with
// SetPackagesFirst). Packed files are decoded through a small cache shared
// by all threads; a package that cannot be opened or checked is skipped.
//
// Threads: OpenPackages and ClosePackages must not overlap with any opening
// or reading of files; packed files may then be opened and read from any
// thread (each file object by one thread at a time).
// Ownership: files opened from packages are given back with Release.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// Closes the packages open so far and opens those listed in section of the
// settings file at settingsPath (read from disk); 1 when the settings file
// could be read (also when no listed package could be opened), 0 when it
// cannot or an argument is null or empty.
KEEL_API int32_t OpenPackages(const char* settingsPath, const char* section);
// Closes every package and frees the cache of decoded entries; files still
// open from packages read nothing more.
KEEL_API void ClosePackages();

}  // namespace keel
