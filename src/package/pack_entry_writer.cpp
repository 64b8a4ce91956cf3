/*
 * Turns one file's bytes into the form a package stores, then puts that form on disk. Encode cuts
 * the content into lengths and has EncodeBlock try each one, leaving compressed bytes in packed
 * and plain ones only in the caller's content. Write later picks between those two sources for
 * each block, so it needs the same content that was encoded. Size refusals and messages wait for
 * the writing half, since the encoder knows neither the package nor the room left in it.
 */
#include "package/pack_entry_writer.h"

#include "package/pack_messages.h"

namespace keel {

// ---- Encoding ----------------------------------------------------------------

// The compressed form is kept only when it is strictly smaller than the
// input and at most 4 MiB long; the block is stored plain otherwise.
void PackEntryEncoder::EncodeBlock(const uint8_t* input, uint32_t at, uint32_t length,
                                   PackEncodedEntry* out) {
    // Starts out as a plain block, whose at is an offset into the content; an empty block keeps
    // these values.
    PackEncodedEntry::Block block = {length, length, 0, at, 0};
    if (length > 0) {
        size_t start = out->packed.size();
        // Makes room for the worst case. The resize may move the buffer, so the output pointer is
        // taken after it and blocks keep offsets, not pointers.
        out->packed.resize(start + UclCompressBound(length));
        uint32_t packed = 0;
        bool shrank = UclCompress(input + at, length, out->packed.data() + start, &packed, &area_) &&
                      packed < length;
        // Only remembered here; the writer prints the message later, so messages keep block order
        // whichever thread encoded the file.
        if (shrank && packed > PACK_MAX_STORED_BLOCK) block.tooLarge = packed;
        if (shrank && packed <= PACK_MAX_STORED_BLOCK) {
            // From here at counts from the start of packed, no longer from the content.
            block = {length, packed, PACK_FLAG_UCL, static_cast<uint32_t>(start), 0};
            start += packed;
        }
        // Trims the spare room, or the whole attempt when start did not move, so that the next
        // kept block follows directly.
        out->packed.resize(start);
    }
    out->blocks.push_back(block);
}

void PackEntryEncoder::Encode(const uint8_t* content, uint32_t size, bool asSprite,
                              PackEncodedEntry* out) {
    out->blocks.clear();
    out->packed.clear();
    sizes_.clear();
    // The first call only counts the blocks; the second fills in their lengths. A count of 0 falls
    // back to splitting by size.
    uint32_t n = asSprite ? PackSpriteBlocks(content, size, nullptr) : 0;
    if (n > 0) {
        sizes_.resize(n);
        PackSpriteBlocks(content, size, sizes_.data());
    } else if (size > PACK_BLOCK_SIZE) {
        // With 2 MiB blocks, 5 MiB of content gives lengths of 2, 2 and 1 MiB.
        for (uint32_t done = 0; done < size; done += PACK_BLOCK_SIZE) {
            uint32_t rest = size - done;
            sizes_.push_back(rest < PACK_BLOCK_SIZE ? rest : PACK_BLOCK_SIZE);
        }
    } else {
        sizes_.push_back(size);
    }
    // A sprite that yields a single block is therefore stored without a block table.
    out->asBlocks = sizes_.size() > 1;
    uint32_t at = 0;
    for (uint32_t length : sizes_) {
        EncodeBlock(content, at, length, out);
        at += length;
    }
}

// ---- Writing -----------------------------------------------------------------

const uint8_t* PackEntryWriter::StoredBytes(const uint8_t* content, const PackEncodedEntry& entry,
                                            const PackEncodedEntry::Block& block) const {
    return (block.flags == PACK_FLAG_UCL ? entry.packed.data() : content) + block.at;
}

void PackEntryWriter::ReportTooLarge(const PackEncodedEntry::Block& block) const {
    if (block.tooLarge == 0) return;
    PackMessage(messages_, "a block of %u bytes compresses to %u bytes, above the 4 MiB limit "
                "for compressed blocks; it is stored plain", block.size, block.tooLarge);
}

bool PackEntryWriter::WriteBlocks(PackFile& file, uint32_t offset, const uint8_t* content,
                                  const PackEncodedEntry& entry, uint32_t maxStored,
                                  uint32_t* storedAndFlags) {
    uint32_t n = static_cast<uint32_t>(entry.blocks.size());
    // The length later shares a field with the flags, so it must stay below PACK_MAX_STORED_ENTRY
    // even when the package has more room.
    uint64_t limit = maxStored < PACK_MAX_STORED_ENTRY ? maxStored : PACK_MAX_STORED_ENTRY - 1;
    uint64_t tableBytes = static_cast<uint64_t>(n) * PACK_BLOCK_DESCRIPTOR_SIZE;
    uint64_t total = PACK_BLOCK_HEADER_SIZE + tableBytes;
    for (const PackEncodedEntry::Block& block : entry.blocks) total += block.stored;
    // A file that does not fit is refused at the block that crosses the
    // limit, as a block-by-block pass would, but before anything is
    // written, so that it leaves no bytes behind the entries.
    bool fits = total <= limit;
    table_.resize(n);
    uint64_t cursor = PACK_BLOCK_HEADER_SIZE;
    // When the entry does not fit, the loop writes nothing and runs only to print the messages due
    // before the refusal. It is sure to return, because at the last block the sum tested equals
    // total.
    for (uint32_t i = 0; i < n; ++i) {
        const PackEncodedEntry::Block& block = entry.blocks[i];
        ReportTooLarge(block);
        if (!fits && cursor + block.stored + tableBytes > limit) {
            PackMessage(messages_, "the stored form of this file would exceed %u bytes; "
                        "it is not added", static_cast<uint32_t>(limit));
            return false;
        }
        if (fits && !file.WriteAt(offset + static_cast<uint32_t>(cursor),
                                  StoredBytes(content, entry, block), block.stored)) {
            PackMessage(messages_, "cannot write block %u to the package %s: %s", i, file.Path(),
                        file.LastReason());
            return false;
        }
        // Offsets count from the start of the entry, not of the package. Blocks stored in 100 and
        // 50 bytes start at PACK_BLOCK_HEADER_SIZE and 100 bytes further on, and the table follows
        // 50 bytes after that.
        table_[i] = {static_cast<uint32_t>(cursor), block.size, block.stored | block.flags};
        cursor += block.stored;
    }
    PackBlockHeader header = {n, static_cast<uint32_t>(cursor)};
    // The table carries on where the last block ended; the header goes last, into the gap left in
    // front of the first block.
    if (!file.WriteAt(offset + header.tableOffset, table_.data(),
                      static_cast<uint32_t>(tableBytes)) ||
        !file.WriteAt(offset, &header, sizeof header)) {
        PackMessage(messages_, "cannot write a block table to the package %s: %s", file.Path(),
                    file.LastReason());
        return false;
    }
    *storedAndFlags = static_cast<uint32_t>(cursor + tableBytes) | PACK_FLAG_BLOCKS;
    return true;
}

bool PackEntryWriter::Write(PackFile& file, uint32_t offset, const uint8_t* content,
                            const PackEncodedEntry& entry, uint32_t maxStored,
                            uint32_t* storedAndFlags) {
    if (entry.asBlocks) return WriteBlocks(file, offset, content, entry, maxStored, storedAndFlags);
    // Relies on Encode having run, which leaves at least one block.
    const PackEncodedEntry::Block& block = entry.blocks[0];
    ReportTooLarge(block);
    if (block.stored > maxStored) {
        PackMessage(messages_, "the package has no room left for %u more bytes", block.stored);
        return false;
    }
    if (!file.WriteAt(offset, StoredBytes(content, entry, block), block.stored)) {
        PackMessage(messages_, "cannot write %u bytes to the package %s: %s", block.stored, file.Path(),
                    file.LastReason());
        return false;
    }
    *storedAndFlags = block.stored | block.flags;
    return true;
}

}  // namespace keel
