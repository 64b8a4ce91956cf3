// File mapping services of the OS seam: a file opened for mapping, a mapping
// object over the whole of it, views of byte ranges, and the granularity that
// view offsets must be multiples of.
//
// Threads: any thread; views of one mapping may be made and unmapped from
// several threads at once.
#pragma once

#include <cstdint>

namespace keel {
namespace os {

// A file opened for mapping: the C runtime's low-level descriptor and the
// platform's mapping object (unused on POSIX, where views map the descriptor).
struct FileMapping {
    int descriptor;  // -1 once released by ReleaseMappingDescriptor
    void* handle;
    int64_t length;  // the file's length when the mapping was made
    void* file;      // what the backend keeps to reach the file without the
                     // descriptor (POSIX: its path and identity; Win32:
                     // nothing); owned by the backend
};

// Opens path with access 1 (copy on write), 2 (read and write) or 4 (read
// only) and creates a mapping of the whole file. False when the file cannot
// be opened, is empty or cannot be mapped; nothing is left open then.
bool OpenMappedFileHandle(const char* path, uint32_t access, FileMapping* out);
// Closes the mapping object and the descriptor (if still open). Views stay valid.
void CloseMappedFileHandle(FileMapping* mapping);
// The file's current length; false when its status cannot be read, or, once
// the descriptor is released, when the file's path names another file now
// (POSIX: it was replaced or removed, so the mapped one cannot be asked any
// more; Win32 gives the length at mapping, below which the system does not
// let the file be cut while the mapping object exists).
bool MappedFileLength(const FileMapping& mapping, int64_t* length);
// Closes the C runtime descriptor, so that a process can hold many mappings
// under its descriptor limit; MappedFileLength and MapFileView keep working
// (POSIX: through the file's absolute path, refusing when that path names
// another file; Win32: through the mapping object alone). False, and the
// descriptor kept, when that cannot be arranged.
bool ReleaseMappingDescriptor(FileMapping* mapping);

// Maps length bytes (length > 0) from offset, a multiple of the granularity,
// with the access given at opening (higher bits are the platform's view
// flags). Null when the range does not lie inside the file as it was when
// the mapping was made, the file was replaced (see MappedFileLength) or
// the system refuses.
void* MapFileView(const FileMapping& mapping, uint32_t access, uint32_t offset, uint32_t length);
// Unmaps a view made by MapFileView with the same base and length.
void UnmapFileView(void* base, uint32_t length);

// The allocation granularity of view offsets.
uint32_t MappingGranularity();
// Tests: sets the soft limit on the process's open descriptors to limit and
// gives the one before in *previous, to be restored with the same call.
// False (nothing changed) where the system has no such limit to lower
// (Win32, whose C runtime has a fixed table of descriptors) or refuses.
bool SetDescriptorLimitForTest(uint32_t limit, uint32_t* previous);

// Tests: makes MappingGranularity return granularity, which must be a
// multiple of the system's own; 0 restores the system's. False (nothing
// changed) for another value.
bool SetMappingGranularityForTest(uint32_t granularity);

}  // namespace os
}  // namespace keel
