// keel package name lists.
//
// A package stores only name hashes; the builder keeps each entry's name,
// source modification time and CRC-32 in a name list: in memory one record
// per index entry, sorted by hash, and on disk a text file beside the package
// (PACK_NAME_LIST_FORMAT applied to the package's path), one TAB-separated
// line per entry:
//   count  YYYY-MM-DD  HH:MM:SS  packageTime  packageCrc        (line 0)
//   two title lines
//   index  hash  YYYY-MM-DD  HH:MM:SS  name  size  stored  method  crc
// Hashes and CRCs are written as 8 hex digits, the other numbers in decimal;
// method is 0 plain, 2 blocks, 4 UCL. The list belongs to the package whose
// header has the same count, writeTime and indexCrc (Matches).
//
// Threads: a list is used by one thread. Ownership: the list owns its
// records; Lookup copies one out.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// The name-list path is this format applied to the package's path.
#define PACK_NAME_LIST_FORMAT "%s.txt"

enum : int32_t { PACK_NAME_SIZE = 128 };

struct PackNameRecord {
    int32_t index;
    uint32_t hash;
    uint32_t size;
    uint32_t storedAndFlags;
    uint32_t modifyTime;
    uint32_t crc;
    char name[PACK_NAME_SIZE];
};

class KEEL_API PackNameList {
public:
    PackNameList() = default;
    ~PackNameList() { Free(); }
    PackNameList(const PackNameList&) = delete;
    PackNameList& operator=(const PackNameList&) = delete;

    // Empties the list and allocates room for 200,000 records; false when
    // the allocation fails (the list then has no records).
    bool Reset();
    // Frees the records; the list has none afterwards.
    void Free();
    // Binary search by hash; false on a miss, with *position the insertion place.
    bool Find(uint32_t hash, int32_t* position) const;
    // Copies the record with that hash; false when there is none.
    bool Lookup(uint32_t hash, PackNameRecord* out) const;
    // Inserts or replaces the record at record->index; false when the list
    // has no room, the index is out of range or the hash is out of order.
    bool Insert(const PackNameRecord* record);
    // Merges n records sorted by strictly increasing hash in one pass; a
    // record whose hash is already listed replaces it, and every record's
    // index becomes its position. False (nothing changed) when the list has
    // no records, the batch is out of order or the result would not fit.
    bool InsertSorted(const PackNameRecord* batch, int32_t n);
    // Removes the record with that hash; false when there is none.
    bool Remove(uint32_t hash);
    // True when records exist, the list was saved (packageTime not 0) and
    // all three values equal the list's.
    bool Matches(uint32_t count, uint32_t packageTime, uint32_t packageCrc) const;
    // Reads a name-list file; false when it is missing, stops early or holds
    // another number of records than its first line says (the records read
    // stay in the list).
    bool Load(const char* path);
    // Load, and when the list does not match the package's count, write
    // time and index CRC, the list a Close left under its temporary name
    // beside path (it is renamed into place only after the package's header
    // commits) when that one matches. True when the list read matches.
    bool LoadMatching(const char* path, uint32_t count, uint32_t packageTime, uint32_t packageCrc);
    // Writes the list to path: written beside the target under a temporary name, synced and renamed
    // over it, so a failed save leaves an old file whole; false, with one log line naming the file
    // and the system's reason, when the file cannot be made or a write, the final flush, the sync
    // or the rename fails.
    bool Save(const char* path, uint32_t packageTime, uint32_t packageCrc);

    int32_t Count() const { return count; }
    bool HasRecords() const { return records != nullptr; }
    const PackNameRecord* Records() const { return records; }
    uint32_t PackageTime() const { return packageTime; }
    uint32_t PackageCrc() const { return packageCrc; }

private:
    PackNameRecord* records = nullptr;
    int32_t count = 0;
    uint32_t packageTime = 0;
    uint32_t packageCrc = 0;
};

}  // namespace keel
