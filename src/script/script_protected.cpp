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
    if (text != nullptr) LogWrite(3, "%s: %s", what, text);
}

bool SafeGetField(lua_State* L, int index, const char* name) {
    index = AbsoluteIndex(L, index);
    if (lua_istable(L, index)) {
        // A field the table holds itself runs no metamethod: no call needed.
        lua_pushstring(L, name);
        lua_rawget(L, index);
        if (!lua_isnil(L, -1)) return true;
        lua_pop(L, 1);
    }
    if (!lua_checkstack(L, 3)) {
        LogWrite(3, "script field lookup of %s failed: stack full", name);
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

bool SafeSetField(lua_State* L, int index, const char* name) {
    index = AbsoluteIndex(L, index);
    if (!lua_checkstack(L, 4)) {
        LogWrite(3, "script field assignment of %s failed: stack full", name);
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
