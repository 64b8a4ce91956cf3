// Compression of archive entries, the writer's side of entry_decoder.h:
// method 1 is a zlib stream as compress2 writes it, method 2 UCL NRV2B at
// level 5 (through the package code's UCL wrapper).
//
// Threads: any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace keel {

// Compresses size bytes of content with method (1 or 2) into *payload.
// False for any other method, when the output would not fit in 32 bits or
// memory runs out, or when the compressor fails.
bool EncodeArchivePayload(uint8_t method, const uint8_t* content, uint32_t size,
                          std::vector<uint8_t>* payload);

}  // namespace keel
