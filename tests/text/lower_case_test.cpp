#include "text/lower_case.h"

#include <gtest/gtest.h>

namespace {

TEST(LowerCaseTest, MapsLettersOfTheCommonScripts) {
    struct Case {
        uint16_t in, out;
    } cases[] = {
        {'A', 'a'},       {'Z', 'z'},       {'a', 'a'},       {'@', '@'},       {'[', '['},
        {0xC0, 0xE0},     {0xDE, 0xFE},     {0xD7, 0xD7},     {0xDF, 0xDF},     {0x0100, 0x0101},
        {0x0101, 0x0101}, {0x0139, 0x013A}, {0x0178, 0x00FF}, {0x017D, 0x017E}, {0x0391, 0x03B1},
        {0x03A2, 0x03A2}, {0x0386, 0x03AC}, {0x038F, 0x03CE}, {0x0401, 0x0451}, {0x0410, 0x0430},
        {0x042F, 0x044F}, {0xFF21, 0xFF41}, {0x4E2D, 0x4E2D}, {0xD800, 0xD800},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, keel::LowerCaseUnit(c.in)) << std::hex << c.in;
}

}  // namespace
