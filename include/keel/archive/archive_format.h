// keel archive file format (files beginning with "ZVPK").
//
// An archive is read through a read-only mapping of the whole file: a
// 168-byte header at offset 0, then a data region, a block table and an index
// table wherever the header puts them (each at or after offset 168). Entries
// are found by path hashes alone (names are not stored): the index, sorted by
// key, holds for each entry its primary hash and a 24-bit second hash; record
// i of the block table locates the stored bytes of index entry i. A stored
// entry is a 32-byte block header followed by its payload, plain or
// compressed, with a CRC-32 (zlib's, initial value 0) of the payload.
//
// All integers are little-endian; 64-bit fields are stored whole, but readers
// map only files below 4 GiB and use the low 32 bits.
// Threads and ownership: plain data, no rules of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keel {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the archive records are read in place and need a little-endian host"
#endif

enum : uint32_t {
    ARCHIVE_HEADER_SIZE = 168,
    ARCHIVE_INDEX_ENTRY_SIZE = 8,
    ARCHIVE_BLOCK_RECORD_SIZE = 16,
    ARCHIVE_BLOCK_HEADER_SIZE = 32,
};

// Compression methods of a stored entry.
enum : uint8_t {
    ARCHIVE_METHOD_PLAIN = 0,  // the payload is the content
    ARCHIVE_METHOD_ZLIB = 1,   // a zlib stream (as compress2 writes it)
    ARCHIVE_METHOD_UCL = 2,    // UCL NRV2B (8-bit variant)
};

struct ArchiveHeader {
    uint8_t magic[4];        // "ZVPK"
    uint8_t unused4[80];
    uint32_t tableCrc;       // CRC-32 of the block table continued over the index table
    uint8_t unused88[8];
    uint64_t fileSize;       // length of the whole archive file
    uint8_t unused104[8];
    uint8_t hashKind;        // HashPath kind (1..4) of the index keys
    uint8_t unused113[7];
    uint64_t dataOffset;     // start of the data region, >= 168
    uint64_t dataSize;       // length of the data region, not 0
    uint64_t blockTableOffset;
    uint64_t blockTableSize;  // not 0, a multiple of 16
    uint64_t indexOffset;
    uint64_t indexSize;       // not 0, a multiple of 8
};

struct ArchiveIndexEntry {
    uint32_t key;        // HashPath of the path under the header's hashKind
    uint8_t checkKind;   // a second HashPath kind
    uint8_t check[3];    // low 24 bits of the path's hash under checkKind, little-endian
};

struct ArchiveBlockRecord {
    uint64_t storedSize;  // bytes of the stored entry, block header included; 0: absent
    uint64_t offset;      // position of the stored entry, relative to dataOffset
};

struct ArchiveBlockHeader {
    uint64_t contentSize;  // length of the content; the high half must be 0
    uint64_t payloadSize;  // length of the payload handed to the decompressor
    uint8_t method;        // ARCHIVE_METHOD_*
    uint8_t unused17[3];
    uint32_t payloadCrc;   // CRC-32 of the storedSize - 32 bytes behind the header
    uint8_t unused24[8];
};

static_assert(sizeof(ArchiveHeader) == ARCHIVE_HEADER_SIZE, "header layout");
static_assert(offsetof(ArchiveHeader, tableCrc) == 84, "header layout");
static_assert(offsetof(ArchiveHeader, fileSize) == 96, "header layout");
static_assert(offsetof(ArchiveHeader, hashKind) == 112, "header layout");
static_assert(offsetof(ArchiveHeader, dataOffset) == 120, "header layout");
static_assert(offsetof(ArchiveHeader, indexSize) == 160, "header layout");
static_assert(sizeof(ArchiveIndexEntry) == ARCHIVE_INDEX_ENTRY_SIZE, "index layout");
static_assert(sizeof(ArchiveBlockRecord) == ARCHIVE_BLOCK_RECORD_SIZE, "block record layout");
static_assert(sizeof(ArchiveBlockHeader) == ARCHIVE_BLOCK_HEADER_SIZE, "block header layout");
static_assert(offsetof(ArchiveBlockHeader, payloadCrc) == 20, "block header layout");

// The 24-bit check value of an index entry.
inline uint32_t ArchiveCheckValue(const ArchiveIndexEntry& entry) {
    return static_cast<uint32_t>(entry.check[0]) | static_cast<uint32_t>(entry.check[1]) << 8 |
           static_cast<uint32_t>(entry.check[2]) << 16;
}

}  // namespace keel
