#include "text/lower_case.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

TEST(LowerCaseTest, MapsLettersOfEveryScript) {
    struct Case {
        uint16_t in, out;
    } cases[] = {
        {'A', 'a'},       {'Z', 'z'},       {'a', 'a'},       {'@', '@'},       {'[', '['},
        {0xC0, 0xE0},     {0xDE, 0xFE},     {0xD7, 0xD7},     {0xDF, 0xDF},     {0x0100, 0x0101},
        {0x0101, 0x0101}, {0x0139, 0x013A}, {0x0178, 0x00FF}, {0x017D, 0x017E}, {0x0391, 0x03B1},
        {0x03A2, 0x03A2}, {0x0386, 0x03AC}, {0x038F, 0x03CE}, {0x0401, 0x0451}, {0x0410, 0x0430},
        {0x042F, 0x044F}, {0xFF21, 0xFF41}, {0x4E2D, 0x4E2D}, {0xD800, 0xD800},
        {0x0130, 'i'},     // Turkish capital dotted I: 'i', as the C runtimes give
        {0x0131, 0x0131},  // dotless i is lower case already
        {0x0194, 0x0263},  // Latin capital gamma
        {0x04C0, 0x04CF},  // Cyrillic palochka, past the old table's end
        {0x04C1, 0x04C2},  {0x04FE, 0x04FF},
        {0x1E00, 0x1E01},  {0x1EA0, 0x1EA1},  // Latin Extended Additional (Vietnamese)
        {0x1E9E, 0x00DF},  // capital sharp s
        {0x2126, 0x03C9},  {0x212A, 'k'},     {0x212B, 0x00E5},  // ohm, kelvin and angstrom signs
        {0x10A0, 0x2D00},  {0x2C00, 0x2C30},  {0xA640, 0xA641},  {0xA7C0, 0xA7C1},
        {0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, keel::LowerCaseUnit(c.in)) << std::hex << c.in;
}

// Every unit of the plane against the database itself, where it is
// installed: the mapped units give their mapping, all others themselves.
TEST(LowerCaseTest, AgreesWithTheUnicodeDatabase) {
    FILE* data = std::fopen("/usr/share/unicode/UnicodeData.txt", "r");
    if (data == nullptr) GTEST_SKIP() << "the unicode-data package is not installed";
    std::map<uint32_t, uint32_t> lower;
    char line[512];
    while (std::fgets(line, sizeof line, data) != nullptr) {
        std::string fields[15];
        int field = 0;
        for (const char* p = line; *p != '\0' && *p != '\n' && field < 15; ++p) {
            if (*p == ';') {
                ++field;
            } else {
                fields[field] += *p;
            }
        }
        if (field < 14 || fields[13].empty()) continue;
        uint32_t code = static_cast<uint32_t>(std::strtoul(fields[0].c_str(), nullptr, 16));
        if (code <= 0xFFFF) lower[code] = static_cast<uint32_t>(std::strtoul(fields[13].c_str(), nullptr, 16));
    }
    std::fclose(data);
    ASSERT_GT(lower.size(), 1000u);
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        auto found = lower.find(u);
        uint32_t expected = found != lower.end() ? found->second : u;
        ASSERT_EQ(expected, keel::LowerCaseUnit(static_cast<uint16_t>(u))) << std::hex << u;
    }
}

}  // namespace
