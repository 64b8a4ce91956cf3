#include "script/script_protected.h"

#include "keel/platform/log.h"

namespace keel {

namespace {

int AbsoluteIndex(lua_State* L, int index) {
    if (index < 0 && index > LUA_REGISTRYINDEX) return lua_gettop(L) + index + 1;
    return index;
}

// Called as (t, key): returns t[key].
int GetFieldStep(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// Called as (t, key, value): t[key] = value.
int SetFieldStep(lua_State* L) {
    lua_settable(L, 1);
    return 0;
}

}  // namespace

void LogLuaError(lua_State* L, const char* what) {
    const char* text = lua_tostring(L, -1);
    if (text != nullptr) LogWrite(LOG_LEVEL_ERROR, "%s: %s", what, text);
}

namespace {

// t[name] through lua_gettable under lua_pcall, t being at the absolute or
// pseudo index; pushes nil on an error.
bool ProtectedGetField(lua_State* L, int index, const char* name) {
    if (!lua_checkstack(L, 3)) {
        LogWrite(LOG_LEVEL_ERROR, "script field lookup of %s failed: stack full", name);
        lua_pushnil(L);
        return false;
    }
    lua_pushcfunction(L, GetFieldStep);
    lua_pushvalue(L, index);
    lua_pushstring(L, name);
    if (lua_pcall(L, 2, 1, 0) == 0) return true;
    LogLuaError(L, "script field lookup failed");
    lua_pop(L, 1);
    lua_pushnil(L);
    return false;
}

}  // namespace

bool SafeGetTableField(lua_State* L, int index, const char* name) {
    // A field the table holds itself runs no metamethod, and neither does a
    // missing one when the table has no metatable: no call needed.
    bool relative = index < 0 && index > LUA_REGISTRYINDEX;
    lua_pushstring(L, name);
    lua_rawget(L, relative ? index - 1 : index);
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);  // the metatable takes the one slot the caller made room for
    if (relative) index = AbsoluteIndex(L, index);
    if (!lua_getmetatable(L, index)) {
        lua_pushnil(L);
        return true;
    }
    lua_pop(L, 1);
    return ProtectedGetField(L, index, name);
}

bool SafeGetField(lua_State* L, int index, const char* name) {
    index = AbsoluteIndex(L, index);
    if (lua_istable(L, index)) return SafeGetTableField(L, index, name);
    return ProtectedGetField(L, index, name);
}

bool SafeSetField(lua_State* L, int index, const char* name) {
    index = AbsoluteIndex(L, index);
    if (!lua_checkstack(L, 4)) {
        LogWrite(LOG_LEVEL_ERROR, "script field assignment of %s failed: stack full", name);
        lua_pop(L, 1);
        return false;
    }
    lua_pushcfunction(L, SetFieldStep);
    lua_pushvalue(L, index);
    lua_pushstring(L, name);
    lua_pushvalue(L, -4);
    lua_remove(L, -5);
    if (lua_pcall(L, 3, 0, 0) == 0) return true;
    LogLuaError(L, "script field assignment failed");
    lua_pop(L, 1);
    return false;
}

}  // namespace keel
