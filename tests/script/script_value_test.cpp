/*
 * Checks the byte format in which WriteScriptValue and ReadScriptValue carry Lua values. A value
 * is one tag byte followed by its content, and a table adds a four-byte body length before its
 * keys and values. Tests evaluate an expression onto the Lua stack with Push, turn it into bytes
 * with Pack and read bytes back with Unpack, or feed Unpack hand-made bytes that must be refused.
 * Limits are tried on both sides: the last size or depth that works and the first that does not.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "keel/script/script_value.h"
#include "script_fixture.h"

namespace {

using keel_test::ScriptFixture;
using Bytes = std::vector<uint8_t>;

// Helpers that work on the top of the fixture's Lua stack. Pack leaves the value in place, Unpack
// adds one value on success, and DeepEqualOnTop consumes two, so the tests clear what remains with
// lua_pop or lua_settop.
class ScriptValue : public ScriptFixture {
protected:
    // Packs the value on top; empty when the write fails.
    Bytes Pack(uint32_t capacity = 4096) {
        Bytes out(capacity);
        int top = lua_gettop(L);
        uint8_t* end = keel::WriteScriptValue(L, -1, out.data(), capacity);
        if (end == nullptr) {
            lua_settop(L, top);
            return Bytes();
        }
        EXPECT_EQ(lua_gettop(L), top);
        // The writer returns the position after its last byte, so the distance from the start is
        // the packed size.
        out.resize(static_cast<size_t>(end - out.data()));
        return out;
    }

    // Evaluates an expression onto the stack.
    void Push(const std::string& expression) {
        std::string chunk = "return " + expression;
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    }

    // Reads bytes on an exact-size heap copy, so any over-read shows.
    bool Unpack(const Bytes& bytes, size_t* consumed = nullptr) {
        std::vector<uint8_t> copy(bytes);
        int top = lua_gettop(L);
        const uint8_t* end = keel::ReadScriptValue(L, copy.data(), static_cast<uint32_t>(copy.size()));
        if (end == nullptr) {
            // A refused value leaves nothing for the caller to pop: the stack goes back to its
            // height before the read.
            lua_settop(L, top);
            return false;
        }
        EXPECT_EQ(lua_gettop(L), top + 1);
        if (consumed != nullptr) *consumed = static_cast<size_t>(end - copy.data());
        return true;
    }

    // Whether the two values on top are equal by content; pops them.
    bool DeepEqualOnTop() {
        // Two passes are needed. The first compares every key of a with b, the second finds keys
        // that only b has: {1} against {1, 2} passes the first and fails the second.
        RunGlobal(
            "function DeepEqual(a, b)\n"
            "  if type(a) ~= 'table' or type(b) ~= 'table' then return a == b end\n"
            "  for k, v in pairs(a) do if not DeepEqual(v, b[k]) then return false end end\n"
            "  for k in pairs(b) do if a[k] == nil then return false end end\n"
            "  return true\n"
            "end");
        lua_getfield(L, LUA_GLOBALSINDEX, "DeepEqual");
        // Moves the function below the two values, because lua_pcall expects it before its
        // arguments.
        lua_insert(L, -3);
        EXPECT_EQ(lua_pcall(L, 2, 1, 0), 0);
        bool equal = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return equal;
    }
};

TEST_F(ScriptValue, WorkedExamples) {
    Push("{x = 1}");
    // The body length 0x0C is 12: three bytes for the key (tag, 'x', zero) and nine for the number
    // (tag and an eight-byte double). The double 1.0 ends in F0 3F because its low byte comes
    // first.
    EXPECT_EQ(Pack(), (Bytes{0x04, 0x0C, 0, 0, 0, 0x02, 'x', 0, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    Push("true");
    EXPECT_EQ(Pack(), (Bytes{0x01, 0x01}));
    Push("nil");
    EXPECT_EQ(Pack(), (Bytes{0x03}));
    Push("{}");
    EXPECT_EQ(Pack(), (Bytes{0x04, 0, 0, 0, 0}));
    Push("'a\\0b'");  // cut at the zero byte
    EXPECT_EQ(Pack(), (Bytes{0x02, 'a', 0}));
    lua_settop(L, 0);
}

TEST_F(ScriptValue, CapacityMustHoldEveryByte) {
    Push("{1, 'two', {three = true}, n = -0.5}");
    // The size is 72 bytes: 5 for the outer tag and length, then 18, 14, 23 and 12 for the four
    // pairs. A capacity of 72 must do and 71 must fail.
    size_t exact = Pack().size();
    EXPECT_EQ(Pack(static_cast<uint32_t>(exact)).size(), exact);
    StartLog();
    EXPECT_TRUE(Pack(static_cast<uint32_t>(exact - 1)).empty());
    lua_pop(L, 1);
    // A three-character string needs 5 bytes; with 4 only the tag is written.
    Push("'abc'");
    // Filled with 9 so that untouched bytes can be told from written ones; out[1] shows that no
    // part of the text was copied.
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(keel::WriteScriptValue(L, -1, out, 4), nullptr);
    EXPECT_EQ(out[0], keel::VALUE_STRING);
    EXPECT_EQ(out[1], 9);
    EXPECT_NE(StopLog().find("ASSERT"), std::string::npos);
    lua_settop(L, 0);
}

TEST_F(ScriptValue, NestingLimit) {
    // The top-level table and 13 below it; the number has depth 15.
    std::string fits = "1";
    for (int i = 0; i < 14; ++i) fits = "{" + fits + "}";
    Push(fits);
    EXPECT_FALSE(Pack().empty());
    lua_pop(L, 1);
    // The fifteenth table puts the number at depth 16, one more than is allowed.
    Push("{" + fits + "}");
    StartLog();
    EXPECT_TRUE(Pack().empty());
    EXPECT_NE(StopLog().find("nested 16 levels"), std::string::npos);
    lua_pop(L, 1);
    // The depth counter is back at zero after the failure.
    Push(fits);
    EXPECT_FALSE(Pack().empty());
    lua_settop(L, 0);
}

TEST_F(ScriptValue, UnpackableTypesFailTheWholeWrite) {
    StartLog();
    // The function or coroutine stands as a list element, as a nested value and as a key. In the
    // first case 1 and 2 could be packed, yet the whole write must fail.
    for (const char* expression : {"{1, 2, print}", "{a = {b = coroutine.create(function() end)}}", "{[print] = 1}"}) {
        Push(expression);
        EXPECT_TRUE(Pack().empty()) << expression;
        lua_pop(L, 1);
    }
    // No script expression gives a light userdata, so it is pushed from here.
    lua_pushlightuserdata(L, this);
    EXPECT_TRUE(Pack().empty());
    std::string log = StopLog();
    // In Lua's type numbers 6 is a function and 2 a light userdata.
    EXPECT_NE(log.find("type 6 cannot be packed"), std::string::npos) << log;
    EXPECT_NE(log.find("type 2 cannot be packed"), std::string::npos) << log;
    lua_settop(L, 0);
}

TEST_F(ScriptValue, RoundTripKeepsContentAndKeyTypes) {
    // The keys 1 and '1' must stay apart: a conversion between number and string would merge them,
    // and the comparison would find one missing.
    Push("{[1] = 'number key', ['1'] = 'string key', [true] = false, deep = {{{'x'}}}, big = 2^53,"
         " neg = -1e-300, [2.5] = {}, list = {1, 2, 3}}");
    Bytes bytes = Pack();
    ASSERT_FALSE(bytes.empty());
    // A second host has a Lua state of its own, so the value can reach it only through the bytes.
    keel::ScriptHost* other = keel::CreateScriptHost();
    ASSERT_NE(other, nullptr);
    lua_State* L2 = other->GetLuaState();
    ASSERT_EQ(keel::ReadScriptValue(L2, bytes.data(), static_cast<uint32_t>(bytes.size())),
              bytes.data() + bytes.size());
    // Bring the copy back through bytes into this state and compare.
    Bytes again(bytes.size());
    // Just the size is compared, because the order in which a table's pairs are written may differ
    // between the states.
    ASSERT_EQ(keel::WriteScriptValue(L2, -1, again.data(), static_cast<uint32_t>(again.size())),
              again.data() + again.size());
    StartLog();
    other->Release();
    StopLog();
    // The original still lies on the stack from Push; the copy lands above it, which gives
    // DeepEqualOnTop its two values.
    ASSERT_TRUE(Unpack(again));
    EXPECT_TRUE(DeepEqualOnTop());
    lua_settop(L, 0);
}

TEST_F(ScriptValue, MalformedInputIsRefused) {
    std::string deep;
    for (int i = 0; i < 16; ++i) deep = "{" + deep + "}";
    // Cutting the outer braces off 16 leaves 15 tables. The innermost is empty, so nothing lies at
    // depth 16.
    Push(deep.substr(1, deep.size() - 2));  // 15 levels: the deepest the writer makes
    Bytes nested15 = Pack();
    lua_pop(L, 1);
    ASSERT_FALSE(nested15.empty());
    ASSERT_TRUE(Unpack(nested15));
    lua_pop(L, 1);
    // The same with one more level wrapped around it.
    Bytes nested16 = {0x04, 0, 0, 0, 0};
    // The body is the two-byte key plus the inner value. The inner value takes 201 bytes, 14 for
    // each of 14 outer levels and 5 for the empty table, so the length is 203 and fits in this one
    // byte.
    nested16[1] = static_cast<uint8_t>(nested15.size() + 2);
    nested16.push_back(0x01);
    nested16.push_back(0x01);  // key true
    nested16.insert(nested16.end(), nested15.begin(), nested15.end());

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each entry breaks one rule. The cut number has seven of its eight bytes, and the long body
    // claims nine bytes where two follow. The pair running past the body has all its bytes in the
    // input, but the length 2 covers only the key, so the value must not be read. Lua raises an
    // error when nil or NaN is stored as a key, so the reader has to refuse both first.
    const Case cases[] = {
        {"empty input", {}},
        {"unknown tag", {0x07}},
        {"number cut short", {0x00, 0, 0, 0, 0, 0, 0, 0xF0}},
        {"boolean without its byte", {0x01}},
        {"string without zero byte", {0x02, 'a', 'b'}},
        {"table length cut short", {0x04, 0x01, 0x00}},
        {"body longer than the input", {0x04, 0x09, 0, 0, 0, 0x03, 0x03}},
        {"key without value", {0x04, 0x01, 0, 0, 0, 0x03}},
        {"pair running past the body", {0x04, 0x02, 0, 0, 0, 0x01, 0x01, 0x01, 0x01}},
        {"nil key", {0x04, 0x03, 0, 0, 0, 0x03, 0x01, 0x01}},
        {"NaN key", {0x04, 0x0B, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F, 0x01, 0x01}},
        {"nested deeper than the writer goes", nested16},
    };
    StartLog();
    int top = lua_gettop(L);
    for (const Case& c : cases) {
        EXPECT_FALSE(Unpack(c.bytes)) << c.what;
        EXPECT_EQ(lua_gettop(L), top) << c.what;
    }
    std::string log = StopLog();
    EXPECT_NE(log.find("unknown tag 7"), std::string::npos) << log;
}

TEST_F(ScriptValue, ReaderConsumesOneValueAndAcceptsAnyTrueByte) {
    // The writer stores true as 1, but 0x7F must read as true as well. Two bytes belong to this
    // value; the two nil tags after it are left for the caller, so consumed is 2.
    Bytes bytes = {0x01, 0x7F, 0x03, 0x03};
    size_t consumed = 0;
    ASSERT_TRUE(Unpack(bytes, &consumed));
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
}

}  // namespace
