// The file handles an archive set hands out.
#pragma once

#include "keel/archive/archive_set.h"
#include "keel/platform/mapped_file.h"

namespace keel {

// A disk file: Open gives the whole mapped file. Takes over the caller's
// reference on file (released when the handle cannot be made). Null when
// memory runs out.
IFileHandle* CreateDiskHandle(MappedFile* file);

// An archive entry: Open asks index->OpenEntry for location. Takes a
// reference of its own on index. Null when memory runs out.
IFileHandle* CreateEntryHandle(IArchiveIndex* index, const ArchiveLocation& location);

}  // namespace keel
