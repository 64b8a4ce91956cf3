#include "package/pack_entry_writer.h"

#include "package/pack_messages.h"
#include "codec/ucl_codec.h"

namespace keel {

void PackEntryWriter::EncodeBlock(const uint8_t* input, uint32_t length, const uint8_t** stored,
                                  uint32_t* storedLength, uint32_t* flags) {
    *stored = input;
    *storedLength = length;
    *flags = 0;
    if (length == 0) return;
    size_t need = UclCompressBound(length);
    if (work_.size() < need) work_.resize(need);
    uint32_t packed = 0;
    if (!UclCompress(input, length, work_.data(), &packed) || packed >= length) return;
    if (packed > PACK_MAX_STORED_BLOCK) {
        PackMessage(messages_, "a block of %u bytes compresses to %u bytes, above the 4 MiB limit "
                    "for compressed blocks; it is stored plain", length, packed);
        return;
    }
    *stored = work_.data();
    *storedLength = packed;
    *flags = PACK_FLAG_UCL;
}

static std::vector<uint32_t> PlainBlockSizes(uint32_t size) {
    std::vector<uint32_t> sizes;
    for (uint32_t done = 0; done < size; done += PACK_BLOCK_SIZE) {
        uint32_t rest = size - done;
        sizes.push_back(rest < PACK_BLOCK_SIZE ? rest : PACK_BLOCK_SIZE);
    }
    return sizes;
}

bool PackEntryWriter::WriteBlocks(PackFile& file, uint32_t offset, const uint8_t* content,
                                  const std::vector<uint32_t>& sizes, uint32_t maxStored,
                                  uint32_t* storedAndFlags) {
    uint32_t n = static_cast<uint32_t>(sizes.size());
    uint64_t limit = maxStored < PACK_MAX_STORED_ENTRY ? maxStored : PACK_MAX_STORED_ENTRY - 1;
    std::vector<PackBlockDescriptor> table(n);
    uint64_t cursor = PACK_BLOCK_HEADER_SIZE;
    uint64_t tableBytes = static_cast<uint64_t>(n) * PACK_BLOCK_DESCRIPTOR_SIZE;
    const uint8_t* input = content;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* stored = nullptr;
        uint32_t length = 0;
        uint32_t flags = 0;
        EncodeBlock(input, sizes[i], &stored, &length, &flags);
        if (cursor + length + tableBytes > limit) {
            PackMessage(messages_, "the stored form of this file would exceed %u bytes; "
                        "it is not added", static_cast<uint32_t>(limit));
            return false;
        }
        if (!file.WriteAt(offset + static_cast<uint32_t>(cursor), stored, length)) {
            PackMessage(messages_, "cannot write block %u to the package %s: %s", i, file.Path(),
                        file.LastReason());
            return false;
        }
        table[i] = {static_cast<uint32_t>(cursor), sizes[i], length | flags};
        cursor += length;
        input += sizes[i];
    }
    PackBlockHeader header = {n, static_cast<uint32_t>(cursor)};
    if (!file.WriteAt(offset + header.tableOffset, table.data(),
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
                            uint32_t size, bool asSprite, uint32_t maxStored,
                            uint32_t* storedAndFlags) {
    if (asSprite) {
        uint32_t n = PackSpriteBlocks(content, size, nullptr);
        if (n > 0) {
            std::vector<uint32_t> sizes(n);
            PackSpriteBlocks(content, size, sizes.data());
            return WriteBlocks(file, offset, content, sizes, maxStored, storedAndFlags);
        }
    }
    if (size > PACK_BLOCK_SIZE)
        return WriteBlocks(file, offset, content, PlainBlockSizes(size), maxStored, storedAndFlags);
    const uint8_t* stored = nullptr;
    uint32_t length = 0;
    uint32_t flags = 0;
    EncodeBlock(content, size, &stored, &length, &flags);
    if (length > maxStored) {
        PackMessage(messages_, "the package has no room left for %u more bytes", length);
        return false;
    }
    if (!file.WriteAt(offset, stored, length)) {
        PackMessage(messages_, "cannot write %u bytes to the package %s: %s", length, file.Path(),
                    file.LastReason());
        return false;
    }
    *storedAndFlags = length | flags;
    return true;
}

}  // namespace keel
