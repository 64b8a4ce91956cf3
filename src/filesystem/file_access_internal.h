// The virtual file system's side of the file-access record, and test hooks.
#pragma once

#include <cstdint>

#include "keel/filesystem/file.h"

namespace keel {

// Records one opening for reading of path while recording is on; file is
// what the opening returned (null when it failed).
void NoteFileAccess(const char* path, IFile* file);

// Test hooks: the buffer size the next start allocates (0 restores 64 MiB),
// and the folder record files are written to (null or empty: the current
// folder).
void SetFileAccessRecordCapacityForTest(uint32_t capacity);
void SetFileAccessRecordFolderForTest(const char* folder);

}  // namespace keel
