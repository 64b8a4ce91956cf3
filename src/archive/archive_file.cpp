/*
 * Maps an archive, checks its layout and serves its entries as data buffers. Open maps the header,
 * the index and the block table, then either the whole data region or nothing but an owner for
 * windows mapped on demand. Index entry i and block record i describe the same entry, so the
 * number FindEntry returns is the one ReadEntry takes. ReadEntry maps the stored bytes, checks
 * their CRC and lets MakeContent either refer to them in place or decode them into memory. Close
 * undoes any part of an opening, which is why the opening steps can simply return on failure.
 */
#include "archive/archive_file.h"

#include <zlib.h>

#include <atomic>
#include <cstring>

#include "archive/archive_windows.h"
#include "archive/data_buffers.h"
#include "archive/entry_decoder.h"
#include "keel/platform/log.h"
#include "keel/platform/path_hash.h"
#include "platform/check.h"
#include "platform/mapped_file_internal.h"

namespace keel {

namespace {

// Number of open archives whose keptDescriptor_ is set; Close takes each one off again. It can
// stand higher for a moment while LimitDescriptors decides.
std::atomic<uint32_t> g_keptDescriptors{0};
// Read at each opening, so a new value does not affect archives that are already open.
std::atomic<uint32_t> g_descriptorBudget{ARCHIVE_KEPT_DESCRIPTORS};

// Drops a view reference when the scope ends, also when an exception passes.
class ViewHolder {
public:
    // Takes over the caller's reference without adding one; a null view is accepted.
    explicit ViewHolder(MappedView* view) : view_(view) {}
    ~ViewHolder() {
        if (view_ != nullptr) view_->Release();
    }
    ViewHolder(const ViewHolder&) = delete;
    ViewHolder& operator=(const ViewHolder&) = delete;

private:
    MappedView* view_;
};

// An entry's claim on the shared views for one reading: taken if free,
// given up at the end of the scope unless a content buffer took it over.
class ClaimHolder {
public:
    // held_ is false when there are no claims or the entry is already claimed; the destructor then
    // gives nothing back.
    ClaimHolder(EntryClaims* claims, uint32_t entry)
        : claims_(claims), entry_(entry), held_(claims != nullptr && claims->Claim(entry)) {}
    ~ClaimHolder() {
        if (held_) claims_->Unclaim(entry_);
    }
    ClaimHolder(const ClaimHolder&) = delete;
    ClaimHolder& operator=(const ClaimHolder&) = delete;

    bool held() const { return held_; }
    void HandOver() { held_ = false; }

private:
    EntryClaims* claims_;
    uint32_t entry_;
    bool held_;
};

// Setting the pointer to null makes a second call harmless, which Close relies on.
void ReleaseView(MappedView** view) {
    if (*view != nullptr) (*view)->Release();
    *view = nullptr;
}

// True when [offset, offset + size) lies inside [0, limit).
bool RangeWithin(uint64_t offset, uint64_t size, uint64_t limit) {
    // Subtracts instead of adding, so that a huge offset plus size cannot wrap round to a small
    // sum. With limit 100, offset 90 passes with size 10 and fails with size 11.
    return offset <= limit && size <= limit - offset;
}

// Read by copy: a mapped table may start at any byte offset.
ArchiveIndexEntry IndexEntryAt(const uint8_t* entries, uint32_t stride, uint32_t i) {
    ArchiveIndexEntry entry;
    memcpy(&entry, entries + static_cast<size_t>(i) * stride, sizeof entry);
    return entry;
}

}  // namespace

void SetArchiveKeptDescriptorsForTest(uint32_t count) { g_descriptorBudget.store(count); }

// Keeps the last hash and its kind, so a run of entries with the same check kind hashes the path
// once. A false result means a mismatch unless *failed was set; *failed is never cleared here, so
// the caller must start it at false.
bool PathCheck::Matches(const ArchiveIndexEntry& entry, bool* failed) {
    if (entry.checkKind != kind_) {
        uint32_t hash = 0;
        if (!HashPath(entry.checkKind, path_, &hash)) {
            KEEL_REPORT_ASSERT("HashPath(entry.checkKind, path, &hash)");
            *failed = true;
            return false;
        }
        kind_ = entry.checkKind;
        // The check value is the low 24 bits: a hash of 0x12ABCDEF is kept as 0xABCDEF.
        value_ = hash & 0xFFFFFFu;
    }
    return ArchiveCheckValue(entry) == value_;
}

// Returns the first position whose key is not below key, or count when there is none; the keys
// must be in ascending order. For keys 3, 5, 5, 9 and key 5, high drops to 2 and then 1, low rises
// to 1, and the result is 1, the first of the equal keys. stride may exceed an index entry's size,
// so larger records that begin with one can be searched too.
uint32_t LowerBoundByKey(const uint8_t* entries, uint32_t stride, uint32_t count, uint32_t key) {
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (IndexEntryAt(entries, stride, middle).key < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// ---- Opening -------------------------------------------------------------------------

bool ArchiveFile::CheckHeader(uint32_t fileLength) const {
    const ArchiveHeader& h = header_;
    KEEL_CHECK(memcmp(h.magic, "ZVPK", 4) == 0, false);
    // fileLength has 32 bits, so this equality also keeps every region checked against fileSize
    // below within 32-bit positions.
    KEEL_CHECK(h.fileSize == fileLength, false);
    KEEL_CHECK(h.dataOffset >= ARCHIVE_HEADER_SIZE, false);
    KEEL_CHECK(h.dataSize > 0, false);
    KEEL_CHECK(h.blockTableOffset >= ARCHIVE_HEADER_SIZE, false);
    // A whole number of records is required, so the division that later gives the count leaves no
    // remainder.
    KEEL_CHECK(h.blockTableSize > 0 && h.blockTableSize % ARCHIVE_BLOCK_RECORD_SIZE == 0, false);
    KEEL_CHECK(h.indexOffset >= ARCHIVE_HEADER_SIZE, false);
    KEEL_CHECK(h.indexSize > 0 && h.indexSize % ARCHIVE_INDEX_ENTRY_SIZE == 0, false);
    // Every region must lie inside the file, so that no 64-bit value is cut
    // to a 32-bit one that names other bytes.
    KEEL_CHECK(RangeWithin(h.dataOffset, h.dataSize, h.fileSize), false);
    KEEL_CHECK(RangeWithin(h.blockTableOffset, h.blockTableSize, h.fileSize), false);
    KEEL_CHECK(RangeWithin(h.indexOffset, h.indexSize, h.fileSize), false);
    return true;
}

// The narrowing casts rely on CheckHeader having passed. The view goes straight into the caller's
// member, so Close releases it even when a later step fails.
bool ArchiveFile::MapTable(uint64_t offset, uint64_t size, MappedView** view,
                           const uint8_t** data) {
    KEEL_CHECK(mapping_->MapView(static_cast<uint32_t>(offset), static_cast<uint32_t>(size), view),
               false);
    *data = (*view)->GetData();
    KEEL_CHECK(*data != nullptr, false);
    return true;
}

bool ArchiveFile::MapAndCheck(const char* path) {
    KEEL_CHECK(OpenMappedFile(path, MAPPED_READ_ONLY, &mapping_), false);
    uint32_t fileLength = 0;
    KEEL_CHECK(mapping_->GetSize(&fileLength) && fileLength != 0, false);
    MappedView* headerView = nullptr;
    KEEL_CHECK(fileLength >= ARCHIVE_HEADER_SIZE &&
                   mapping_->MapView(0, ARCHIVE_HEADER_SIZE, &headerView),
               false);
    // The header is copied so that its view can be released at once; later reads use header_.
    memcpy(&header_, headerView->GetData(), ARCHIVE_HEADER_SIZE);
    headerView->Release();
    if (!CheckHeader(fileLength)) return false;
    if (!MapTable(header_.indexOffset, header_.indexSize, &indexView_, &indexData_)) return false;
    indexCount_ = static_cast<uint32_t>(header_.indexSize / ARCHIVE_INDEX_ENTRY_SIZE);
    if (!MapTable(header_.blockTableOffset, header_.blockTableSize, &blockView_, &blockData_))
        return false;
    blockCount_ = static_cast<uint32_t>(header_.blockTableSize / ARCHIVE_BLOCK_RECORD_SIZE);
    // Claims are numbered by entry index, so there is one for each block record.
    claims_ = EntryClaims::Create(blockCount_);
    KEEL_CHECK(claims_ != nullptr, false);
    // Should the whole region not map (the address space is short), the
    // archive reads through windows as on a 32-bit build.
    if (!ArchiveUsesWindows() &&
        mapping_->MapView(static_cast<uint32_t>(header_.dataOffset), static_cast<uint32_t>(header_.dataSize),
                          &dataView_)) {
        dataBase_ = dataView_->GetData();
    } else {
        windowOwner_ = NewArchiveWindowOwner();
    }
    LimitDescriptors();
    return true;
}

// Everything an entry needs is mapped now (or, with windows, can be mapped
// without the descriptor), so only a bounded number of archives keep one.
void ArchiveFile::LimitDescriptors() {
    // fetch_add returns the count before the addition: with a budget of 2, the archives that see 0
    // and 1 keep their descriptors and one that sees 2 does not. Adding before comparing stops two
    // threads from both taking the last place.
    if (g_keptDescriptors.fetch_add(1) < g_descriptorBudget.load()) {
        keptDescriptor_ = true;
        return;
    }
    g_keptDescriptors.fetch_sub(1);
    // Should the release fail, the descriptor stays: the archive still works.
    ReleaseMappedFileDescriptor(mapping_);
}

// An object can be opened again, since whatever it held is closed first. After a failure it is
// left closed.
bool ArchiveFile::Open(const char* path) {
    KEEL_CHECK(path != nullptr, false);
    Close();
    if (MapAndCheck(path)) return true;
    Close();
    return false;
}

// May be called on a closed or half-opened object, as each step tolerates a missing part and
// resets its field. The views and windows are given up before the mapping they were made from.
void ArchiveFile::Close() {
    if (claims_ != nullptr) claims_->Release();
    claims_ = nullptr;
    ReleaseView(&dataView_);
    dataBase_ = nullptr;
    DropArchiveWindows(windowOwner_);
    windowOwner_ = 0;
    // The flag is cleared right after, so a second Close cannot lower the shared count twice.
    if (keptDescriptor_) g_keptDescriptors.fetch_sub(1);
    keptDescriptor_ = false;
    ReleaseView(&blockView_);
    blockData_ = nullptr;
    blockCount_ = 0;
    ReleaseView(&indexView_);
    indexData_ = nullptr;
    indexCount_ = 0;
    if (mapping_ != nullptr) mapping_->Release();
    mapping_ = nullptr;
}

bool ArchiveFile::GetHeader(ArchiveHeader* out) const {
    KEEL_CHECK(out != nullptr, false);
    *out = header_;
    return true;
}

bool ArchiveFile::CopyIndex(uint32_t byteCount, void* dest) const {
    KEEL_CHECK(dest != nullptr, false);
    KEEL_CHECK(indexData_ != nullptr, false);
    // The caller must size dest from the index count; a larger buffer size is refused as well as a
    // smaller one.
    KEEL_CHECK(byteCount == indexCount_ * ARCHIVE_INDEX_ENTRY_SIZE, false);
    memcpy(dest, indexData_, byteCount);
    return true;
}

// Afterwards FindEntry, CopyIndex and VerifyTables fail, while ReadEntry still works because it
// needs only the block table. indexCount_ keeps its value.
void ArchiveFile::ReleaseIndex() {
    ReleaseView(&indexView_);
    indexData_ = nullptr;
}

// ---- Finding and reading entries ---------------------------------------------------------

ArchiveBlockRecord ArchiveFile::BlockRecord(uint32_t entryIndex) const {
    // Does no range check: callers must first compare entryIndex with blockCount_.
    ArchiveBlockRecord record;
    memcpy(&record, blockData_ + static_cast<size_t>(entryIndex) * ARCHIVE_BLOCK_RECORD_SIZE,
           sizeof record);
    return record;
}

bool ArchiveFile::FindEntry(const char* path, uint32_t* entryIndex) const {
    KEEL_CHECK(path != nullptr && entryIndex != nullptr, false);
    KEEL_CHECK(indexData_ != nullptr, false);
    uint32_t key = 0;
    KEEL_CHECK(HashPath(header_.hashKind, path, &key), false);
    PathCheck check(path);
    bool failed = false;
    // Different paths can share a key, so the whole run of equal keys is walked until the second
    // hash in PathCheck also agrees.
    for (uint32_t i = LowerBoundByKey(indexData_, ARCHIVE_INDEX_ENTRY_SIZE, indexCount_, key);
         i < indexCount_ && IndexEntryAt(indexData_, ARCHIVE_INDEX_ENTRY_SIZE, i).key == key; ++i) {
        if (!check.Matches(IndexEntryAt(indexData_, ARCHIVE_INDEX_ENTRY_SIZE, i), &failed)) {
            if (failed) return false;
            continue;
        }
        // The opening does not require equal table lengths, so an index entry may have no block
        // record.
        KEEL_CHECK(i < blockCount_, false);
        // A matching entry with an empty record counts as not found, and the search does not go on
        // to later entries.
        if (BlockRecord(i).storedSize == 0) return false;
        *entryIndex = i;
        return true;
    }
    return false;
}

bool ArchiveFile::MapStored(uint64_t offset, uint32_t storedSize, bool shared, MappedView** view,
                            const uint8_t** data) const {
    // Tries the whole mapped region, then a shared window, then a private view. In each case the
    // caller gets one reference to release, hence the AddRef on the view the archive itself keeps.
    if (shared && dataView_ != nullptr) {
        dataView_->AddRef();
        *view = dataView_;
        *data = dataBase_ + offset;
        return true;
    }
    if (shared && AcquireArchiveWindow(windowOwner_, mapping_, header_.dataOffset, header_.dataSize, offset,
                                       storedSize, view, data))
        return true;
    // An entry longer than a window (or a window that cannot be mapped), and
    // an entry whose content is out from the shared views already, get a
    // view of their own.
    uint32_t position = static_cast<uint32_t>(header_.dataOffset + offset);
    KEEL_CHECK(mapping_->MapView(position, storedSize, view), false);
    // The private view must be released here, because ReadEntry sets up its holder only after this
    // call succeeds.
    if ((*view)->GetSize() != storedSize || (*view)->GetData() == nullptr) {
        (*view)->Release();
        KEEL_REPORT_ASSERT("view->GetSize() == storedSize && view->GetData() != nullptr");
        return false;
    }
    *data = (*view)->GetData();
    return true;
}

bool ArchiveFile::FileLength(uint32_t entryIndex, uint32_t* length) const {
    if (mapping_->GetSize(length)) return true;
    LogWrite(LOG_LEVEL_ERROR, "archive entry %u: the archive file can no longer be checked (replaced or removed)",
             entryIndex);
    return false;
}

bool ArchiveFile::FileHolds(uint32_t length, uint64_t end, uint32_t entryIndex) const {
    // end is the position after the last byte needed, so a length equal to it is enough.
    if (length >= end) return true;
    LogWrite(LOG_LEVEL_ERROR, "archive entry %u: the archive file was cut to %u bytes, short of the %u it needs",
             entryIndex, length, static_cast<uint32_t>(end));
    return false;
}

IDataBuffer* ArchiveFile::MakeContent(MappedView* view, const uint8_t* stored, const ArchiveBlockHeader& header,
                                      uint32_t storedSize, uint32_t entryIndex, bool claimed) const {
    // Relies on ReadEntry having refused sizes up to the header's, or this would wrap. The view is
    // only borrowed: ReadEntry drops its reference on return, so a buffer that refers to the view
    // has to hold its own.
    uint32_t payloadRoom = storedSize - ARCHIVE_BLOCK_HEADER_SIZE;
    KEEL_CHECK(header.contentSize <= 0xFFFFFFFFu, nullptr);
    uint32_t contentSize = static_cast<uint32_t>(header.contentSize);
    const uint8_t* payload = stored + ARCHIVE_BLOCK_HEADER_SIZE;
    if (header.method == ARCHIVE_METHOD_PLAIN) {
        // The content must lie inside the stored entry.
        KEEL_CHECK(contentSize <= payloadRoom, nullptr);
        // Measured from the start of the view, not of the entry, since a shared view can begin
        // earlier. An entry 4096 bytes into the view with a 32-byte header gives 4128.
        uint32_t skip = static_cast<uint32_t>(payload - view->GetData());
        if (claimed) return CreateClaimedViewBuffer(view, skip, contentSize, claims_, entryIndex);
        return CreateViewBuffer(view, skip, contentSize);
    }
    ArchiveDecoder decode = FindArchiveDecoder(header.method);
    KEEL_CHECK(decode != nullptr, nullptr);
    // The decoder is handed only bytes of this entry's payload.
    KEEL_CHECK(header.payloadSize <= payloadRoom, nullptr);
    // The size limit and the plausibility test come before the allocation, so a damaged size field
    // cannot ask for an excessive buffer.
    KEEL_CHECK(contentSize <= ArchiveContentLimit(), nullptr);
    KEEL_CHECK(ArchiveContentIsPlausible(header.method, static_cast<uint32_t>(header.payloadSize), contentSize),
               nullptr);
    IDataBuffer* content = CreateMemoryBuffer(contentSize);
    KEEL_CHECK(content != nullptr, nullptr);
    if (!decode(payload, static_cast<uint32_t>(header.payloadSize), content->GetData(), contentSize)) {
        content->Release();
        KEEL_REPORT_ASSERT("decode(payload, payloadSize, content, contentSize)");
        return nullptr;
    }
    return content;
}

// Fails in two ways: a stored size or CRC that shows damage throws BadArchiveEntry, everything
// else returns false. *content is written only on success, and the two holders clean up on every
// way out, including the throws.
bool ArchiveFile::ReadEntry(uint32_t entryIndex, IDataBuffer** content) const {
    KEEL_CHECK(content != nullptr, false);
    if (entryIndex >= blockCount_ || mapping_ == nullptr) return false;
    // A file cut short under its mapping faults where its pages are touched,
    // so its length is checked before the block table and the entry are read.
    uint32_t length = 0;
    if (!FileLength(entryIndex, &length) ||
        !FileHolds(length, header_.blockTableOffset + header_.blockTableSize, entryIndex))
        return false;
    ArchiveBlockRecord record = BlockRecord(entryIndex);
    KEEL_CHECK(record.storedSize > 0, false);
    // The stored entry must lie inside the data region.
    KEEL_CHECK(RangeWithin(record.offset, record.storedSize, header_.dataSize), false);
    uint32_t storedSize = static_cast<uint32_t>(record.storedSize);
    // Content served from the shared views has the same address at every
    // opening, while the open-file registry is keyed by the address of each
    // open file's content: an entry already out from them is mapped alone.
    ClaimHolder claim(claims_, entryIndex);
    MappedView* view = nullptr;
    const uint8_t* stored = nullptr;
    if (!MapStored(record.offset, storedSize, claim.held(), &view, &stored)) return false;
    ViewHolder holder(view);
    // The first length test covered only the block table. This one covers the entry itself and
    // must come before its first byte is read below.
    if (!FileHolds(length, header_.dataOffset + record.offset + storedSize, entryIndex)) return false;
    if (storedSize <= ARCHIVE_BLOCK_HEADER_SIZE) {
        LogWrite(LOG_LEVEL_ERROR, "archive entry %u: stored size %u is not above the block header's %u bytes",
                 entryIndex, storedSize, ARCHIVE_BLOCK_HEADER_SIZE);
        throw BadArchiveEntry{entryIndex};
    }
    ArchiveBlockHeader header;
    memcpy(&header, stored, sizeof header);
    const uint8_t* payload = stored + ARCHIVE_BLOCK_HEADER_SIZE;
    // Covers all stored bytes after the block header, whatever payloadSize says; the header's own
    // fields are not included.
    uint32_t crc = static_cast<uint32_t>(crc32(0, payload, storedSize - ARCHIVE_BLOCK_HEADER_SIZE));
    if (crc != header.payloadCrc) {
        LogWrite(LOG_LEVEL_ERROR, "archive entry %u: payload CRC stored %08X, computed %08X", entryIndex,
                 header.payloadCrc, crc);
        throw BadArchiveEntry{entryIndex};
    }
    IDataBuffer* made = MakeContent(view, stored, header, storedSize, entryIndex, claim.held());
    if (made == nullptr) return false;
    // Plain content still refers to the shared view, so its claim must last as long as the buffer.
    // Decoded content has its own memory, and its claim ends with this scope.
    if (header.method == ARCHIVE_METHOD_PLAIN) claim.HandOver();
    *content = made;
    return true;
}

// Needs the index still mapped, so it must run before ReleaseIndex. displayName is used only in
// the log and may be null.
bool ArchiveFile::VerifyTables(const char* displayName) const {
    KEEL_CHECK(blockData_ != nullptr && indexData_ != nullptr, false);
    KEEL_CHECK(blockCount_ != 0 && indexCount_ != 0, false);
    if (blockCount_ != indexCount_) {
        LogWrite(LOG_LEVEL_ERROR, "archive %s: %u block records but %u index entries",
                 displayName != nullptr ? displayName : "", blockCount_, indexCount_);
        return false;
    }
    // One running CRC over the block table and then the index; the order matters, as the reverse
    // would give another value.
    uLong crc = crc32(0, blockData_, blockCount_ * ARCHIVE_BLOCK_RECORD_SIZE);
    crc = crc32(crc, indexData_, indexCount_ * ARCHIVE_INDEX_ENTRY_SIZE);
    if (static_cast<uint32_t>(crc) != header_.tableCrc) {
        LogWrite(LOG_LEVEL_ERROR, "archive %s: table CRC stored %08X, computed %08X",
                 displayName != nullptr ? displayName : "", header_.tableCrc,
                 static_cast<uint32_t>(crc));
        return false;
    }
    return true;
}

}  // namespace keel
