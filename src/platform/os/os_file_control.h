// File services the package builder needs beyond os.h: positions past 2 GiB
// on a stream, pushing written bytes to the disk, and file times.
//
// Threads: any thread; a stream is used by one thread at a time.
#pragma once

#include <cstddef>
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

// Writes all count bytes at the stream's position; false when fewer went
// into the stream. After a false result of these functions LastError()
// gives the reason.
bool StreamWrite(FILE* stream, const void* data, size_t count);
// Hands the stream's buffered bytes to the system; false on failure (a full
// disk often shows only here).
bool FlushStream(FILE* stream);
// Flushes and closes the stream; false when a written byte did not reach the
// file. The stream is closed in every case.
bool CloseStream(FILE* stream);
// Flushes the stream and sets its file's length; false on failure.
bool TruncateStream(FILE* stream, uint64_t length);
// Creates the file at path for reading and writing in binary mode, failing
// when anything exists there already (LastError() then says so and
// ErrorIsFileExists is true for it). Null on failure.
FILE* CreateNewStream(const char* path);
// True when error (a LastError() value) means that the file already exists.
bool ErrorIsFileExists(int error);
// The last-modification time of a file as seconds since 1970; false when its
// status cannot be read or the time does not fit in 32 bits.
bool FileModifyTime(const char* path, uint32_t* seconds);
// The length and modification time of a file (not a folder) from one look-up
// of its status: false when it cannot be read or is a folder. *hasTime is
// false when the time does not fit in 32 bits (*seconds is then 0).
bool FileSizeAndModifyTime(const char* path, int64_t* size, uint32_t* seconds, bool* hasTime);
// Sets a file's access and modification times; false on failure.
bool SetFileTimes(const char* path, uint32_t seconds);

}  // namespace os
}  // namespace keel
