// Setting global and script variables, and publishing the host's C
// functions and constant tables.
#include "platform/check.h"
#include "script/script_host_impl.h"
#include "script/script_protected.h"

namespace keel {

// Stores values, C functions and constant tables in the Lua globals, or values in one script's
// environment. A setter makes stack room, pushes the value and leaves the assignment to
// SafeSetField, which logs a metamethod's error instead of letting it reach the host. Script id 0
// stands for the globals; other ids go through SetScriptValue. The Set methods return true on
// every path, so a failure shows only in the log or an assertion report.
bool ScriptHostImpl::SetGlobalInteger(const char* name, int32_t value) {
    KEEL_CHECK(L_ != nullptr && name != nullptr, true);
    if (!Room(1)) return true;
    lua_pushnumber(L_, value);
    SafeSetField(L_, LUA_GLOBALSINDEX, name);
    return true;
}

bool ScriptHostImpl::SetGlobalString(const char* name, const char* value) {
    KEEL_CHECK(L_ != nullptr && name != nullptr, true);
    if (!Room(1)) return true;
    // A null value pushes nil, which unsets the variable.
    lua_pushstring(L_, value);
    SafeSetField(L_, LUA_GLOBALSINDEX, name);
    return true;
}

// Sets environment[name] = the value on top (popped) when the script has an
// environment table.
bool ScriptHostImpl::SetScriptValue(uint32_t scriptId, const char* name) {
    PushEnvironment(scriptId);
    if (!lua_istable(L_, -1)) {
        lua_pop(L_, 2);
        return true;
    }
    // The stack goes from value, environment to environment, value, because SafeSetField takes the
    // value from the top.
    lua_insert(L_, -2);
    SafeSetField(L_, -2, name);
    lua_pop(L_, 1);
    return true;
}

bool ScriptHostImpl::SetScriptInteger(uint32_t scriptId, const char* name, int32_t value) {
    if (scriptId == 0) return SetGlobalInteger(name, value);
    KEEL_CHECK(L_ != nullptr && name != nullptr, true);
    // One slot for the value, one for the environment SetScriptValue pushes above it.
    if (!Room(2)) return true;
    lua_pushnumber(L_, value);
    return SetScriptValue(scriptId, name);
}

bool ScriptHostImpl::SetScriptString(uint32_t scriptId, const char* name, const char* value) {
    if (scriptId == 0) return SetGlobalString(name, value);
    KEEL_CHECK(L_ != nullptr && name != nullptr, true);
    if (!Room(2)) return true;
    lua_pushstring(L_, value);
    return SetScriptValue(scriptId, name);
}

void ScriptHostImpl::RegisterFunction(const FunctionDef* def) {
    KEEL_CHECK_VOID(L_ != nullptr && def != nullptr && def->name != nullptr && def->function != nullptr);
    if (!Room(1)) return;
    lua_pushcclosure(L_, def->function, 0);
    SafeSetField(L_, LUA_GLOBALSINDEX, def->name);
}

void ScriptHostImpl::RegisterFunctions(const FunctionDef* defs, int32_t count) {
    KEEL_CHECK_VOID(defs != nullptr || count <= 0);
    for (int32_t i = 0; i < count; ++i) RegisterFunction(&defs[i]);
}

// The published global is an empty proxy. Since __newindex runs only for absent keys, keeping the
// constants in a second table behind __index sends even a write to an existing constant to
// ScriptConstantGuard. The list ends at the first entry with a null name or null entries.
void ScriptHostImpl::RegisterConstantTables(const ConstantTableDef* defs) {
    KEEL_CHECK_VOID(L_ != nullptr && defs != nullptr);
    for (const ConstantTableDef* def = defs; def->name != nullptr && def->entries != nullptr; ++def) {
        int32_t top = 0;
        SaveTop(&top);
        if (!Room(6)) return;
        lua_newtable(L_);  // the proxy, top - 1 after the next push
        lua_newtable(L_);  // the values
        lua_pushvalue(L_, -2);
        SafeSetField(L_, LUA_GLOBALSINDEX, def->name);
        for (const ConstantDef* c = def->entries; c->key != nullptr; ++c) {
            lua_pushstring(L_, c->key);
            lua_pushnumber(L_, c->value);
            lua_rawset(L_, -3);
        }
        lua_newtable(L_);  // the proxy's metatable
        // Reorders proxy, values, metatable to proxy, metatable, values, so that the values can be
        // popped into __index.
        lua_insert(L_, -2);
        lua_setfield(L_, -2, "__index");
        lua_pushcclosure(L_, ScriptConstantGuard, 0);
        lua_setfield(L_, -2, "__newindex");
        lua_setmetatable(L_, -2);
        RestoreTop(top);
    }
}

}  // namespace keel
