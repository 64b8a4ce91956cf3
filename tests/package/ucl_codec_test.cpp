#include "codec/ucl_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// A kept work area must not change a single output byte, whatever sizes
// come in whatever order, and once it has served the largest call it serves
// every later one without growing (without new memory, so without faults).
TEST(UclCodec, WorkAreaGivesTheSameBytesAndStopsGrowing) {
    ASSERT_TRUE(keel::UclStartUp());
    std::string large;
    for (uint32_t i = 0; large.size() < (2u << 20); ++i) large += "row " + std::to_string(i * 7919 % 1000) + "\t";
    std::vector<std::string> inputs = {"tiny", large};
    for (uint32_t n : {0u, 1u, 100u, 5000u, 70000u, 300000u, 1u << 20})
        inputs.push_back(large.substr(n % 977, n));
    keel::UclWorkArea area;
    EXPECT_EQ(area.Capacity(), 0u);
    size_t grown = 0;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& text : inputs) {
            uint32_t length = static_cast<uint32_t>(text.size());
            const auto* input = reinterpret_cast<const uint8_t*>(text.data());
            std::vector<uint8_t> plain(keel::UclCompressBound(length));
            std::vector<uint8_t> kept(plain.size());
            uint32_t plainLength = 0;
            uint32_t keptLength = 0;
            ASSERT_TRUE(keel::UclCompress(input, length, plain.data(), &plainLength));
            ASSERT_TRUE(keel::UclCompress(input, length, kept.data(), &keptLength, &area));
            ASSERT_EQ(keptLength, plainLength) << text.size();
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + plainLength, kept.begin()))
                << text.size();
            if (round == 0 && &text == &inputs[1]) grown = area.Capacity();
        }
    }
    EXPECT_GT(grown, 0u);
    EXPECT_EQ(area.Capacity(), grown);  // the 2 MiB call needed the most
}

}  // namespace
