#include "codec/ucl_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Compress(const std::string& text) {
    std::vector<uint8_t> out(keel::UclCompressBound(static_cast<uint32_t>(text.size())));
    uint32_t n = 0;
    EXPECT_TRUE(keel::UclCompress(reinterpret_cast<const uint8_t*>(text.data()),
                                  static_cast<uint32_t>(text.size()), out.data(), &n));
    out.resize(n);
    return out;
}

TEST(UclCodec, DecodeIsGoodOnlyAtTheExactLength) {
    ASSERT_TRUE(keel::UclStartUp());
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "abc" + std::to_string(i % 13);
    std::vector<uint8_t> packed = Compress(text);
    ASSERT_LT(packed.size(), text.size());
    uint32_t n = static_cast<uint32_t>(packed.size());
    std::vector<uint8_t> input(packed);
    input.resize(n + keel::UCL_INPUT_SLACK, 0xEE);  // the slack is zeroed by the decoder call
    std::vector<uint8_t> out(text.size() + 10);
    uint32_t size = static_cast<uint32_t>(text.size());
    EXPECT_TRUE(keel::UclDecodeExact(input.data(), n, input.size(), out.data(), size));
    EXPECT_EQ(std::string(out.begin(), out.begin() + size), text);
    EXPECT_FALSE(keel::UclDecodeExact(input.data(), n, input.size(), out.data(), size - 1));
    EXPECT_FALSE(keel::UclDecodeExact(input.data(), n, input.size(), out.data(), size + 1));
    EXPECT_FALSE(keel::UclDecodeExact(input.data(), n / 2, input.size(), out.data(), size));
    // Without room for the slack the decode is refused before it starts.
    EXPECT_FALSE(keel::UclDecodeExact(input.data(), n, n + 4, out.data(), size));
}

}  // namespace
