/*
 * Maps a method number to a decoding function and supplies the size tests that go with it. Both
 * decoders share one signature and succeed only if the library reports no error and the length
 * matches. The state shared between calls is the content limit, which is atomic, and the outcome
 * of UCL's start-up.
 */
#include "archive/entry_decoder.h"

#include "keel/archive/archive_format.h"

#include <ucl/ucl.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace keel {

namespace {

std::atomic<uint32_t> g_contentLimit{0};

// A copy of the input with zeroed slack behind it; empty on allocation failure.
class SlackCopy {
public:
    SlackCopy(const uint8_t* input, uint32_t length)
        : bytes_(static_cast<uint8_t*>(malloc(static_cast<size_t>(length) + ARCHIVE_DECODE_SLACK))) {
        if (bytes_ == nullptr) return;
        if (length != 0) memcpy(bytes_, input, length);
        memset(bytes_ + length, 0, ARCHIVE_DECODE_SLACK);
    }
    ~SlackCopy() { free(bytes_); }
    SlackCopy(const SlackCopy&) = delete;
    SlackCopy& operator=(const SlackCopy&) = delete;

    const uint8_t* data() const { return bytes_; }

private:
    uint8_t* bytes_;
};

bool DecodeZlib(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t expected) {
    // Goes in as the room at output and comes back as the bytes written, so a longer stream fails
    // instead of overrunning.
    uLongf produced = expected;
    int rc = uncompress(output, &produced, input, length);
    return rc == Z_OK && produced == expected;
}

bool UclReady() {
    // A static local is initialised once even when threads meet here, and a failed start-up is
    // remembered, not retried.
    static const bool ready = ucl_init() == UCL_E_OK;
    return ready;
}

bool DecodeUcl(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t expected) {
    if (!UclReady()) return false;
    SlackCopy copy(input, length);
    if (copy.data() == nullptr) return false;
    ucl_uint produced = expected;
    int rc = ucl_nrv2b_decompress_safe_8(copy.data(), length, output, &produced, nullptr);
    return rc == UCL_E_OK && produced == expected;
}

}  // namespace

ArchiveDecoder FindArchiveDecoder(uint8_t method) {
    switch (method) {
    case 1: return DecodeZlib;
    case 2: return DecodeUcl;
    default: return nullptr;
    }
}

bool ArchiveContentIsPlausible(uint8_t method, uint32_t length, uint32_t expected) {
    // Ten zlib bytes may claim at most 10320. The product is taken in 64 bits, since 5000000 *
    // 1032 already exceeds 32.
    uint64_t ratio = method == ARCHIVE_METHOD_ZLIB ? 1032 : method == ARCHIVE_METHOD_UCL ? 1024 : 1;
    return static_cast<uint64_t>(expected) <= static_cast<uint64_t>(length) * ratio;
}

uint32_t ArchiveContentLimit() {
    uint32_t limit = g_contentLimit.load();
    return limit != 0 ? limit : 0xFFFFFFFFu;
}

void SetArchiveContentLimitForTest(uint32_t limit) { g_contentLimit.store(limit); }

}  // namespace keel
