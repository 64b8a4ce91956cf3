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
    int descriptor;
    void* handle;
    int64_t length;  // the file's length when the mapping was made
};

// Opens path with access 1 (copy on write), 2 (read and write) or 4 (read
// only) and creates a mapping of the whole file. False when the file cannot
// be opened, is empty or cannot be mapped; nothing is left open then.
bool OpenMappedFileHandle(const char* path, uint32_t access, FileMapping* out);
// Closes the mapping object and the descriptor. Views stay valid.
void CloseMappedFileHandle(FileMapping* mapping);
// The file's current length; false when its status cannot be read.
bool MappedFileLength(const FileMapping& mapping, int64_t* length);

// Maps length bytes (length > 0) from offset, a multiple of the granularity,
// with the access given at opening (higher bits are the platform's view
// flags). Null when the range does not lie inside the file as it was when
// the mapping was made, or the system refuses.
void* MapFileView(const FileMapping& mapping, uint32_t access, uint32_t offset, uint32_t length);
// Unmaps a view made by MapFileView with the same base and length.
void UnmapFileView(void* base, uint32_t length);

// The allocation granularity of view offsets.
uint32_t MappingGranularity();
// Tests: makes MappingGranularity return granularity, which must be a
// multiple of the system's own; 0 restores the system's. False (nothing
// changed) for another value.
bool SetMappingGranularityForTest(uint32_t granularity);

}  // namespace os
}  // namespace keel
