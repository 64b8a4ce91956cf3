// The UCL NRV2B codec as the package code uses it.
//
// Decoding trusts nothing: it always uses the bounds-checking decoder, and
// since that decoder fetches a byte or so past the end of its input before it
// checks the input length, the input must sit in a buffer with at least
// UCL_INPUT_SLACK bytes behind it, which UclDecodeExact zeroes itself. A
// corrupt stream often decodes without complaint to wrong bytes, so a decode
// is good only when it produces exactly the expected length.
//
// Threads: any thread, after UclStartUp has returned true once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keel {

enum : uint32_t { UCL_INPUT_SLACK = 16 };

// The NRV2B level of every compression: the level packages and archives store.
enum : int32_t { UCL_COMPRESSION_LEVEL = 5 };

// Initialises the UCL library once per process; false when it refuses.
bool UclStartUp();

// The output room compression may need for length input bytes.
size_t UclCompressBound(uint32_t length);

// Compresses input at level 5 into output (UclCompressBound bytes of room);
// false on failure, else *outLength holds the compressed length.
bool UclCompress(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outLength);

// Decodes length bytes at input (a buffer of capacity bytes, capacity at
// least length + UCL_INPUT_SLACK) into exactly expected bytes at output.
// False when the stream is bad or decodes to any other length.
bool UclDecodeExact(uint8_t* input, uint32_t length, size_t capacity, uint8_t* output,
                    uint32_t expected);

}  // namespace keel
