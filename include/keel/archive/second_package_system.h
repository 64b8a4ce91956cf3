// keel second package system.
//
// An archive set (keel/archive/archive_set.h) opened as a source of the
// virtual file system (keel/filesystem/vfs.h). While it is open and marked in
// use with SetSecondPackageSystemInUse(1), OpenFile asks it first, and
// OpenPackedFile asks only it. Its files are served from the archives'
// mappings (plain entries without a copy) and are entered in the open-file
// registry (keel/archive/open_file_registry.h) while they are open.
//
// Threads: open and close the system during start-up and shut-down; files may
// be opened from any thread while it is open.
// Ownership: the system holds one reference on its provider; files opened
// from it are given back with IFile::Release as usual.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

enum : int32_t {
    SECOND_PACKAGE_WIDE_SET = 1,  // the wide archive set, built directly
    SECOND_PACKAGE_ARCHIVE_SET = 2,  // CreateArchiveSet: compact, else wide
};

// Opens the archives listed in listPath with searchMode 1..4 (see
// ARCHIVE_SEARCH_*), the file system's primary root as the disk folder, and
// the provider kind above; a system already open is closed first. Returns 1,
// or 0 (an assertion report) for a null path, a mode or kind out of range, or
// a set that does not open.
KEEL_API int32_t OpenSecondPackageSystem(const char* listPath, int32_t searchMode,
                                         int32_t providerKind);
// Closes the system; files still open keep their archives alive until released.
KEEL_API void CloseSecondPackageSystem();

}  // namespace keel
