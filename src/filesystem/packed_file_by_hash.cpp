// OpenPackedFileByHash: the package step of the file system for a name hash.
#include "keel/filesystem/packed_file_by_hash.h"

#include "filesystem/package_entry_file.h"

namespace keel {

IFile* OpenPackedFileByHash(uint32_t hash) { return OpenPackageEntryFileByHash(hash); }

}  // namespace keel
