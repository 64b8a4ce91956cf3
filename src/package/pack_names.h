// Checks on package names, which come from outside (folder walks, name lists).
#pragma once

#include <cstdint>

namespace keel {

class DiskFile;
class PackNameList;

// Writes list as name-list text (with packageTime and packageCrc set to time
// and crc) into file; false when a write failed.
bool WriteNameList(const PackNameList& list, uint32_t time, uint32_t crc, DiskFile& file);

// True when name fits a name-list record and line: shorter than 128
// characters and free of TAB, CR and LF.
bool PackNameFitsList(const char* name);

// True when name, appended to an output folder, stays inside it: it starts
// with one separator, and has no empty, "." or ".." step and no ':'.
bool PackNameStaysInside(const char* name);

}  // namespace keel
