// Packing one Lua value into bytes.
#include <cstring>

#include <lua.hpp>

#include "keel/script/script_value.h"
#include "platform/check.h"

namespace keel {

namespace {

// Nesting of the value being written: 1 for the value handed in.
int32_t g_writeDepth = 0;
// The counter is raised before the test, so depths 1 to 15 are written. A number inside 14 nested
// tables has depth 15 and fits; inside 15 it is refused.
const int32_t kMaxWriteDepth = 16;

// Low byte first on any machine: 1.0 becomes six zero bytes, then F0 3F. The caller has checked
// for 8 bytes of room.
uint8_t* WriteNumber(double number, uint8_t* p) {
    uint64_t bits = 0;
    memcpy(&bits, &number, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
    return p + 8;
}

void WriteLength(uint32_t length, uint8_t* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(length >> (8 * i));
}

uint8_t* WriteByType(lua_State* L, int index, uint8_t* dest, uint32_t capacity);

// Layout: tag, 4-byte body length, then keys and values in turn. A table holding only [1] = true
// has a body of 9 + 2 = 11 bytes, 16 in all. The index must be absolute, as the loop pushes onto
// the stack.
uint8_t* WriteTable(lua_State* L, int index, uint8_t* dest, uint32_t capacity) {
    KEEL_CHECK(capacity >= 1, nullptr);
    dest[0] = VALUE_TABLE;
    KEEL_CHECK(capacity - 1 >= 4, nullptr);
    WriteLength(0, dest + 1);
    uint8_t* body = dest + 5;
    uint8_t* end = dest + capacity;
    uint8_t* p = body;
    KEEL_CHECK(lua_checkstack(L, 2), nullptr);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        int top = lua_gettop(L);
        p = WriteScriptValue(L, top - 1, p, static_cast<uint32_t>(end - p));
        KEEL_CHECK(p != nullptr, nullptr);
        p = WriteScriptValue(L, top, p, static_cast<uint32_t>(end - p));
        KEEL_CHECK(p != nullptr, nullptr);
        // Rewritten after each pair to cover the body so far; an empty table keeps the 0 written
        // above.
        WriteLength(static_cast<uint32_t>(p - body), body - 4);
        // Drops the value but keeps the key, from which lua_next continues.
        lua_pop(L, 1);
    }
    return p;
}

uint8_t* WriteByType(lua_State* L, int index, uint8_t* dest, uint32_t capacity) {
    int type = lua_type(L, index);
    switch (type) {
    case LUA_TNIL:
        KEEL_CHECK(capacity >= 1, nullptr);
        dest[0] = VALUE_NIL;
        return dest + 1;
    case LUA_TBOOLEAN:
        KEEL_CHECK(capacity >= 1, nullptr);
        dest[0] = VALUE_BOOLEAN;
        KEEL_CHECK(capacity - 1 >= 1, nullptr);
        dest[1] = lua_toboolean(L, index) ? 1 : 0;
        return dest + 2;
    case LUA_TNUMBER:
        KEEL_CHECK(capacity >= 1, nullptr);
        dest[0] = VALUE_NUMBER;
        KEEL_CHECK(capacity - 1 >= 8, nullptr);
        return WriteNumber(lua_tonumber(L, index), dest + 1);
    case LUA_TSTRING: {
        const char* text = lua_tostring(L, index);
        // The text ends at its first zero byte, which is also the end mark in the packed form:
        // "ab" takes 4 bytes with its tag.
        size_t length = strlen(text);
        KEEL_CHECK(capacity >= 1, nullptr);
        dest[0] = VALUE_STRING;
        KEEL_CHECK(capacity - 1 >= length + 1, nullptr);
        memcpy(dest + 1, text, length + 1);
        return dest + 2 + length;
    }
    case LUA_TTABLE:
        return WriteTable(L, index, dest, capacity);
    default:
        LogWrite(LOG_LEVEL_ERROR, "script value of type %d cannot be packed", type);
        return nullptr;
    }
}

}  // namespace

uint8_t* WriteScriptValue(lua_State* L, int32_t index, uint8_t* dest, uint32_t capacity) {
    KEEL_CHECK(L != nullptr && (dest != nullptr || capacity == 0), nullptr);
    int top = lua_gettop(L);
    KEEL_CHECK(index != 0 && index >= -top && index <= top, nullptr);
    // With 5 values on the stack, -1 becomes 5. Pseudo-indices have already failed the range
    // check.
    if (index < 0) index = top + index + 1;
    // Table elements come back through here, so a table that contains itself stops at the limit
    // instead of recursing forever. Both exits below undo the increment.
    if (++g_writeDepth >= kMaxWriteDepth) {
        LogWrite(LOG_LEVEL_ERROR, "script value nested %d levels deep cannot be packed", g_writeDepth);
        --g_writeDepth;
        return nullptr;
    }
    uint8_t* end = WriteByType(L, index, dest, capacity);
    --g_writeDepth;
    return end;
}

}  // namespace keel
