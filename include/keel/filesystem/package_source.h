// keel package source: the packages the virtual file system serves files from.
//
// OpenPackages reads a section of a settings file that lists package files
// under the keys "0", "1", ... (numbered without gaps, at most 32) and,
// optionally, the folder they lie in under the key "folder". That folder
// follows the file system's path rules (below the roots, the override root
// searched first); without the key the packages lie in the primary root
// itself (SetRootPath), never in the override root:
//
//   [Packages]
//   folder=data
//   0=maps.pak
//   1=sounds.pak
//
// While packages are open, OpenFile, OpenPackedFile and FileExists find
// files in them (in list order, before or after the disk as set with
// SetPackagesFirst). Packed files are decoded through a small cache shared
// by all threads. A package that cannot be opened or checked (missing,
// damaged, larger than 2 GiB) is skipped, and the log gets one
// LOG_LEVEL_ERROR line for it naming the package and why; a host that needs
// its packages checks GetOpenPackageCount after OpenPackages.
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
// The number of packages open now (0 before OpenPackages and after
// ClosePackages); the listed packages that were skipped are not counted.
KEEL_API int32_t GetOpenPackageCount();
// Closes every package and frees the cache of decoded entries; files still
// open from packages read nothing more.
KEEL_API void ClosePackages();

}  // namespace keel
