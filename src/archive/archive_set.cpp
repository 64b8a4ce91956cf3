// Opening, merging and lookups of the archive set.
#include "archive/archive_set_impl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/archive_handles.h"
#include "archive/archive_list.h"
#include "keel/platform/log.h"
#include "keel/platform/path_hash.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"
#include "platform/ref_counted.h"

namespace keel {

namespace {


bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Copies the bytes out, so the table needs no alignment, and widens i first so that the byte
// offset is computed in size_t.
ArchiveIndexEntry EntryAt(const uint8_t* entries, uint32_t i) {
    ArchiveIndexEntry entry;
    memcpy(&entry, entries + static_cast<size_t>(i) * sizeof entry, sizeof entry);
    return entry;
}

// Undoes CheckWordOf: the four bytes of checkWord go back over checkKind and the check value
// behind it, so PathCheck can test a merged record like an index entry.
template <class Record>
ArchiveIndexEntry EntryOf(const Record& record) {
    ArchiveIndexEntry entry;
    memcpy(&entry.key, &record.key, 4);
    memcpy(&entry.checkKind, &record.checkWord, 4);
    return entry;
}

uint32_t CheckWordOf(const ArchiveIndexEntry& entry) {
    uint32_t word;
    memcpy(&word, &entry.checkKind, 4);
    return word;
}

}  // namespace

// ---- Merged records ---------------------------------------------------------------------

bool CompactMergedRecord::Accepts(const char* archivePath, uint32_t entryCount,
                                  uint32_t archivesLoaded) {
    // The slot keeps 22 bits for the entry index, and 0x400000 is 2 to the 22nd, so every index of
    // an accepted archive fits.
    if (entryCount >= COMPACT_SET_MAX_ENTRIES) {
        LogWrite(LOG_LEVEL_INFO, "archive %s: %u entries are too many for the compact archive set",
                 archivePath, entryCount);
        return false;
    }
    // archivesLoaded is also the number the new archive will get, so the highest one accepted is
    // 1023, which just fills the slot's low ten bits.
    if (archivesLoaded >= COMPACT_SET_MAX_ARCHIVES) {
        LogWrite(LOG_LEVEL_INFO, "archive %s: the compact archive set holds at most %u archives", archivePath,
                 COMPACT_SET_MAX_ARCHIVES);
        return false;
    }
    return true;
}

CompactMergedRecord CompactMergedRecord::Make(const ArchiveIndexEntry& entry, uint32_t entryIndex,
                                              uint32_t archiveNo) {
    // Entry 5 of archive 3 gives 5 * 1024 + 3 = 5123, and Location gets back 5123 >> 10 = 5 and
    // 5123 & 0x3FF = 3. Accepts must have passed first, or high bits of the entry index would be
    // shifted out.
    return CompactMergedRecord{entry.key, CheckWordOf(entry), entryIndex << 10 | (archiveNo & 0x3FFu)};
}

WideMergedRecord WideMergedRecord::Make(const ArchiveIndexEntry& entry, uint32_t entryIndex,
                                        uint32_t archiveNo) {
    return WideMergedRecord{entry.key, CheckWordOf(entry), archiveNo, entryIndex};
}

template <class Record>
void MergeIndex(const Record* old, uint32_t m, const ArchiveIndexEntry* entries, uint32_t n,
                uint32_t archiveNo, Record* out) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(entries);
    uint32_t i = 0;
    uint32_t j = 0;
    while (i < m && j < n) {
        ArchiveIndexEntry next = EntryAt(bytes, j);
        // Strictly less, so a tie takes the new entry. Old keys 2, 5 and new keys 5, 9 come out as
        // 2, new 5, old 5, 9.
        if (old[i].key < next.key) {
            *out++ = old[i++];
        } else {
            *out++ = Record::Make(next, j++, archiveNo);
        }
    }
    while (i < m) *out++ = old[i++];
    for (; j < n; ++j) *out++ = Record::Make(EntryAt(bytes, j), j, archiveNo);
}

// Applies the tie rule of MergeIndex to records already made, which carry their own archive and
// entry numbers. Neither input may overlap out.
template <class Record>
void MergeRuns(const Record* old, uint32_t m, const Record* added, uint32_t n, Record* out) {
    uint32_t i = 0;
    uint32_t j = 0;
    while (i < m && j < n) {
        if (old[i].key < added[j].key) {
            *out++ = old[i++];
        } else {
            *out++ = added[j++];
        }
    }
    while (i < m) *out++ = old[i++];
    while (j < n) *out++ = added[j++];
}

// ---- Reference counting ---------------------------------------------------------------------

template <class Record>
int32_t BasicArchiveSet<Record>::QueryInterface(const void*, void** out) {
    return RefuseInterface(out);
}

template <class Record>
int32_t BasicArchiveSet<Record>::AddRef() {
    return os::AtomicIncrement(&refCount_);
}

template <class Record>
int32_t BasicArchiveSet<Record>::Release() {
    int32_t n = os::AtomicDecrement(&refCount_);
    if (n == 0) {
        // The destructor is defaulted and frees neither the merged table nor the archives behind
        // the raw pointers, so Close has to run before delete.
        Close();
        delete this;
    }
    // Returns the local count, since the object may already be gone.
    return n;
}

// ---- Opening ------------------------------------------------------------------------------------

template <class Record>
bool BasicArchiveSet<Record>::Open(const char* listPath, const ArchiveSetSettings* settings) {
    KEEL_CHECK(listPath != nullptr && settings != nullptr, false);
    // Folders and the list path that do not fit are refused, not cut.
    if (!StoreFolderSetting(archiveRoot_, settings->archiveRoot)) return false;
    if (!StoreFolderSetting(diskRoot_, settings->diskRoot)) return false;
    searchMode_ = settings->searchMode;
    KEEL_CHECK(searchMode_ >= ARCHIVE_SEARCH_DISK_FIRST && searchMode_ <= ARCHIVE_SEARCH_ARCHIVES_ONLY,
               false);
    KEEL_CHECK(CopyText(listPath_, listPath), false);
    if (ReadList()) return true;
    // Drops the archives and records gathered before the fault; the earlier returns come before
    // anything has been loaded.
    Close();
    return false;
}

template <class Record>
bool BasicArchiveSet<Record>::ReadList() {
    ArchiveListReader list;
    KEEL_CHECK(list.Open(listPath_), false);
    char line[KEEL_MAX_PATH];
    for (;;) {
        ListLine kind = list.Next(line);
        // A list without names still opens, but merged_ then stays null and FindEntry reports and
        // fails.
        if (kind == ListLine::End || kind == ListLine::Empty) return SortMerged();
        if (kind == ListLine::Bad || !AddArchive(line)) return false;
    }
}

template <class Record>
bool BasicArchiveSet<Record>::AddArchive(const char* name) {
    char path[KEEL_MAX_PATH];
    if (!JoinArchivePath(archiveRoot_, name, path)) return false;
    ArchiveFile* archive = new (std::nothrow) ArchiveFile();
    KEEL_CHECK(archive != nullptr, false);
    ArchiveHeader header;
    bool ok = archive->Open(path) && archive->GetHeader(&header);
    // The first archive fixes the hash kind for the set, 0 meaning none chosen yet. Later archives
    // must agree, because FindEntry hashes a path once and searches all archives' records with
    // that single key.
    if (ok && hashKind_ == 0) hashKind_ = header.hashKind;
    if (ok && header.hashKind != hashKind_) {
        KEEL_REPORT_ASSERT("header.hashKind == hashKind");
        ok = false;
    }
    // The order matters: Accepts has to pass before records are packed, and AppendIndex has to run
    // before push_back, while archiveCount() is still this archive's own number.
    ok = ok && Record::Accepts(path, archive->indexCount(), archiveCount()) &&
         AppendIndex(archive, archive->indexCount());
    if (ok) {
        try {
            archives_.push_back(archive);
        } catch (...) {
            KEEL_REPORT_ASSERT("archives.push_back(archive)");
            ok = false;
        }
    }
    if (ok) return true;
    // The archive did not get into archives_, so the set's Close would not reach it and it is
    // freed here. A run already appended for it goes when Open fails and closes the set.
    archive->Close();
    delete archive;
    return false;
}

// The index is copied behind the records of the archives before it, as one
// run; the runs are merged once the list is read (SortMerged), since merging
// each archive into the whole table as it comes costs the square of the
// number of archives.
template <class Record>
bool BasicArchiveSet<Record>::AppendIndex(ArchiveFile* archive, uint32_t entryCount) {
    // Summed in 64 bits, so that two 32-bit counts cannot wrap before the limit test.
    uint64_t total = static_cast<uint64_t>(mergedCount_) + entryCount;
    // A size that does not fit the address space counts as a failed allocation.
    KEEL_CHECK(total <= 0xFFFFFFFFu && total * sizeof(Record) <= static_cast<uint64_t>(SIZE_MAX), false);
    if (total > mergedCapacity_) {
        // Doubles the room, or takes the exact total when that is larger. From a capacity of 100,
        // a total of 130 gives 200 and a total of 230 gives 230.
        uint64_t grown = mergedCapacity_ * 2 > total ? mergedCapacity_ * 2 : total;
        // A doubled size beyond the limits falls back to the total, which has already passed them.
        if (grown > 0xFFFFFFFFu || grown * sizeof(Record) > static_cast<uint64_t>(SIZE_MAX)) grown = total;
        Record* table = static_cast<Record*>(realloc(merged_, static_cast<size_t>(grown * sizeof(Record))));
        // A failed realloc leaves the old block valid and still owned by merged_, so merged_ is
        // replaced only after this test.
        KEEL_CHECK(table != nullptr, false);
        merged_ = table;
        mergedCapacity_ = static_cast<uint32_t>(grown);
    }
    ArchiveIndexEntry* copy = static_cast<ArchiveIndexEntry*>(
        malloc(static_cast<size_t>(entryCount) * sizeof(ArchiveIndexEntry)));
    KEEL_CHECK(copy != nullptr, false);
    bool ok = archive->CopyIndex(entryCount * ARCHIVE_INDEX_ENTRY_SIZE, copy);
    if (ok) {
        Record* run = merged_ + mergedCount_;
        for (uint32_t j = 0; j < entryCount; ++j) {
            run[j] = Record::Make(copy[j], j, archiveCount());
            // Compares neighbours within this run only; equal keys are in order. One index out of
            // order switches the whole set to MergeInTurn.
            if (j > 0 && run[j].key < run[j - 1].key) unsortedRuns_ = true;
        }
        if (!runStarts_.TryPush(mergedCount_)) {
            KEEL_REPORT_ASSERT("runStarts.push(mergedCount)");
            ok = false;
        }
    }
    // The count moves only once the run and its start are recorded, so records of a failed append
    // stay outside the table. The mapped index can go because lookups use the merged copy.
    if (ok) {
        mergedCount_ = static_cast<uint32_t>(total);
        archive->ReleaseIndex();
    }
    free(copy);
    return ok;
}

// The table the archives' indexes make when each is merged in turn into the
// table of those before it (MergeIndex: on equal keys the later archive's
// entries first). When every index is sorted by key, as the format says,
// that is the stable order by key and, for equal keys, by archive from the
// last: one stable sort gives it. An index out of order (a damaged archive)
// is merged in turn as the rule states, which then gives another order.
template <class Record>
bool BasicArchiveSet<Record>::SortMerged() {
    // With no run or a single one the table is already in its final order, even if that index is
    // unsorted.
    bool ok = runStarts_.size() <= 1 || (unsortedRuns_ ? MergeInTurn() : SortRuns());
    runStarts_.Clear();
    // The room grown for the runs beyond the records is given back.
    if (ok && mergedCapacity_ > mergedCount_ && mergedCount_ != 0) {
        Record* fitted = static_cast<Record*>(realloc(merged_, static_cast<size_t>(mergedCount_) * sizeof(Record)));
        if (fitted != nullptr) merged_ = fitted;
        mergedCapacity_ = mergedCount_;
    }
    return ok;
}

template <class Record>
bool BasicArchiveSet<Record>::SortRuns() {
    // For a key held by archives 0 and 2, the records of archive 2 come first. Records equal in
    // both key and archive keep their index order, which is why the sort must be stable.
    std::stable_sort(merged_, merged_ + mergedCount_, [](const Record& a, const Record& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.Location().archiveNo > b.Location().archiveNo;
    });
    return true;
}

template <class Record>
bool BasicArchiveSet<Record>::MergeInTurn() {
    // Both tables have the full size because the last round writes all records. If either
    // allocation fails, merged_ is untouched and remains for Close to free.
    Record* out = static_cast<Record*>(malloc(static_cast<size_t>(mergedCount_) * sizeof(Record)));
    KEEL_CHECK(out != nullptr, false);
    Record* in = static_cast<Record*>(malloc(static_cast<size_t>(mergedCount_) * sizeof(Record)));
    if (in == nullptr) {
        free(out);
        KEEL_REPORT_ASSERT("merged table allocated");
        return false;
    }
    uint32_t m = 0;
    for (size_t r = 0; r < runStarts_.size(); ++r) {
        uint32_t start = runStarts_[r];
        // A run ends where the next begins, the last one at mergedCount_. Runs of 3, 2 and 4
        // records take m through 3, 5 and 9.
        uint32_t end = r + 1 < runStarts_.size() ? runStarts_[r + 1] : mergedCount_;
        MergeRuns(in, m, merged_ + start, end - start, out);
        m += end - start;
        // The result becomes the next round's input, so after the loop in holds the full table and
        // out is spare. In the first round m is 0, so the unfilled in is not read.
        Record* swap = in;
        in = out;
        out = swap;
    }
    free(out);
    free(merged_);
    merged_ = in;
    mergedCapacity_ = mergedCount_;
    return true;
}

// Leaves null pointers and zero counts, so a second call does nothing. That happens when OpenSet
// releases a set whose Open has already closed it.
template <class Record>
void BasicArchiveSet<Record>::Close() {
    free(merged_);
    merged_ = nullptr;
    mergedCount_ = 0;
    mergedCapacity_ = 0;
    runStarts_.Clear();
    unsortedRuns_ = false;
    for (size_t i = archives_.size(); i-- > 0;) {
        archives_[i]->Close();
        delete archives_[i];
    }
    archives_.clear();
}

// ---- Lookups ------------------------------------------------------------------------------------

template <class Record>
bool BasicArchiveSet<Record>::FindEntry(const char* path, ArchiveLocation* location) {
    KEEL_CHECK(path != nullptr && location != nullptr, false);
    KEEL_CHECK(merged_ != nullptr, false);
    uint32_t key = 0;
    KEEL_CHECK(HashPath(static_cast<int>(hashKind_), path, &key), false);
    PathCheck check(path);
    bool failed = false;
    // Both record types begin with the key, so the search can step over raw bytes with a stride of
    // 12 or 16.
    const uint8_t* table = reinterpret_cast<const uint8_t*>(merged_);
    // Walks all records sharing the key, since different paths can hash alike. The first match
    // wins, and as later archives sort first, their entry hides the same path in earlier ones.
    for (uint32_t i = LowerBoundByKey(table, sizeof(Record), mergedCount_, key);
         i < mergedCount_ && merged_[i].key == key && !failed; ++i) {
        // A failed check also lands here, and the loop condition then ends the search as not
        // found.
        if (!check.Matches(EntryOf(merged_[i]), &failed)) continue;
        *location = merged_[i].Location();
        return true;
    }
    return false;
}

template <class Record>
bool BasicArchiveSet<Record>::OpenEntry(uint32_t entryIndex, uint32_t archiveNo,
                                        IDataBuffer** content) {
    KEEL_CHECK(content != nullptr, false);
    // A number with any of its top eight bits set is refused without a report, while other numbers
    // out of range are reported below.
    if ((archiveNo & 0xFF000000u) != 0) return false;
    KEEL_CHECK(archiveNo < archiveCount(), false);
    const ArchiveFile* archive = archives_[archiveNo];
    try {
        KEEL_CHECK(archive->ReadEntry(entryIndex, content), false);
        return true;
    } catch (const BadArchiveEntry&) {
        // The caller gets false whether or not this diagnosis succeeds; its own failure only adds
        // another report.
        if (!ReportBadEntry(listPath_, archive, archiveNo, entryIndex))
            KEEL_REPORT_ASSERT("ReportBadEntry(listPath, archive, archiveNo, entryIndex)");
        return false;
    }
}

// ---- Opening files -------------------------------------------------------------------------------

template <class Record>
bool BasicArchiveSet<Record>::OpenFromDisk(const char* path, IFileHandle** handle) {
    char full[KEEL_MAX_PATH];
    if (!JoinArchivePath(diskRoot_, path, full)) return false;
    MappedFile* file = nullptr;
    KEEL_CHECK_PATH(OpenMappedFile(full, MAPPED_READ_ONLY, &file), full, false);
    *handle = CreateDiskHandle(file);
    // CreateDiskHandle has already released the file if it failed, so releasing it again here
    // would drop one reference too many.
    KEEL_CHECK(*handle != nullptr, false);
    return true;
}

template <class Record>
bool BasicArchiveSet<Record>::OpenFromArchives(const char* path, IFileHandle** handle) {
    ArchiveLocation location;
    // The handle keeps a reference on the set through this interface, so the set and its mapped
    // archives live at least as long as the handle.
    IArchiveIndex* index = this;
    KEEL_CHECK_PATH(index->FindEntry(path, &location), path, false);
    *handle = CreateEntryHandle(index, location);
    KEEL_CHECK(*handle != nullptr, false);
    return true;
}

template <class Record>
bool BasicArchiveSet<Record>::OpenFile(const char* path, IFileHandle** handle) {
    KEEL_CHECK(path != nullptr, false);
    KEEL_CHECK(handle != nullptr, false);
    // The stored disk root already ends in a separator, and archive paths are hashed without the
    // leading one, so "/a/b" is looked up as "a/b". Only one separator is dropped.
    if (IsSeparator(path[0])) ++path;
    switch (searchMode_) {
    case ARCHIVE_SEARCH_DISK_FIRST:
        // The second source is tried only if the first fails, and the first one's miss is reported
        // even when the second then succeeds.
        return OpenFromDisk(path, handle) || OpenFromArchives(path, handle);
    case ARCHIVE_SEARCH_ARCHIVES_FIRST:
        // Finding the index entry is enough for success here. Its content is read later by the
        // handle's Open, where a damaged entry fails without turning to the disk.
        return OpenFromArchives(path, handle) || OpenFromDisk(path, handle);
    case ARCHIVE_SEARCH_DISK_ONLY: return OpenFromDisk(path, handle);
    case ARCHIVE_SEARCH_ARCHIVES_ONLY: return OpenFromArchives(path, handle);
    // Open refuses a mode outside the four, so an opened set does not get here.
    default: KEEL_REPORT_ASSERT("searchMode in 1..4"); return false;
    }
}

// The member templates are defined in this source file, so these instantiations supply the code
// that other units link against.
template class BasicArchiveSet<CompactMergedRecord>;
template class BasicArchiveSet<WideMergedRecord>;
template void MergeIndex<CompactMergedRecord>(const CompactMergedRecord*, uint32_t,
                                              const ArchiveIndexEntry*, uint32_t, uint32_t,
                                              CompactMergedRecord*);
template void MergeIndex<WideMergedRecord>(const WideMergedRecord*, uint32_t,
                                           const ArchiveIndexEntry*, uint32_t, uint32_t,
                                           WideMergedRecord*);

// ---- Factories ------------------------------------------------------------------------------------

namespace {

template <class Set>
Set* OpenSet(const char* listPath, const ArchiveSetSettings* settings) {
    Set* set = new (std::nothrow) Set();
    KEEL_CHECK(set != nullptr, nullptr);
    if (set->Open(listPath, settings)) return set;
    // The destructor is private, so the set is given up through its initial reference, the one a
    // successful call passes to the caller.
    set->Release();
    return nullptr;
}

}  // namespace

bool CreateArchiveSet(const char* listPath, const ArchiveSetSettings* settings, IFileProvider** out) {
    KEEL_CHECK(listPath != nullptr && settings != nullptr && out != nullptr, false);
    IFileProvider* set = OpenSet<ArchiveSet>(listPath, settings);
    // Any failure of the compact set leads here, not just its limits, and the list is read again
    // from the start. An archive of 4,194,304 entries opens only this way, while a missing archive
    // fails both times.
    if (set == nullptr) set = OpenSet<WideArchiveSet>(listPath, settings);
    KEEL_CHECK(set != nullptr, false);
    *out = set;
    return true;
}

bool CreateWideArchiveSet(const char* listPath, const ArchiveSetSettings* settings,
                          IFileProvider** out) {
    // Checked here as well as in Open, because out is not passed on; it is written only once a set
    // has opened.
    KEEL_CHECK(listPath != nullptr && settings != nullptr && out != nullptr, false);
    IFileProvider* set = OpenSet<WideArchiveSet>(listPath, settings);
    KEEL_CHECK(set != nullptr, false);
    *out = set;
    return true;
}

}  // namespace keel
