// Reads entries back out of a package file, trusting nothing in the index or
// in block tables: every length is checked against the file and the
// entry, and every UCL stream must decode to exactly its recorded length.
#pragma once

#include <cstdint>
#include <vector>

#include "keel/package/package_format.h"
#include "package/pack_file.h"

namespace keel {

class PackEntryReader {
public:
    // The decoded file as a malloc'ed buffer of entry.size bytes (the caller
    // frees it), with *length the decoded length; null when the entry cannot
    // be read. fileLength is the package's length.
    uint8_t* ReadEntry(PackFile& file, uint64_t fileLength, const PackIndexEntry& entry,
                       uint32_t* length);

    // The entry's stored bytes, unchanged, into buffer (bufferSize bytes);
    // the stored length, or 0 when it does not fit or cannot be read.
    uint32_t ReadStored(PackFile& file, uint64_t fileLength, const PackIndexEntry& entry,
                        void* buffer, uint32_t bufferSize);

private:
    // Decodes one stored piece (plain or UCL) of storedLength bytes at offset
    // into exactly size bytes at out.
    bool DecodePiece(PackFile& file, uint32_t offset, uint32_t storedLength, uint32_t flags,
                     uint8_t* out, uint32_t size);
    bool DecodeBlocks(PackFile& file, const PackIndexEntry& entry, uint8_t* out,
                      uint32_t* length);

    std::vector<uint8_t> work_;  // stored UCL bytes plus the decoder's zero slack
};

}  // namespace keel
