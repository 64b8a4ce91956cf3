// keel package file format ("PACK").
//
// A package bundles many files into one disk file. Files are found by the
// HashFileName of their name only (names live in the name list beside the
// package, keel/package/pack_name_list.h). Layout, all integers little-endian:
//   PackHeader (32 bytes) | entry data from offset 32 | index at indexOffset
// The index holds count PackIndexEntry records sorted by hash (unsigned,
// strictly increasing). An entry is stored plain, as one UCL NRV2B stream
// (PACK_FLAG_UCL) or as independently stored blocks (PACK_FLAG_BLOCKS):
//   PackBlockHeader | stored blocks back to back | PackBlockDescriptor table
// with every offset inside a block-stored entry relative to the entry.
//
// Storage rules shared by the writer and every reader:
// - a file or block is kept compressed only when UCL level 5 makes it strictly
//   smaller and the result is at most PACK_MAX_STORED_BLOCK bytes;
// - a file above PACK_BLOCK_SIZE is cut into PACK_BLOCK_SIZE blocks;
// - a sprite file (extension PACK_SPRITE_EXTENSION, magic "SPR\0", at least
//   the builder's sprite threshold long, two or more frames) is cut into its
//   header and palette, its frame table, then one block per frame;
// - an entry's stored length must fit in 27 bits;
// - a UCL stream is only good when it decodes to exactly the recorded length.
//
// Threads: plain data and pure functions. Ownership: nothing is allocated.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

enum : uint32_t {
    PACK_MAGIC = 0x4B434150u,  // 'P','A','C','K' read as a little-endian uint32
    PACK_HEADER_SIZE = 32,
    PACK_INDEX_ENTRY_SIZE = 16,
    PACK_BLOCK_HEADER_SIZE = 8,
    PACK_BLOCK_DESCRIPTOR_SIZE = 12,
    PACK_MAX_ENTRIES = 200000,
    PACK_SIZE_MASK = 0x07FFFFFFu,
    PACK_FLAGS_MASK = 0xF8000000u,
    PACK_FLAG_UCL = 0x20000000u,
    PACK_FLAG_BLOCKS = 0x10000000u,
    PACK_FLAGS_UNREADABLE = 0xC0000000u,
    PACK_BLOCK_SIZE = 0x200000u,
    PACK_MAX_STORED_BLOCK = 0x400000u,
    PACK_MAX_STORED_ENTRY = 0x08000000u,  // stored lengths stay below this
    PACK_UCL_LEVEL = 5,
    PACK_SPRITE_HEADER_SIZE = 32,
    PACK_SPRITE_MAGIC = 0x00525053u,  // 'S','P','R',0
    PACK_SPRITE_FRAMES_OFFSET = 12,
    PACK_SPRITE_COLOURS_OFFSET = 14,
    PACK_SPRITE_FRAME_RECORD = 8,
};

// The largest package the run-time reader reads: it moves through a package
// with signed 32-bit positions, so every byte must lie below 2 GiB. The
// builder refuses to grow a package past it.
enum : uint32_t { PACK_MAX_PACKAGE_SIZE = 0x80000000u };

// The text after the last '.' that marks a sprite file (compared without
// regard to case).
#define PACK_SPRITE_EXTENSION "spr"

struct PackHeader {
    uint32_t magic;
    uint32_t count;
    uint32_t indexOffset;
    uint32_t dataOffset;
    uint32_t indexCrc;
    uint32_t writeTime;
    uint32_t reserved[2];
};

struct PackIndexEntry {
    uint32_t hash;
    uint32_t offset;
    uint32_t size;
    uint32_t storedAndFlags;
};

struct PackBlockHeader {
    uint32_t blockCount;
    uint32_t tableOffset;
};

struct PackBlockDescriptor {
    uint32_t blockOffset;
    uint32_t blockSize;
    uint32_t storedAndFlags;
};

static_assert(sizeof(PackHeader) == PACK_HEADER_SIZE, "PackHeader is 32 bytes");
static_assert(sizeof(PackIndexEntry) == PACK_INDEX_ENTRY_SIZE, "PackIndexEntry is 16 bytes");
static_assert(sizeof(PackBlockHeader) == PACK_BLOCK_HEADER_SIZE, "PackBlockHeader is 8 bytes");
static_assert(sizeof(PackBlockDescriptor) == PACK_BLOCK_DESCRIPTOR_SIZE,
              "PackBlockDescriptor is 12 bytes");
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the package structures are read and written in the host's byte order");
#endif

inline uint32_t PackStoredSize(uint32_t storedAndFlags) { return storedAndFlags & PACK_SIZE_MASK; }
inline uint32_t PackFlags(uint32_t storedAndFlags) { return storedAndFlags & PACK_FLAGS_MASK; }

// NRV2B at the package level never gets much past 650 to 1 (long runs of one
// byte); a stream that claims more than this is refused before its output is
// allocated, so a corrupt length cannot make a reader allocate far beyond
// what the file could decode to.
enum : uint32_t { PACK_UCL_MAX_EXPANSION = 1024 };

// Whether an entry of size decoded bytes can come from its stored bytes: a
// plain entry stores exactly its size, a compressed or block-stored one at
// most PACK_UCL_MAX_EXPANSION times its stored length. Readers check this
// before they allocate size bytes.
inline bool PackSizeIsPlausible(uint32_t size, uint32_t storedAndFlags) {
    uint64_t stored = PackStoredSize(storedAndFlags);
    if (PackFlags(storedAndFlags) == 0) return size == stored;
    return size <= stored * PACK_UCL_MAX_EXPANSION;
}

// Binary search of a sorted index for hash. True on a hit (*position is the
// entry); false on a miss, with *position where hash would be inserted.
// A null index with count 0 is an empty index.
KEEL_API bool PackFindEntry(const PackIndexEntry* index, uint32_t count, uint32_t hash,
                            uint32_t* position);

// Checks a header read from a file of fileLength bytes as the builder
// accepts it: magic, dataOffset 32 or 0 (a package never closed), count at
// most PACK_MAX_ENTRIES, and the index lying inside the file. False when the
// header is unusable.
KEEL_API bool PackHeaderIsUsable(const PackHeader* header, uint64_t fileLength);

// The number of blocks the writer cuts a sprite file of size bytes into
// (frames + 2), or 0 when content is not a sprite that can be stored per
// frame (bad magic, fewer than two frames, or a layout that does not add up
// to size). When sizes is not null it receives the block lengths (room for
// the returned count).
KEEL_API uint32_t PackSpriteBlocks(const uint8_t* content, uint32_t size, uint32_t* sizes);

}  // namespace keel
