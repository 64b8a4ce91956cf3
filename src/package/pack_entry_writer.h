// The stored form of one file in a package: plain, one UCL stream, 2 MiB
// blocks, or one block per sprite frame (see keel/package/package_format.h).
//
// The work is split in two so that files can be compressed on several
// threads while the package is written on one: PackEntryEncoder works out
// the stored form of a file apart from any package (any thread, one encoder
// per thread), and PackEntryWriter writes it into the package, checking its
// size against the room left and printing every message in the order a
// single pass over the blocks would.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "codec/ucl_codec.h"
#include "keel/package/package_format.h"
#include "package/pack_file.h"

namespace keel {

// Bytes that a resize leaves as they are instead of zeroing them: the
// buffers are written over at once, and zeroing them costs as much as a
// good part of the rest of the work on small files.
template <typename T>
struct PackNoInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = PackNoInitAllocator<U>;
    };
    PackNoInitAllocator() = default;
    template <typename U>
    PackNoInitAllocator(const PackNoInitAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
typedef std::vector<uint8_t, PackNoInitAllocator<uint8_t>> PackBytes;

// The stored form of one file: its blocks in order, the compressed ones
// back to back in packed. An entry of one block is stored as that block
// alone; one of several is a block-stored entry.
struct PackEncodedEntry {
    struct Block {
        uint32_t size;      // length before compression
        uint32_t stored;    // stored length
        uint32_t flags;     // 0 (plain: the bytes are in the content) or PACK_FLAG_UCL
        uint32_t at;        // where the stored bytes start: in packed, or in the content
        uint32_t tooLarge;  // a compressed length above 4 MiB that was not kept, else 0
    };
    std::vector<Block> blocks;
    PackBytes packed;
    bool asBlocks = false;
};

class PackEntryEncoder {
public:
    // Works out the stored form of content (size > 0) into out. asSprite asks
    // for per-frame blocks when the content is a well-formed sprite; files
    // above PACK_BLOCK_SIZE get 2 MiB blocks, others one block.
    void Encode(const uint8_t* content, uint32_t size, bool asSprite, PackEncodedEntry* out);

private:
    void EncodeBlock(const uint8_t* input, uint32_t at, uint32_t length, PackEncodedEntry* out);

    UclWorkArea area_;
    std::vector<uint32_t> sizes_;
};

class PackEntryWriter {
public:
    // messages: a PackMessageOutput for the size and write failures.
    explicit PackEntryWriter(int32_t messages) : messages_(messages) {}

    void SetMessages(int32_t messages) { messages_ = messages; }

    // Writes the encoded form of content at offset in file. maxStored bounds
    // the stored length (the room left before the package's 4 GiB limit). On
    // success *storedAndFlags is the index field; false (with a message)
    // when a write fails or the stored form would not fit.
    bool Write(PackFile& file, uint32_t offset, const uint8_t* content,
               const PackEncodedEntry& entry, uint32_t maxStored, uint32_t* storedAndFlags);

private:
    const uint8_t* StoredBytes(const uint8_t* content, const PackEncodedEntry& entry,
                               const PackEncodedEntry::Block& block) const;
    void ReportTooLarge(const PackEncodedEntry::Block& block) const;
    bool WriteBlocks(PackFile& file, uint32_t offset, const uint8_t* content,
                     const PackEncodedEntry& entry, uint32_t maxStored, uint32_t* storedAndFlags);

    int32_t messages_;
    std::vector<PackBlockDescriptor> table_;
};

}  // namespace keel
