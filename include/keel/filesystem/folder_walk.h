// keel folder walks.
//
// WalkFolder visits every file below a disk folder in a fixed order, so that
// tools comparing or packing trees see the same sequence on every run and
// every system: files come in byte order of their paths below the folder,
// written with '\' between the parts ("maps\town\a.dat"), whatever order the
// disk lists them in. Files and folders whose name starts with '.' are left
// out, as the package builder and the archive writer leave them out. The
// folder is resolved as disk files are (keel/filesystem/vfs.h: under the
// primary root unless absolute).
//
// Threads: a walk runs on the calling thread; the callback is called on it.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// Called once per file with its path below the folder; return 0 to stop.
typedef int (*FolderWalkCallback)(const char* relativePath, void* user);

// Walks the files below folder. False when the folder or one below it cannot
// be listed, a path would not fit 259 bytes, or the callback returned 0; the
// files before that point have been visited.
KEEL_API bool WalkFolder(const char* folder, FolderWalkCallback callback, void* user);

}  // namespace keel
