// Writes the stored form of one file into a package: plain, one UCL stream,
// 2 MiB blocks, or one block per sprite frame (see keel/package/package_format.h).
#pragma once

#include <cstdint>
#include <vector>

#include "keel/package/package_format.h"
#include "package/pack_file.h"

namespace keel {

class PackEntryWriter {
public:
    // messages: a PackMessageOutput for the size and write failures.
    explicit PackEntryWriter(int32_t messages) : messages_(messages) {}

    void SetMessages(int32_t messages) { messages_ = messages; }

    // Writes content (size > 0) at offset in file. asSprite asks for per-frame
    // blocks when the content is a well-formed sprite. maxStored bounds the
    // stored length (the room left before the package's 4 GiB limit). On
    // success *storedAndFlags is the index field; false (with a message)
    // when a write fails or the stored form would not fit.
    bool Write(PackFile& file, uint32_t offset, const uint8_t* content, uint32_t size,
               bool asSprite, uint32_t maxStored, uint32_t* storedAndFlags);

private:
    // The stored form of one block: compressed into work_ when that is
    // strictly smaller and at most 4 MiB, else the input itself.
    void EncodeBlock(const uint8_t* input, uint32_t length, const uint8_t** stored,
                     uint32_t* storedLength, uint32_t* flags);
    bool WriteBlocks(PackFile& file, uint32_t offset, const uint8_t* content,
                     const std::vector<uint32_t>& sizes, uint32_t maxStored,
                     uint32_t* storedAndFlags);

    int32_t messages_;
    std::vector<uint8_t> work_;
};

}  // namespace keel
