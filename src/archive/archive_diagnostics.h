// Diagnostics of damaged archives, written to the log at level 3: the stored
// bytes of a bad entry read again with ordinary file reads, and the CRC-32 of
// a whole file.
#pragma once

#include <cstdint>

#include "archive/archive_file.h"

namespace keel {

// Reads the stored entry entryIndex of archive (whose file is at path) again
// with file reads, independent of the mapping, and logs its computed CRC and
// its block header. False (reported) when it cannot be read.
bool DumpEntry(const ArchiveFile* archive, const char* path, uint32_t entryIndex);

// Logs path, its size, value1, value2 and the CRC-32 of the whole file, read
// in pieces of at most 1 MiB. True when the whole file was read; the line is
// written also when a step failed (reported), with the values reached.
bool LogFileCrc(const char* path, uint32_t value1, uint32_t value2);

}  // namespace keel
