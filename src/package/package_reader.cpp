/*
 * Opens one package file, keeps its index in memory and serves entry content through the shared
 * entry cache. FindFile fills a handle without loading anything; the first read that needs bytes
 * goes through SlotForHandle, which loads the entry into a slot. Plain and compressed entries are
 * decoded whole at that point, while a block-stored entry gets unfilled memory and a table from
 * which DecodeBlocks fills the parts that reads touch. GetBlockCount, GetBlockSize and ReadBlock
 * go to the file each time and leave the cache alone. The private helpers that read or decode
 * expect the cache lock to be held already.
 */
#include "package/package_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filesystem/disk_file.h"
#include "package/entry_cache.h"
#include "package/pack_entry_checks.h"
#include "codec/ucl_codec.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"

namespace keel {

namespace {

// The compressed input of one decode plus the decoder's zero slack. It is
// only used with the cache lock held, and kept between decodes.
struct DecodeScratch {
    uint8_t* data;
    size_t capacity;
};
DecodeScratch g_scratch = {nullptr, 0};

// Grows the buffer when needed and never shrinks it: after a request for 100 bytes, one for 80
// gets the same block. Old content is not kept on growth, and the pointer holds only until the
// next call. A failed allocation leaves null with capacity 0, so a later call tries again.
uint8_t* ScratchFor(size_t bytes) {
    if (bytes > g_scratch.capacity) {
        free(g_scratch.data);
        g_scratch.data = static_cast<uint8_t*>(malloc(bytes));
        g_scratch.capacity = g_scratch.data != nullptr ? bytes : 0;
    }
    return g_scratch.data;
}

// malloc(0) may return null, which the callers would take for lack of memory; an empty entry gets
// one byte instead.
void* AllocateAtLeastOne(uint32_t size) { return malloc(size != 0 ? size : 1); }

}  // namespace

void ClearEntryHandle(PackEntryHandle* handle) {
    handle->hash = 0;
    handle->cacheSlot = -1;
    handle->packageNumber = -1;
    handle->entryIndex = 0;
    handle->position = 0;
    handle->size = 0;
}

// The caller must hold the cache lock, as a decode on another thread may be using the buffer.
void ReleaseDecodeScratch() {
    free(g_scratch.data);
    g_scratch = DecodeScratch{nullptr, 0};
}

// A failed allocation leaves file_ null; OpenLocked then refuses and Close steps around it.
PackageReader::PackageReader() : file_(new (std::nothrow) DiskFile()) {}

PackageReader::~PackageReader() { Close(); }

// ---- Opening and closing ------------------------------------------------------------

bool PackageReader::Open(const char* fullPath, int32_t packageNumber) {
    CopyText(failure_, "the package reader is not started");
    if (!entry_cache::IsInitialised()) return false;
    // Runs while packageNumber_ still has its old value, so the slots of a package opened earlier
    // by this reader are dropped under the right number.
    Close();
    bool opened = false;
    {
        os::ScopedLock hold(entry_cache::Lock());
        packageNumber_ = packageNumber;
        opened = OpenLocked(fullPath);
    }
    // Outside the scope above, since Close takes the lock itself. It frees whatever a
    // half-finished open left behind and does not touch failure_, so the reason survives.
    if (!opened) Close();
    if (opened) failure_[0] = '\0';
    return opened;
}

// Each refusal leaves its reason in failure_.
bool PackageReader::OpenLocked(const char* fullPath) {
    CopyText(failure_, "no path");
    if (fullPath == nullptr || file_ == nullptr) return false;
    bool isFolder = false;
    int64_t size = 0;
    if (!os::FileStatus(fullPath, &isFolder, &size) || isFolder) {
        CopyText(failure_, isFolder ? "it is a folder" : "no such file");
        return false;
    }
    // ReadAt seeks with a signed 32-bit offset, so a larger file could not be reached to its end.
    if (size > static_cast<int64_t>(PACK_MAX_PACKAGE_SIZE)) {
        CopyText(failure_, "it is larger than 2 GiB, the most a package is read up to");
        return false;
    }
    if (!file_->OpenFullPath(fullPath, "rb", false)) {
        char why[96];
        os::ErrorText(os::LastError(), why, sizeof why);
        snprintf(failure_, sizeof failure_, "it cannot be opened: %s", why);
        return false;
    }
    return ReadIndex();
}

bool PackageReader::ReadIndex() {
    uint32_t length = file_->GetSize();
    // From here on the reason is written before the test it belongs to, so each plain return false
    // already carries its text.
    CopyText(failure_, "it is too short for a package");
    if (length <= PACK_HEADER_SIZE) return false;
    // Set before the first ReadAt, which refuses anything beyond fileLength_.
    fileLength_ = length;
    PackHeader header;
    CopyText(failure_, "its header cannot be read");
    if (!ReadAt(&header, 0, PACK_HEADER_SIZE)) return false;
    CopyText(failure_, "it is not a package (no PACK header)");
    if (header.magic != PACK_MAGIC) return false;
    CopyText(failure_, "it holds no entries");
    if (header.count == 0) return false;
    CopyText(failure_, "it is damaged: its index or data lies outside the file");
    if (header.indexOffset < PACK_HEADER_SIZE || header.indexOffset >= length) return false;
    if (header.dataOffset < PACK_HEADER_SIZE || header.dataOffset >= length) return false;
    uint64_t indexBytes = static_cast<uint64_t>(header.count) * PACK_INDEX_ENTRY_SIZE;
    // Worked out in 64 bits, so a huge count cannot wrap. Passing it also keeps indexBytes below
    // the 32-bit file length, so the narrowing casts further down lose nothing.
    if (header.indexOffset + indexBytes > length) return false;
    CopyText(failure_, "no memory for its index");
    index_ = static_cast<PackIndexEntry*>(malloc(static_cast<size_t>(indexBytes)));
    if (index_ == nullptr) return false;
    CopyText(failure_, "its index cannot be read");
    // On failure index_ stays allocated; the Close in Open frees it.
    if (!ReadAt(index_, header.indexOffset, static_cast<uint32_t>(indexBytes))) return false;
    // Set last, so entryCount_ stays 0 until the index has been filled.
    entryCount_ = static_cast<int32_t>(header.count);
    return true;
}

// Also when the cache is shut down: the index and the file are this
// object's own and are always given back.
void PackageReader::Close() {
    os::ScopedLock hold(entry_cache::Lock());
    // The number is reset to -1 below, so a second Close, such as the destructor's, cannot drop
    // the slots of another package that has since been given the same number.
    if (packageNumber_ >= 0) entry_cache::RemovePackage(packageNumber_);
    free(index_);
    index_ = nullptr;
    entryCount_ = 0;
    if (file_ != nullptr) file_->Close();
    fileLength_ = 0;
    packageNumber_ = -1;
}

// ---- Finding ---------------------------------------------------------------------------

int32_t PackageReader::FindEntry(uint32_t hash) const {
    uint32_t position = 0;
    if (!PackFindEntry(index_, static_cast<uint32_t>(entryCount_), hash, &position)) return -1;
    return static_cast<int32_t>(position);
}

bool PackageReader::FindFile(uint32_t hash, PackEntryHandle* handle) {
    if (hash == 0 || handle == nullptr) return false;
    os::ScopedLock hold(entry_cache::Lock());
    // The -1 means there is no slot hint. The cache is shared by all packages, so a hit may come
    // from another one; the handle therefore takes the slot's package number and entry index, not
    // this reader's.
    int32_t slot = entry_cache::Find(hash, -1);
    if (slot >= 0) {
        const EntryCacheSlot& cached = entry_cache::Slot(slot);
        *handle = PackEntryHandle{hash, static_cast<int16_t>(slot),
                                  static_cast<int16_t>(cached.packageNumber),
                                  static_cast<uint32_t>(cached.entryIndex), 0, cached.size};
        return true;
    }
    int32_t at = FindEntry(hash);
    if (at < 0) return false;
    *handle = PackEntryHandle{hash, -1, static_cast<int16_t>(packageNumber_),
                              static_cast<uint32_t>(at), 0, index_[at].size};
    return true;
}

// ---- Reading stored bytes --------------------------------------------------------------

bool PackageReader::ReadAt(void* buffer, uint64_t offset, uint32_t count) {
    // The range may end exactly at the file's end: with 100 bytes, offset 90 and count 10 pass,
    // count 11 does not. The second test keeps the offset within what Seek's int32 can carry.
    if (offset + count > fileLength_ || offset > 0x7FFFFFFFu) return false;
    int32_t at = static_cast<int32_t>(offset);
    // Seek and Read share the one file position, so the lock must stay held across both.
    if (file_->Seek(at, 0) != at) return false;
    // A short read counts as a failure.
    return file_->Read(buffer, count) == count;
}

bool PackageReader::DecodeStored(uint8_t* target, uint32_t size, uint32_t flags, uint64_t offset,
                                 uint32_t storedLength) {
    // All three values come from the file, so they are checked against each other before any of
    // them sizes a buffer or a read.
    if (!PackPieceSizesFit(flags, size, storedLength)) return false;
    // Without flags the bytes are stored as they are and go straight into target, with no scratch
    // buffer.
    if (flags == 0) return size == 0 || ReadAt(target, offset, size);
    // A stream of 1000 bytes asks for 1000 plus UCL_INPUT_SLACK. Just the stream is read from the
    // file; the decoder is given the full capacity as well.
    size_t capacity = static_cast<size_t>(storedLength) + UCL_INPUT_SLACK;
    uint8_t* input = ScratchFor(capacity);
    if (input == nullptr || !ReadAt(input, offset, storedLength)) return false;
    return UclDecodeExact(input, storedLength, capacity, target, size);
}

// ---- Block tables --------------------------------------------------------------------------

bool PackageReader::ReadBlockHeader(const PackIndexEntry& entry, PackBlockHeader* header) {
    uint32_t stored = PackStoredSize(entry.storedAndFlags);
    // The stored length is tested before the read, or an entry shorter than a block header would
    // be given bytes that belong to whatever follows it.
    if (!PackEntryIsReadable(entry, fileLength_) || stored < PACK_BLOCK_HEADER_SIZE ||
        !ReadAt(header, entry.offset, PACK_BLOCK_HEADER_SIZE))
        return false;
    return PackBlockHeaderFits(*header, stored);
}

// The whole table, checked: every descriptor usable and the block lengths
// adding up to the entry's size.
bool PackageReader::ReadBlockTable(const PackIndexEntry& entry, PackBlockDescriptor** table,
                                   uint32_t* count) {
    PackBlockHeader header;
    if (!ReadBlockHeader(entry, &header)) return false;
    uint32_t bytes = header.blockCount * PACK_BLOCK_DESCRIPTOR_SIZE;  // below the stored length
    auto* descriptors = static_cast<PackBlockDescriptor*>(malloc(bytes));
    if (descriptors == nullptr) return false;
    bool good = ReadAt(descriptors, static_cast<uint64_t>(entry.offset) + header.tableOffset, bytes) &&
                PackBlockTableFits(entry, header.tableOffset, descriptors, header.blockCount);
    // The caller's table and count are untouched on this path, so it has nothing to free. On
    // success the caller owns the table.
    if (!good) {
        free(descriptors);
        return false;
    }
    *table = descriptors;
    *count = header.blockCount;
    return true;
}

// Reads one descriptor without loading the table: block 2 lies two descriptor sizes behind the
// table's start. It checks that descriptor alone, not whether all the block lengths add up to the
// entry's size.
bool PackageReader::ReadDescriptor(const PackIndexEntry& entry, int32_t block,
                                   PackBlockDescriptor* out) {
    PackBlockHeader header;
    if (block < 0 || !ReadBlockHeader(entry, &header)) return false;
    if (static_cast<uint32_t>(block) >= header.blockCount) return false;
    uint64_t at = static_cast<uint64_t>(entry.offset) + header.tableOffset +
                  static_cast<uint64_t>(block) * PACK_BLOCK_DESCRIPTOR_SIZE;
    return ReadAt(out, at, PACK_BLOCK_DESCRIPTOR_SIZE) && PackDescriptorIsUsable(*out, header.tableOffset);
}

// ---- Loading into the cache -----------------------------------------------------------------

// The entry's memory: decoded for plain and UCL entries, unfilled for a
// block-stored one, whose checked table goes to *table.
uint8_t* PackageReader::LoadEntry(int32_t entryIndex, PackBlockDescriptor** table,
                                  uint32_t* blockCount) {
    const PackIndexEntry& entry = index_[entryIndex];
    uint32_t flags = PackFlags(entry.storedAndFlags);
    uint32_t stored = PackStoredSize(entry.storedAndFlags);
    // Nothing is decoded here for a block-stored entry; DecodeBlocks does that later, block by
    // block, as reads need it.
    if (flags == PACK_FLAG_BLOCKS) {
        if (!ReadBlockTable(entry, table, blockCount)) return nullptr;
        auto* data = static_cast<uint8_t*>(AllocateAtLeastOne(entry.size));
        if (data == nullptr) {
            // The table has no slot to own it yet, so it is freed here.
            free(*table);
            *table = nullptr;
        }
        return data;
    }
    if (!PackEntryIsReadable(entry, fileLength_)) return nullptr;
    auto* data = static_cast<uint8_t*>(AllocateAtLeastOne(entry.size));
    if (data == nullptr) return nullptr;
    if (!DecodeStored(data, entry.size, flags, entry.offset, stored)) {
        free(data);
        return nullptr;
    }
    return data;
}

// Takes over data and table: they end up in the slot, or are freed here when no slot can be had,
// so the caller must not use them after a -1.
int32_t PackageReader::AllocateCacheSlot(uint8_t* data, int32_t entryIndex,
                                         PackBlockDescriptor* table, uint32_t blockCount) {
    int32_t slot = entry_cache::Append();
    // An old entry is evicted just when the cache cannot give a further slot.
    if (slot < 0) slot = entry_cache::Evict();
    if (slot < 0) {
        free(data);
        free(table);
        return -1;
    }
    EntryCacheSlot& s = entry_cache::Slot(slot);
    const PackIndexEntry& entry = index_[entryIndex];
    // For an entry that is not block-stored, blockCount is 0 and table null, which the reads take
    // to mean that data is complete.
    s = EntryCacheSlot{data,          entry.hash,      entry.size,
                       packageNumber_, entryIndex,     CACHE_AGE_FRESH,
                       static_cast<int32_t>(blockCount), table};
    return slot;
}

// The cache slot of the handle's entry, loading it when it is not cached;
// -1 when it cannot be loaded or the slot holds another entry.
int32_t PackageReader::SlotForHandle(PackEntryHandle* handle) {
    // The handle's slot is a hint, since the entry may have been moved or evicted since the last
    // read.
    int32_t slot = entry_cache::Find(handle->hash, handle->cacheSlot);
    uint32_t at = handle->entryIndex;
    // The hash is compared again because a handle can outlive its package; an index filled from
    // another file may hold a different entry at this position.
    if (slot < 0 && at < static_cast<uint32_t>(entryCount_) && index_[at].hash == handle->hash) {
        PackBlockDescriptor* table = nullptr;
        uint32_t blockCount = 0;
        uint8_t* data = LoadEntry(static_cast<int32_t>(at), &table, &blockCount);
        if (data != nullptr) slot = AllocateCacheSlot(data, static_cast<int32_t>(at), table, blockCount);
    }
    // Stored even when the test below refuses the slot, or as -1 when nothing was loaded.
    handle->cacheSlot = static_cast<int16_t>(slot);
    if (slot < 0) return -1;
    const EntryCacheSlot& s = entry_cache::Slot(slot);
    // The same hash can be cached from another package. The size has to agree too, because
    // ReadEntryData bounds its copy by the handle's size and not the slot's.
    if (s.packageNumber != handle->packageNumber || s.entryIndex != static_cast<int32_t>(at) ||
        s.size != handle->size)
        return -1;
    return slot;
}

// Decodes every pending block that overlaps [from, to); the table goes once
// no block is pending.
bool PackageReader::DecodeBlocks(int32_t slot, uint32_t from, uint32_t to) {
    // Take blocks of 100, 100 and 50 bytes and a read of [120, 180). Block 0 ends at 100, so it is
    // passed over and stays pending; block 1 covers 100 to 200 and is decoded; block 2 starts at
    // 200, behind the range, and ends the walk. The table is kept. A later read of [0, 250)
    // decodes blocks 0 and 2, and then the table is freed.
    EntryCacheSlot& s = entry_cache::Slot(slot);
    const PackIndexEntry& entry = index_[s.entryIndex];
    uint64_t start = 0;
    bool allDecoded = true;
    bool stopped = false;
    for (int32_t k = 0; k < s.blockCount && !stopped; ++k) {
        PackBlockDescriptor& d = s.blockTable[k];
        uint64_t end = start + d.blockSize;
        // Zero is the mark for a finished block, set below after its decode. It is tested first so
        // that no block is decoded twice.
        if (d.storedAndFlags == 0) {
            // decoded already
        } else if (to <= start) {
            // This block is still pending, so the table must stay, whatever the blocks before it
            // say.
            stopped = true;
        } else if (from >= end) {
            allDecoded = false;
        } else {
            // Keeps the decode inside s.data, which holds s.size bytes.
            if (end > s.size) return false;
            if (!DecodeStored(s.data + start, d.blockSize, PackFlags(d.storedAndFlags),
                              static_cast<uint64_t>(entry.offset) + d.blockOffset,
                              PackStoredSize(d.storedAndFlags)))
                return false;
            // Set only after a good decode. If a later block fails, the finished ones stay marked
            // and a new read goes on from there.
            d.storedAndFlags = 0;
        }
        start = end;
    }
    // A blockCount of 0 tells later reads that the whole content is decoded, so they skip this
    // method.
    if (!stopped && allDecoded) {
        free(s.blockTable);
        s.blockTable = nullptr;
        s.blockCount = 0;
    }
    return true;
}

// ---- Reads through a handle ----------------------------------------------------------------

uint32_t PackageReader::ReadEntryData(PackEntryHandle* handle, void* buffer, uint32_t count) {
    if (handle == nullptr || handle->hash == 0) return 0;
    KEEL_CHECK(buffer != nullptr || count == 0, 0);
    // A negative position reads from the start.
    if (handle->position < 0) handle->position = 0;
    // Positions are int32: content past 2 GiB cannot be reached.
    uint32_t end = handle->size < 0x7FFFFFFFu ? handle->size : 0x7FFFFFFFu;
    uint32_t position = static_cast<uint32_t>(handle->position);
    // A read of nothing, or at or past the end, gives 0 whatever the cache
    // holds (a slot is used only when its size is the handle's), so it is
    // answered from the handle alone: nothing is loaded, decoded or evicted.
    if (count == 0) return 0;
    if (position >= end) {
        // A position beyond the end is pulled back to it.
        handle->position = static_cast<int32_t>(end);
        return 0;
    }
    // Held until after the copy, so no other thread can evict the slot or take its data meanwhile.
    os::ScopedLock hold(entry_cache::Lock());
    int32_t slot = SlotForHandle(handle);
    if (slot < 0) return 0;
    EntryCacheSlot& s = entry_cache::Slot(slot);
    // Compared with what is left rather than by adding count to position, which could overflow.
    // With size 100 and position 90, a count of 30 gives 10.
    uint32_t n = count < end - position ? count : end - position;
    // If one needed block fails, nothing is copied and the position stays where it was.
    if (s.blockCount != 0 && !DecodeBlocks(slot, position, position + n)) return 0;
    if (n != 0) memcpy(buffer, s.data + position, n);
    handle->position = static_cast<int32_t>(position + n);
    return n;
}

uint8_t* PackageReader::TakeEntryData(PackEntryHandle* handle) {
    if (handle == nullptr || handle->hash == 0) return nullptr;
    os::ScopedLock hold(entry_cache::Lock());
    int32_t slot = SlotForHandle(handle);
    if (slot < 0) return nullptr;
    EntryCacheSlot& s = entry_cache::Slot(slot);
    // The caller gets the buffer itself, so each pending block has to be filled in first.
    if (s.blockCount != 0 && !DecodeBlocks(slot, 0, s.size)) return nullptr;
    uint8_t* data = s.data;
    // The buffer now belongs to the caller, so the slot must let go of it before it is removed.
    // The next read through any handle loads the entry afresh.
    s.data = nullptr;
    entry_cache::Remove(slot);
    handle->cacheSlot = -1;
    return data;
}

// ---- Blocks without the cache ----------------------------------------------------------------

const PackIndexEntry* PackageReader::BlockEntry(uint32_t entryIndex) const {
    if (entryIndex >= static_cast<uint32_t>(entryCount_)) return nullptr;
    const PackIndexEntry& entry = index_[entryIndex];
    return PackFlags(entry.storedAndFlags) == PACK_FLAG_BLOCKS ? &entry : nullptr;
}

// Looks at the index in memory and not at the file, so it takes no lock.
int32_t PackageReader::IsBlockStored(uint32_t entryIndex) const {
    if (entryIndex >= static_cast<uint32_t>(entryCount_)) return 0;
    return (index_[entryIndex].storedAndFlags & PACK_FLAG_BLOCKS) != 0 ? 1 : 0;
}

int32_t PackageReader::GetBlockCount(uint32_t entryIndex) {
    os::ScopedLock hold(entry_cache::Lock());
    const PackIndexEntry* entry = BlockEntry(entryIndex);
    PackBlockHeader header;
    if (entry == nullptr || !ReadBlockHeader(*entry, &header)) return 0;
    return static_cast<int32_t>(header.blockCount);
}

// Gives the decoded length, which is the room a caller's own buffer needs for ReadBlock.
uint32_t PackageReader::GetBlockSize(uint32_t entryIndex, int32_t block) {
    os::ScopedLock hold(entry_cache::Lock());
    const PackIndexEntry* entry = BlockEntry(entryIndex);
    PackBlockDescriptor d;
    if (entry == nullptr || !ReadDescriptor(*entry, block, &d)) return 0;
    return d.blockSize;
}

// Decodes one block afresh on each call. With *buffer null, memory is allocated and passed to the
// caller; otherwise the block is written into the caller's buffer, which must hold GetBlockSize
// bytes because no length is passed in.
uint32_t PackageReader::ReadBlock(uint32_t entryIndex, int32_t block, void** buffer) {
    KEEL_CHECK(buffer != nullptr, 0);
    os::ScopedLock hold(entry_cache::Lock());
    const PackIndexEntry* entry = BlockEntry(entryIndex);
    PackBlockDescriptor d;
    if (entry == nullptr || !ReadDescriptor(*entry, block, &d) || d.blockSize == 0) return 0;
    bool allocated = *buffer == nullptr;
    if (allocated) *buffer = malloc(d.blockSize);
    if (*buffer == nullptr) return 0;
    if (DecodeStored(static_cast<uint8_t*>(*buffer), d.blockSize, PackFlags(d.storedAndFlags),
                     static_cast<uint64_t>(entry->offset) + d.blockOffset,
                     PackStoredSize(d.storedAndFlags)))
        return d.blockSize;
    // Memory from this call is freed and *buffer set back to null; a buffer the caller brought
    // stays the caller's, though its content may have been overwritten.
    if (allocated) {
        free(*buffer);
        *buffer = nullptr;
    }
    return 0;
}

}  // namespace keel
