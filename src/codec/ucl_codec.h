// The UCL NRV2B codec as the package code uses it.
//
// Decoding trusts nothing: it always uses the bounds-checking decoder, and
// since that decoder fetches a byte or so past the end of its input before it
// checks the input length, the input must sit in a buffer with at least
// UCL_INPUT_SLACK bytes behind it, which UclDecodeExact zeroes itself. A
// corrupt stream often decodes without complaint to wrong bytes, so a decode
// is good only when it produces exactly the expected length.
//
// Compression: UCL's compressor allocates about 1 MiB of work memory in every
// call and frees it before returning, and the C runtime gives large blocks
// back to the system at once, so each call would fault that memory in anew.
// A UclWorkArea handed to UclCompress keeps one block for those allocations
// instead: it grows to what the largest call asked for and is reused by every
// later call. The output does not depend on where the work memory lives.
//
// Threads: any thread, after UclStartUp has returned true once. A
// UclWorkArea serves one call at a time (one per thread).
#pragma once

#include <cstddef>
#include <cstdint>

namespace keel {

enum : uint32_t { UCL_INPUT_SLACK = 16 };

// The NRV2B level of every compression: the level packages and archives store.
enum : int32_t { UCL_COMPRESSION_LEVEL = 5 };

// Work memory kept from one compression to the next; see above.
class UclWorkArea {
public:
    UclWorkArea() = default;
    ~UclWorkArea();
    UclWorkArea(const UclWorkArea&) = delete;
    UclWorkArea& operator=(const UclWorkArea&) = delete;

    // Bytes held for the next call (0 before the first).
    size_t Capacity() const { return capacity_; }

private:
    friend class UclAreaScope;

    uint8_t* base_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;    // handed out during the running call
    size_t wanted_ = 0;  // asked for during the running call
};

// Initialises the UCL library once per process and routes its work memory
// through UclWorkArea; false when the library refuses.
bool UclStartUp();

// The output room compression may need for length input bytes.
size_t UclCompressBound(uint32_t length);

// Compresses input at level 5 into output (UclCompressBound bytes of room),
// with its work memory in area when that is not null; false on failure,
// else *outLength holds the compressed length.
bool UclCompress(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outLength,
                 UclWorkArea* area = nullptr);

// Decodes length bytes at input (a buffer of capacity bytes, capacity at
// least length + UCL_INPUT_SLACK) into exactly expected bytes at output.
// False when the stream is bad or decodes to any other length.
bool UclDecodeExact(uint8_t* input, uint32_t length, size_t capacity, uint8_t* output,
                    uint32_t expected);

}  // namespace keel
