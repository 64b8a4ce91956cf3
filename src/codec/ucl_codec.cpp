#include "codec/ucl_codec.h"

#include <ucl/ucl.h>

#include <cstring>

#include "platform/check.h"

namespace keel {

bool UclStartUp() {
    static const bool started = ucl_init() == UCL_E_OK;
    return started;
}

size_t UclCompressBound(uint32_t length) {
    return static_cast<size_t>(length) + length / 8 + 256;
}

bool UclCompress(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outLength) {
    KEEL_CHECK(input != nullptr && output != nullptr && outLength != nullptr, false);
    ucl_uint produced = 0;
    int rc = ucl_nrv2b_99_compress(input, length, output, &produced, nullptr, UCL_COMPRESSION_LEVEL, nullptr,
                                   nullptr);
    if (rc != UCL_E_OK) return false;
    *outLength = static_cast<uint32_t>(produced);
    return true;
}

bool UclDecodeExact(uint8_t* input, uint32_t length, size_t capacity, uint8_t* output,
                    uint32_t expected) {
    KEEL_CHECK(input != nullptr && capacity >= static_cast<size_t>(length) + UCL_INPUT_SLACK,
               false);
    KEEL_CHECK(output != nullptr || expected == 0, false);
    memset(input + length, 0, UCL_INPUT_SLACK);
    ucl_uint produced = expected;
    int rc = ucl_nrv2b_decompress_safe_8(input, length, output, &produced, nullptr);
    return rc == UCL_E_OK && produced == expected;
}

}  // namespace keel
