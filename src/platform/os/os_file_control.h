// File services the package builder needs beyond os.h: positions past 2 GiB
// on a stream, pushing written bytes to the disk, and file times.
//
// Threads: any thread; a stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

namespace keel {
namespace os {

// Moves the stream to an absolute offset (up to 4 GiB - 1); false on failure.
bool SeekStreamTo(FILE* stream, uint32_t offset);
// The stream's length in bytes; -1 on failure. The position is kept.
int64_t StreamLength(FILE* stream);
// Flushes the stream's buffer and asks the system to put the file's data on
// the disk before returning; false when either step fails.
bool SyncStream(FILE* stream);
// The last-modification time of a file as seconds since 1970; false when its
// status cannot be read or the time does not fit in 32 bits.
bool FileModifyTime(const char* path, uint32_t* seconds);
// Sets a file's access and modification times; false on failure.
bool SetFileTimes(const char* path, uint32_t seconds);

}  // namespace os
}  // namespace keel
