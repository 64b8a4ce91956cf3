// One open archive (keel/archive/archive_format.h), read through a read-only
// mapping: the header is copied, the index and block tables stay mapped, and
// stored entries are served from large views kept for the archive (the whole
// data region, or windows of it on 32-bit builds: archive/archive_windows.h),
// a plain entry's content being a sub-range of such a view.
//
// Descriptors: the first ARCHIVE_KEPT_DESCRIPTORS archives open at a time keep
// their file's descriptor; later ones close it once everything is mapped, so
// that sets of many thousands of archives open under the default descriptor
// limits. Before any byte of an entry is touched, the file is checked to be
// still long enough to hold it: an archive cut short on disk while it is open
// (which POSIX allows under a mapping) refuses the entry instead of faulting.
// An archive without its descriptor is checked through its path, so once
// that path names another file (replaced or removed) its entries are refused.
//
// Structural faults of the file are assertion reports with a false result.
// An entry that fails its size or CRC test is a level-3 line followed by a
// BadArchiveEntry exception, which the archive set catches and turns into a
// diagnostic report; it never leaves the archive code.
//
// Threads: after Open, FindEntry and ReadEntry may run on any threads at once;
// Open, Close and ReleaseIndex need the archive to themselves.
#pragma once

#include <cstdint>

#include "archive/data_buffers.h"
#include "keel/archive/archive_format.h"
#include "keel/archive/data_buffer.h"
#include "keel/platform/mapped_file.h"

namespace keel {

enum : uint32_t { ARCHIVE_KEPT_DESCRIPTORS = 64 };

// Tests: how many open archives may keep their descriptors (ARCHIVE_KEPT_DESCRIPTORS
// restores the default); archives already open keep theirs.
void SetArchiveKeptDescriptorsForTest(uint32_t count);

// Thrown by ArchiveFile::ReadEntry for an entry that fails its size or CRC test.
struct BadArchiveEntry {
    uint32_t entryIndex;
};

// The candidate test of path matching: one cached pair of check kind and
// 24-bit check value per lookup, recomputed only when the kind changes.
class PathCheck {
public:
    explicit PathCheck(const char* path) : path_(path) {}
    // Whether entry's check value is the path's under entry's checkKind;
    // false (with an assertion report) when that hash cannot be computed.
    bool Matches(const ArchiveIndexEntry& entry, bool* failed);

private:
    const char* path_;
    int32_t kind_ = -1;
    uint32_t value_ = 0;
};

// The position of the first of count records (index entries, or merged
// records that begin like them), stride bytes apart and sorted by key, whose
// key is not below key.
uint32_t LowerBoundByKey(const uint8_t* entries, uint32_t stride, uint32_t count, uint32_t key);

class ArchiveFile {
public:
    ArchiveFile() = default;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Maps and checks the archive at path; false (everything released) when
    // it cannot be mapped or its header is wrong.
    bool Open(const char* path);
    // Releases the block table, the index and the mapping; always succeeds.
    void Close();
    // False when out is null.
    bool GetHeader(ArchiveHeader* out) const;
    // Copies the whole index table; false when dest is null, the index is
    // not mapped or byteCount is not indexCount * 8.
    bool CopyIndex(uint32_t byteCount, void* dest) const;
    // Unmaps the index (indexCount is kept); FindEntry and VerifyTables then fail.
    void ReleaseIndex();
    // True and the entry's position when path is stored and its record not empty.
    bool FindEntry(const char* path, uint32_t* entryIndex) const;
    // True and the entry's content; false on structural faults; throws
    // BadArchiveEntry for an entry that fails its size or CRC test.
    bool ReadEntry(uint32_t entryIndex, IDataBuffer** content) const;
    // True when both tables have the same count and match the header's CRC.
    bool VerifyTables(const char* displayName) const;

    uint32_t blockCount() const { return blockCount_; }
    uint32_t indexCount() const { return indexCount_; }
    const uint8_t* blockData() const { return blockData_; }
    const uint8_t* indexData() const { return indexData_; }
    // The block record of entryIndex (which must be below blockCount).
    ArchiveBlockRecord BlockRecord(uint32_t entryIndex) const;

private:
    bool MapAndCheck(const char* path);
    bool CheckHeader(uint32_t fileLength) const;
    bool MapTable(uint64_t offset, uint64_t size, MappedView** view, const uint8_t** data);
    void LimitDescriptors();
    // A view (one reference for the caller) holding the stored entry at
    // offset of the data region, and the entry's first byte: from the shared
    // views when shared, else from a view of its own.
    bool MapStored(uint64_t offset, uint32_t storedSize, bool shared, MappedView** view,
                   const uint8_t** data) const;
    // The file's length now; false (logged) when it cannot be known.
    bool FileLength(uint32_t entryIndex, uint32_t* length) const;
    // Whether length reaches end (logged when not).
    bool FileHolds(uint32_t length, uint64_t end, uint32_t entryIndex) const;
    // The content buffer; a plain one holds entryIndex's claim when claimed.
    IDataBuffer* MakeContent(MappedView* view, const uint8_t* stored, const ArchiveBlockHeader& header,
                             uint32_t storedSize, uint32_t entryIndex, bool claimed) const;

    MappedFile* mapping_ = nullptr;
    ArchiveHeader header_ = {};
    MappedView* indexView_ = nullptr;
    const uint8_t* indexData_ = nullptr;
    uint32_t indexCount_ = 0;
    MappedView* blockView_ = nullptr;
    const uint8_t* blockData_ = nullptr;
    uint32_t blockCount_ = 0;
    MappedView* dataView_ = nullptr;  // the whole data region, or null (windows)
    const uint8_t* dataBase_ = nullptr;
    uint64_t windowOwner_ = 0;        // the archive's windows, or 0 (whole region)
    bool keptDescriptor_ = false;
    EntryClaims* claims_ = nullptr;   // entries out from the shared views
};

}  // namespace keel
