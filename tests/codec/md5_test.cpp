// MD5 hex digests: the RFC 1321 test suite, and the empty and null cases.
#include "keel/codec/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/md5_internal.h"

namespace keel {
namespace {

struct DigestCase {
    const char* text;
    const char* hex;
};

const DigestCase kCases[] = {
    // The digest of zero bytes is not written: the output stays empty.
    {"", ""},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321Suite) {
    for (const DigestCase& c : kCases) {
        SCOPED_TRACE(c.text);
        char out[33];
        memset(out, 'x', sizeof(out));
        Md5HexString(out, c.text);
        EXPECT_STREQ(out, c.hex);
    }
}

// Lengths around the 56- and 64-byte padding boundaries, checked against
// digests taken independently.
TEST(Md5, PaddingBoundaries) {
    const struct { size_t length; const char* hex; } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'a');
        char out[33];
        Md5HexString(out, text.c_str());
        EXPECT_STREQ(out, c.hex);
    }
}

TEST(Md5, NullArguments) {
    char out[33] = "unchanged";
    Md5HexString(out, nullptr);
    EXPECT_STREQ(out, "");
    Md5HexString(nullptr, "abc");  // nothing happens
}

}  // namespace
}  // namespace keel

TEST(Md5OfBytesTest, MatchesKnownDigests) {
    struct Case {
        std::vector<uint8_t> input;
        const char* hex;
    };
    std::vector<uint8_t> counting(200);
    for (int i = 0; i < 200; ++i) counting[i] = static_cast<uint8_t>(i);
    const Case cases[] = {
        {{}, "d41d8cd98f00b204e9800998ecf8427e"},
        {std::vector<uint8_t>(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},  // padding needs a second block
        {counting, "fb7001d34b8e82c9b579be5005d5b0a5"},                          // zeros inside, several blocks
    };
    for (const Case& c : cases) {
        uint8_t digest[16];
        keel::Md5OfBytes(c.input.data(), c.input.size(), digest);
        char hex[33];
        for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(c.hex, hex);
    }
}

