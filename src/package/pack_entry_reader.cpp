/*
 * Turns an index entry into its decoded bytes, or copies its stored bytes unchanged. ReadEntry
 * checks the entry, allocates the output and sends it through DecodePiece, either once for the
 * whole entry or, by way of DecodeBlocks, once per block. The pieces share one work buffer, so a
 * reader must not serve two threads at once.
 */
#include "package/pack_entry_reader.h"

#include <cstdlib>

#include "codec/ucl_codec.h"
#include "package/pack_entry_checks.h"

namespace keel {

static bool FitsInFile(uint64_t offset, uint64_t length, uint64_t fileLength) {
    return offset + length <= fileLength;
}

bool PackEntryReader::DecodePiece(PackFile& file, uint32_t offset, uint32_t storedLength,
                                  uint32_t flags, uint8_t* out, uint32_t size) {
    if (!PackPieceSizesFit(flags, size, storedLength)) return false;
    // Plain bytes go straight to the output without the work buffer, and an empty piece succeeds
    // without touching the file.
    if (flags == 0) return size == 0 || file.ReadAt(offset, out, size);
    size_t capacity = static_cast<size_t>(storedLength) + UCL_INPUT_SLACK;
    // The buffer only grows, so later pieces of the same or smaller size reuse it without
    // allocating.
    if (work_.size() < capacity) work_.resize(capacity);
    if (!file.ReadAt(offset, work_.data(), storedLength)) return false;
    return UclDecodeExact(work_.data(), storedLength, work_.size(), out, size);
}

bool PackEntryReader::DecodeBlocks(PackFile& file, const PackIndexEntry& entry, uint8_t* out,
                                   uint32_t* length) {
    uint32_t stored = PackStoredSize(entry.storedAndFlags);
    PackBlockHeader header;
    if (stored < sizeof header || !file.ReadAt(entry.offset, &header, sizeof header) ||
        !PackBlockHeaderFits(header, stored))
        return false;
    // PackBlockHeaderFits has already held the table to the entry's stored length, which bounds
    // this allocation however large the recorded count is.
    std::vector<PackBlockDescriptor> table(header.blockCount);
    if (!file.ReadAt(entry.offset + header.tableOffset, table.data(),
                     header.blockCount * PACK_BLOCK_DESCRIPTOR_SIZE) ||
        !PackBlockTableFits(entry, header.tableOffset, table.data(), header.blockCount))
        return false;
    uint64_t done = 0;
    // Block offsets count from the start of the entry, while output positions come from the
    // lengths so far: blocks of 100, 100 and 40 bytes land at 0, 100 and 200. PackBlockTableFits
    // has matched their total to entry.size, so out + done stays inside the buffer.
    for (const PackBlockDescriptor& block : table) {
        if (!DecodePiece(file, entry.offset + block.blockOffset, PackStoredSize(block.storedAndFlags),
                         PackFlags(block.storedAndFlags), out + done, block.blockSize))
            return false;
        done += block.blockSize;
    }
    *length = static_cast<uint32_t>(done);
    return true;
}

uint8_t* PackEntryReader::ReadEntry(PackFile& file, uint64_t fileLength,
                                    const PackIndexEntry& entry, uint32_t* length) {
    uint32_t stored = PackStoredSize(entry.storedAndFlags);
    uint32_t flags = PackFlags(entry.storedAndFlags);
    // Set before the first check, so that a failed read leaves zero here.
    if (length != nullptr) *length = 0;
    // Every length is checked before entry.size bytes are allocated.
    if (!PackEntryIsReadable(entry, fileLength)) return nullptr;
    // An empty entry still gets one byte, because malloc(0) may return null, which callers would
    // take for failure.
    auto* out = static_cast<uint8_t*>(malloc(entry.size > 0 ? entry.size : 1));
    if (out == nullptr) return nullptr;
    uint32_t decoded = entry.size;
    bool ok = flags == PACK_FLAG_BLOCKS
                  ? DecodeBlocks(file, entry, out, &decoded)
                  : DecodePiece(file, entry.offset, stored, flags, out, entry.size);
    if (!ok) {
        free(out);
        return nullptr;
    }
    if (length != nullptr) *length = decoded;
    return out;
}

// Neither the method nor the decoded size is examined, since the bytes are only copied. An entry
// with no stored bytes gives 0, just as a failed read does.
uint32_t PackEntryReader::ReadStored(PackFile& file, uint64_t fileLength,
                                     const PackIndexEntry& entry, void* buffer,
                                     uint32_t bufferSize) {
    uint32_t stored = PackStoredSize(entry.storedAndFlags);
    if (buffer == nullptr || stored == 0 || bufferSize < stored ||
        !FitsInFile(entry.offset, stored, fileLength))
        return 0;
    return file.ReadAt(entry.offset, buffer, stored) ? stored : 0;
}

}  // namespace keel

