// The archive set behind IFileProvider and IArchiveIndex, in its two
// variants: the compact one packs archive and entry numbers into one word
// (12-byte merged records, at most 1024 archives of fewer than 4,194,304
// entries), the wide one keeps two words (16-byte records, no such limits).
// Both merge every archive's index into one table sorted by key in which, for
// equal keys, the entries of a later archive come first.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_file.h"
#include "keel/archive/archive_set.h"
#include "keel/filesystem/vfs.h"

namespace keel {

struct CompactMergedRecord {
    uint32_t key;
    uint32_t checkWord;  // checkKind and check, as in the archive's index entry
    uint32_t slot;       // entryIndex << 10 | archiveNo

    // False (a level-6 line) when the archive does not fit this record.
    static bool Accepts(const char* archivePath, uint32_t entryCount, uint32_t archivesLoaded);
    static CompactMergedRecord Make(const ArchiveIndexEntry& entry, uint32_t entryIndex,
                                    uint32_t archiveNo);
    ArchiveLocation Location() const { return ArchiveLocation{slot >> 10, slot & 0x3FFu}; }
};

struct WideMergedRecord {
    uint32_t key;
    uint32_t checkWord;
    uint32_t archiveNo;
    uint32_t entryIndex;

    static bool Accepts(const char*, uint32_t, uint32_t) { return true; }
    static WideMergedRecord Make(const ArchiveIndexEntry& entry, uint32_t entryIndex,
                                 uint32_t archiveNo);
    ArchiveLocation Location() const { return ArchiveLocation{entryIndex, archiveNo}; }
};

// The first record of each archive's run in the merged table while the list
// is read; growth failures are reported, not thrown.
class RunStarts {
public:
    bool TryPush(uint32_t start) {
        try {
            starts_.push_back(start);
            return true;
        } catch (...) {
            return false;
        }
    }
    void Clear() { std::vector<uint32_t>().swap(starts_); }
    size_t size() const { return starts_.size(); }
    uint32_t operator[](size_t i) const { return starts_[i]; }

private:
    std::vector<uint32_t> starts_;
};

template <class Record>
class BasicArchiveSet final : public IFileProvider, public IArchiveIndex {
public:
    BasicArchiveSet() = default;
    BasicArchiveSet(const BasicArchiveSet&) = delete;
    BasicArchiveSet& operator=(const BasicArchiveSet&) = delete;

    int32_t QueryInterface(const void* interfaceId, void** out) override;
    int32_t AddRef() override;
    int32_t Release() override;
    bool OpenFile(const char* path, IFileHandle** handle) override;
    bool FindEntry(const char* path, ArchiveLocation* location) override;
    bool OpenEntry(uint32_t entryIndex, uint32_t archiveNo, IDataBuffer** content) override;

    // Reads the list and opens every archive; false (nothing left open) on any fault.
    bool Open(const char* listPath, const ArchiveSetSettings* settings);
    // Frees the merged table and closes every archive, the last first.
    void Close();
    // Re-checks the archive of a bad entry and logs its stored bytes; false
    // (reported) when the list or the archive cannot be read again.
    bool ReportBadEntry(const char* listPath, const ArchiveFile* archive, uint32_t archiveNo,
                        uint32_t entryIndex);

    uint32_t mergedCount() const { return mergedCount_; }
    const Record* merged() const { return merged_; }
    uint32_t archiveCount() const { return static_cast<uint32_t>(archives_.size()); }

private:
    ~BasicArchiveSet() = default;

    bool ReadList();
    bool AddArchive(const char* name);
    bool AppendIndex(ArchiveFile* archive, uint32_t entryCount);
    bool SortMerged();
    bool SortRuns();
    bool MergeInTurn();
    bool OpenFromDisk(const char* path, IFileHandle** handle);
    bool OpenFromArchives(const char* path, IFileHandle** handle);

    volatile int32_t refCount_ = 1;
    char archiveRoot_[KEEL_MAX_PATH] = "";
    char diskRoot_[KEEL_MAX_PATH] = "";
    int32_t searchMode_ = 0;
    char listPath_[KEEL_MAX_PATH] = "";
    Record* merged_ = nullptr;
    uint32_t mergedCount_ = 0;
    uint32_t mergedCapacity_ = 0;    // records allocated while the list is read
    RunStarts runStarts_;            // where each archive's run begins, until sorted
    bool unsortedRuns_ = false;      // some archive's index is out of key order
    uint32_t hashKind_ = 0;
    std::vector<ArchiveFile*> archives_;
};

using ArchiveSet = BasicArchiveSet<CompactMergedRecord>;
using WideArchiveSet = BasicArchiveSet<WideMergedRecord>;

// The first limit the compact set does not accept: entries per archive.
enum : uint32_t { COMPACT_SET_MAX_ENTRIES = 0x400000u, COMPACT_SET_MAX_ARCHIVES = 1024u };

// Merges m old records with the n entries of a new archive (both sorted by
// key) into out (m + n records); on equal keys the new entries come first.
template <class Record>
void MergeIndex(const Record* old, uint32_t m, const ArchiveIndexEntry* entries, uint32_t n,
                uint32_t archiveNo, Record* out);

}  // namespace keel
