// Decompressors of archive entries, chosen by the entry's method number.
//
// Every decode trusts nothing. UCL's bounds-checking decoder fetches a byte
// or so past the end of its input before it tests the input length, so a UCL
// decode runs from a private copy of the payload with ARCHIVE_DECODE_SLACK
// zero bytes behind it, never straight from the mapping; zlib's inflate
// reads no byte past the input it is given and decodes from the mapping
// itself. A corrupt stream
// often decodes without complaint to wrong bytes, so a decode is good only
// when it produces exactly the expected length.
//
// Threads: any thread.
#pragma once

#include <cstdint>

namespace keel {

enum : uint32_t { ARCHIVE_DECODE_SLACK = 16 };

// Decodes length bytes of input into exactly expected bytes at output.
using ArchiveDecoder = bool (*)(const uint8_t* input, uint32_t length, uint8_t* output,
                                uint32_t expected);

// The decoder of a compression method; null for plain (0) and unknown methods.
ArchiveDecoder FindArchiveDecoder(uint8_t method);

// Whether length bytes of a method's stream can decode to expected bytes at
// all: deflate never gets past 1032 to 1 and NRV2B (as packages and archives
// store it) past 1024 to 1, so a larger claim is refused before its memory
// is allocated.
bool ArchiveContentIsPlausible(uint8_t method, uint32_t length, uint32_t expected);

// The largest content a compressed entry may claim (the memory a single
// decode may take); by default every 32-bit size. Tests and fuzzing lower it
// so that a forged size cannot ask for gigabytes; 0 restores the default.
uint32_t ArchiveContentLimit();
void SetArchiveContentLimitForTest(uint32_t limit);

}  // namespace keel
