// Unpacking bytes into one Lua value. The bytes come from outside, so every
// length is checked before it is used, nesting is limited to what the writer
// produces, and keys Lua cannot store are refused before they reach a table:
// no input makes the interpreter raise an error.
#include <cstring>

#include <lua.hpp>

#include "keel/script/script_value.h"
#include "platform/check.h"

namespace keel {

namespace {

// The writer packs no value at depth 16 or more; neither is one read.
const int32_t kMaxReadDepth = 16;

double ReadNumber(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    double number = 0;
    memcpy(&number, &bits, sizeof number);
    return number;
}

uint32_t ReadLength(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

const uint8_t* ReadValue(lua_State* L, const uint8_t* src, uint32_t length, int32_t depth);

// A key lua_rawset would refuse with an error.
bool StorableKey(lua_State* L, int index) {
    if (lua_isnil(L, index)) return false;
    if (lua_type(L, index) != LUA_TNUMBER) return true;
    lua_Number n = lua_tonumber(L, index);
    return n == n;
}

const uint8_t* ReadTableBody(lua_State* L, const uint8_t* body, uint32_t length, int32_t depth) {
    lua_newtable(L);
    const uint8_t* end = body + length;
    const uint8_t* p = body;
    while (p < end) {
        p = ReadValue(L, p, static_cast<uint32_t>(end - p), depth + 1);
        KEEL_CHECK(p != nullptr, nullptr);
        KEEL_CHECK(p < end, nullptr);
        p = ReadValue(L, p, static_cast<uint32_t>(end - p), depth + 1);
        KEEL_CHECK(p != nullptr, nullptr);
        KEEL_CHECK(StorableKey(L, -2), nullptr);
        lua_rawset(L, -3);
    }
    return end;
}

const uint8_t* ReadValue(lua_State* L, const uint8_t* src, uint32_t length, int32_t depth) {
    KEEL_CHECK(length >= 1, nullptr);
    KEEL_CHECK(depth < kMaxReadDepth, nullptr);
    KEEL_CHECK(lua_checkstack(L, 3), nullptr);
    const uint8_t* p = src + 1;
    uint32_t rest = length - 1;
    switch (src[0]) {
    case VALUE_NUMBER:
        KEEL_CHECK(rest >= 8, nullptr);
        lua_pushnumber(L, ReadNumber(p));
        return p + 8;
    case VALUE_BOOLEAN:
        KEEL_CHECK(rest >= 1, nullptr);
        lua_pushboolean(L, p[0] != 0);
        return p + 1;
    case VALUE_STRING: {
        const uint8_t* zero = static_cast<const uint8_t*>(memchr(p, 0, rest));
        KEEL_CHECK(zero != nullptr, nullptr);
        lua_pushlstring(L, reinterpret_cast<const char*>(p), static_cast<size_t>(zero - p));
        return zero + 1;
    }
    case VALUE_NIL:
        lua_pushnil(L);
        return p;
    case VALUE_TABLE: {
        KEEL_CHECK(rest >= 4, nullptr);
        uint32_t bodyLength = ReadLength(p);
        KEEL_CHECK(bodyLength <= rest - 4, nullptr);
        const uint8_t* end = ReadTableBody(L, p + 4, bodyLength, depth);
        KEEL_CHECK(end != nullptr, nullptr);
        return end;
    }
    default:
        LogWrite(LOG_LEVEL_ERROR, "packed script value has the unknown tag %u", static_cast<unsigned>(src[0]));
        return nullptr;
    }
}

}  // namespace

const uint8_t* ReadScriptValue(lua_State* L, const uint8_t* src, uint32_t length) {
    KEEL_CHECK(L != nullptr && (src != nullptr || length == 0), nullptr);
    return ReadValue(L, src, length, 1);
}

}  // namespace keel
