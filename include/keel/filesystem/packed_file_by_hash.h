// keel packed files by name hash.
//
// A package stores only the hashes of its names (keel/package/package_format.h);
// an entry whose name is not known (no name list, or a stale one) can still
// be read by its hash. OpenPackedFileByHash is the package step of
// OpenPackedFile with the hash given instead of a path: the open packages
// are searched in list order, the second package system never (its entries
// are keyed by other hashes).
//
// Threads: as OpenPackedFile; any thread while packages are open.
// Ownership: the file is given back with Release.
#pragma once

#include <cstdint>

#include "keel/export.h"
#include "keel/filesystem/file.h"

namespace keel {

// Opens the entry with name hash `hash` from the first open package that
// holds it; null for hash 0 or when no open package holds it.
KEEL_API IFile* OpenPackedFileByHash(uint32_t hash);

}  // namespace keel
