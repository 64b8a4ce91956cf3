// One package opened for reading at run time: its disk file, its index in
// memory, and the reads that fill and use the process-wide entry cache
// (package/entry_cache.h). Every length in the file is outside input and is
// checked before it is used: stored bytes must lie inside the file and the
// entry, block tables must add up to the entry, and every UCL stream is
// decoded from a buffer with zero slack behind it and must produce exactly
// its recorded length.
//
// Threads: any thread; every operation that touches the cache or the file
// position holds the cache lock. Ownership: the reader owns its index;
// TakeEntryData and ReadBlock hand out malloc'ed memory the caller frees.
#pragma once

#include <cstdint>
#include <memory>

#include "keel/package/package_format.h"

namespace keel {

class DiskFile;

// The state of one open packed file.
struct PackEntryHandle {
    uint32_t hash;          // name hash; 0 means no file
    int16_t cacheSlot;      // where the entry was last seen in the cache, -1 none (a hint)
    int16_t packageNumber;  // package that holds the entry, -1 none
    uint32_t entryIndex;    // position in that package's index
    int32_t position;       // read position
    uint32_t size;          // uncompressed length
};

// An empty handle (hash 0, no slot, no package).
void ClearEntryHandle(PackEntryHandle* handle);

// Frees the buffer that compressed input is decoded from (CloseAll).
void ReleaseDecodeScratch();

class PackageReader {
public:
    PackageReader();
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // Opens and checks the package at the full disk path as package
    // packageNumber; false when the cache is not initialised or the file is
    // no usable package, and FailureReason then says why.
    bool Open(const char* fullPath, int32_t packageNumber);
    // Why the last Open failed, for the log ("" after a success).
    const char* FailureReason() const { return failure_; }
    // Drops this package's cache slots, its index and its file.
    void Close();

    // Index position of hash, or -1.
    int32_t FindEntry(uint32_t hash) const;
    // Fills handle from the cache or this package's index; false for hash 0
    // or when neither has it.
    bool FindFile(uint32_t hash, PackEntryHandle* handle);

    // Copies up to count bytes from the handle's position and advances it;
    // 0 at the end, for a stale handle or when the entry cannot be decoded.
    uint32_t ReadEntryData(PackEntryHandle* handle, void* buffer, uint32_t count);
    // The whole decoded content, taken out of the cache; null on failure.
    uint8_t* TakeEntryData(PackEntryHandle* handle);

    // Block access without the cache; each returns 0 for an entry that is not
    // block-stored or cannot be read.
    int32_t IsBlockStored(uint32_t entryIndex) const;
    int32_t GetBlockCount(uint32_t entryIndex);
    uint32_t GetBlockSize(uint32_t entryIndex, int32_t block);
    uint32_t ReadBlock(uint32_t entryIndex, int32_t block, void** buffer);

    int32_t PackageNumber() const { return packageNumber_; }
    int32_t EntryCount() const { return entryCount_; }

private:
    bool OpenLocked(const char* fullPath);
    bool ReadIndex();
    bool ReadAt(void* buffer, uint64_t offset, uint32_t count);
    bool DecodeStored(uint8_t* target, uint32_t size, uint32_t flags, uint64_t offset,
                      uint32_t storedLength);
    bool ReadBlockHeader(const PackIndexEntry& entry, PackBlockHeader* header);
    bool ReadBlockTable(const PackIndexEntry& entry, PackBlockDescriptor** table,
                        uint32_t* count);
    bool ReadDescriptor(const PackIndexEntry& entry, int32_t block, PackBlockDescriptor* out);
    uint8_t* LoadEntry(int32_t entryIndex, PackBlockDescriptor** table, uint32_t* blockCount);
    int32_t AllocateCacheSlot(uint8_t* data, int32_t entryIndex, PackBlockDescriptor* table,
                              uint32_t blockCount);
    int32_t SlotForHandle(PackEntryHandle* handle);
    bool DecodeBlocks(int32_t slot, uint32_t from, uint32_t to);
    const PackIndexEntry* BlockEntry(uint32_t entryIndex) const;

    std::unique_ptr<DiskFile> file_;  // the package file; its type stays in the file system
    uint32_t fileLength_ = 0;
    int32_t entryCount_ = 0;
    int32_t packageNumber_ = -1;
    PackIndexEntry* index_ = nullptr;
    char failure_[128] = "";
};

}  // namespace keel
