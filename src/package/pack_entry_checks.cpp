/*
 * Decides from recorded numbers alone, without file access, whether an entry can be decoded. The
 * checks build on each other: the entry against the file, then for block storage the header
 * against the entry, then the table against both. Sums and products are formed in 64 bits, since
 * wrapped 32-bit results could pass.
 */
#include "package/pack_entry_checks.h"

namespace keel {

bool PackPieceSizesFit(uint32_t flags, uint32_t size, uint32_t storedLength) {
    if (flags == 0) return size == storedLength;
    // Only one method is accepted here, so a block cannot itself be block-stored.
    if (flags != PACK_FLAG_UCL) return false;
    return storedLength > 0 && storedLength <= PACK_MAX_STORED_BLOCK &&
           static_cast<uint64_t>(size) <= static_cast<uint64_t>(storedLength) * PACK_UCL_MAX_EXPANSION;
}

bool PackEntryIsReadable(const PackIndexEntry& entry, uint64_t fileLength) {
    uint32_t stored = PackStoredSize(entry.storedAndFlags);
    uint32_t flags = PackFlags(entry.storedAndFlags);
    // In 32 bits, offset 0xFFFFFFF0 plus 0x20 stored bytes would wrap to 0x10 and seem to fit.
    if (entry.offset < PACK_HEADER_SIZE || static_cast<uint64_t>(entry.offset) + stored > fileLength)
        return false;
    // Only plausibility can be judged yet; the block header and table are checked once they have
    // been read.
    if (flags == PACK_FLAG_BLOCKS) return PackSizeIsPlausible(entry.size, entry.storedAndFlags);
    return PackPieceSizesFit(flags, entry.size, stored);
}

bool PackBlockHeaderFits(const PackBlockHeader& header, uint32_t storedLength) {
    if (storedLength < PACK_BLOCK_HEADER_SIZE) return false;
    if (header.blockCount == 0 || header.tableOffset < PACK_BLOCK_HEADER_SIZE) return false;
    uint64_t tableEnd = header.tableOffset + static_cast<uint64_t>(header.blockCount) * PACK_BLOCK_DESCRIPTOR_SIZE;
    return tableEnd <= storedLength;
}

bool PackDescriptorIsUsable(const PackBlockDescriptor& d, uint32_t tableOffset) {
    uint32_t stored = PackStoredSize(d.storedAndFlags);
    if (d.blockOffset < PACK_BLOCK_HEADER_SIZE) return false;
    if (static_cast<uint64_t>(d.blockOffset) + stored > tableOffset) return false;
    return PackPieceSizesFit(PackFlags(d.storedAndFlags), d.blockSize, stored);
}

bool PackBlockTableFits(const PackIndexEntry& entry, uint32_t tableOffset,
                        const PackBlockDescriptor* table, uint32_t count) {
    uint64_t total = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (!PackDescriptorIsUsable(table[k], tableOffset)) return false;
        total += table[k].blockSize;
    }
    // Equality lets a reader write the blocks one after another into a buffer of entry.size bytes,
    // neither overrunning it nor leaving a tail unwritten.
    return total == entry.size;
}

}  // namespace keel
