// Index search, header checks and the sprite block layout of the package format.
#include "keel/package/package_format.h"

#include <cstring>

#include "codec/ucl_codec.h"
#include "package/hash_search.h"

namespace keel {

static_assert(static_cast<int32_t>(PACK_UCL_LEVEL) == static_cast<int32_t>(UCL_COMPRESSION_LEVEL),
              "packages store what the codec compresses");

bool PackFindEntry(const PackIndexEntry* index, uint32_t count, uint32_t hash,
                   uint32_t* position) {
    return FindByHash(index, count, hash, position);
}

bool PackHeaderIsUsable(const PackHeader* header, uint64_t fileLength) {
    if (header == nullptr || header->magic != PACK_MAGIC) return false;
    if (fileLength < PACK_HEADER_SIZE || header->count > PACK_MAX_ENTRIES) return false;
    if (header->dataOffset != PACK_HEADER_SIZE && header->dataOffset != 0) return false;
    // An empty package may have no index at all, so the range tests below are passed over for it.
    if (header->count == 0 && header->indexOffset == 0) return true;
    if (header->indexOffset < PACK_HEADER_SIZE) return false;
    // Summed in 64 bits, because offset plus count times entry size can pass 32 bits and would
    // then wrap to a small, fitting end.
    uint64_t indexEnd = static_cast<uint64_t>(header->indexOffset) +
                        static_cast<uint64_t>(header->count) * PACK_INDEX_ENTRY_SIZE;
    return indexEnd <= fileLength;
}

static uint32_t ReadU16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }

static uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Returns how many sizes describe the sprite, or 0 when the content does not match this layout
// exactly. With sizes null it just counts, so a caller can learn the length needed first. A sprite
// of 3 frames gives 5: the header with its colours, the frame table, then one size per frame.
uint32_t PackSpriteBlocks(const uint8_t* content, uint32_t size, uint32_t* sizes) {
    if (content == nullptr || size < PACK_SPRITE_HEADER_SIZE) return 0;
    if (ReadU32(content) != PACK_SPRITE_MAGIC) return 0;
    uint32_t frames = ReadU16(content + PACK_SPRITE_FRAMES_OFFSET);
    uint32_t colours = ReadU16(content + PACK_SPRITE_COLOURS_OFFSET);
    if (frames < 2) return 0;
    uint64_t head = PACK_SPRITE_HEADER_SIZE + 3ull * colours;
    uint64_t table = PACK_SPRITE_FRAME_RECORD * static_cast<uint64_t>(frames);
    uint64_t total = head + table;
    // Must come before the loop, which reads the frame table and would otherwise run past content.
    if (total > size) return 0;
    const uint8_t* records = content + head;
    // Each 8-byte record holds its frame's length in the second half. The 64-bit total cannot wrap
    // with at most 65535 frames.
    for (uint32_t k = 0; k < frames; ++k) total += ReadU32(records + 8 * k + 4);
    if (total != size) return 0;
    if (sizes != nullptr) {
        sizes[0] = static_cast<uint32_t>(head);
        sizes[1] = static_cast<uint32_t>(table);
        for (uint32_t k = 0; k < frames; ++k) sizes[k + 2] = ReadU32(records + 8 * k + 4);
    }
    return frames + 2;
}

}  // namespace keel
