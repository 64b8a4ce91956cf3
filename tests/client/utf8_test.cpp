// UTF-8 decoding: accepted sequences, rejected ones, and the output limit.
#include "keel/client/utf8.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/utf8_internal.h"

namespace keel {
namespace {

struct DecodeCase {
    const char* src;
    int32_t destUnits;
    bool ok;
    std::vector<uint16_t> units;  // expected output when ok
};

const DecodeCase kCases[] = {
    {"A", 2, true, {0x0041, 0}},
    {"A", 1, false, {}},                          // no room for the terminator
    {"", 1, true, {0}},
    {"\xC3\xA9", 2, true, {0x00E9, 0}},
    {"\xE2\x82\xAC", 2, true, {0x20AC, 0}},
    {"a\xC3\xA9\xE2\x82\xAC" "b", 5, true, {0x61, 0xE9, 0x20AC, 0x62, 0}},
    {"a\xC3\xA9\xE2\x82\xAC" "b", 4, false, {}},
    {"\xEF\xBF\xBF", 2, true, {0xFFFF, 0}},       // highest three-byte value
    {"\xC2\x80", 2, true, {0x0080, 0}},           // lowest two-byte value
    {"\xDF\xBF", 2, true, {0x07FF, 0}},
    {"\xE0\xA0\x80", 2, true, {0x0800, 0}},       // lowest three-byte value
    {"\xC0\x80", 8, false, {}},                   // overlong forms are malformed: a zero,
    {"ok\xC0\x80 bad", 16, false, {}},            // which would end the text early
    {"\xC1\xBF", 8, false, {}},                   // 0x7F in two bytes
    {"\xE0\x80\x80", 8, false, {}},               // a zero in three bytes
    {"\xE0\x81\x81", 8, false, {}},               // 'A' in three bytes
    {"\xE0\x9F\xBF", 8, false, {}},               // 0x7FF in three bytes
    {"\xED\xA0\x80", 2, true, {0xD800, 0}},       // surrogate code points are decoded
    {"\xF0\x9F\x98\x80", 8, false, {}},           // four-byte sequence
    {"\xF7\xBF\xBF\xBF", 8, false, {}},
    {"\xFF", 8, false, {}},
    {"\x80", 8, false, {}},                       // lone continuation byte
    {"\xBF" "a", 8, false, {}},
    {"\xE2\x82", 8, false, {}},                   // ends inside a sequence
    {"\xC3", 8, false, {}},
    {"\xC3" "A", 8, false, {}},                   // continuation mark missing
    {"\xE2\x82" "A", 8, false, {}},
    {"x", 0, false, {}},
    {"x", -1, false, {}},
};

TEST(Utf8, Decode) {
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
        const DecodeCase& c = kCases[i];
        SCOPED_TRACE(i);
        std::vector<uint16_t> dest(16, 0xBEEF);
        EXPECT_EQ(Utf8ToUtf16(dest.data(), c.destUnits, c.src), c.ok);
        if (c.ok) {
            dest.resize(c.units.size());
            EXPECT_EQ(dest, c.units);
        }
    }
}

// Nothing is written past destUnits, whatever the input.
TEST(Utf8, NeverWritesPastLimit) {
    const char* src = "ab\xC3\xA9\xE2\x82\xAC" "cd";
    for (int32_t limit = 0; limit <= 7; ++limit) {
        SCOPED_TRACE(limit);
        std::vector<uint16_t> dest(8, 0xBEEF);
        EXPECT_EQ(Utf8ToUtf16(dest.data(), limit, src), limit == 7);
        for (size_t k = size_t(limit); k < dest.size(); ++k) EXPECT_EQ(dest[k], 0xBEEF);
    }
}

TEST(Utf8, LeadBits) {
    struct { uint8_t byte; int32_t n; uint16_t payload; } cases[] = {
        {0x00, 0, 0x00}, {0x41, 0, 0x41}, {0x7F, 0, 0x7F}, {0x80, 1, 0x00},
        {0xBF, 1, 0x3F}, {0xC3, 2, 0x03}, {0xE2, 3, 0x02}, {0xF0, 4, 0x00},
        {0xFE, 7, 0x00}, {0xFF, 8, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        uint16_t payload = 0xBEEF;
        EXPECT_EQ(LeadBits(&payload, c.byte), c.n);
        EXPECT_EQ(payload, c.payload);
    }
}

TEST(Utf8, NullArguments) {
    uint16_t dest[4];
    EXPECT_FALSE(Utf8ToUtf16(nullptr, 4, "a"));
    EXPECT_FALSE(Utf8ToUtf16(dest, 4, nullptr));
}

}  // namespace
}  // namespace keel
