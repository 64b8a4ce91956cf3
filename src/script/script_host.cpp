// Creation, start-up and closing of a script host, and its record look-ups.
#include <new>

#include "platform/check.h"
#include "script/script_host_impl.h"
#include "script/string_table.h"

namespace keel {

// Creates a Lua state for scripts, ties it to its host object and tears both down again.
// CreateScriptHost constructs an empty host and then calls Init, which makes the state the other
// operations work on. Init stores the host pointer under a global key, from which FromState
// recovers it when only a lua_State is at hand. Close ends the state and drops the records;
// Release and the destructor both go through it.
ScriptHostImpl::ScriptHostImpl()
    : L_(nullptr),
      currentScriptId_(0),
      argumentCount_(0),
      currentFunctionRef_(-1),
      environmentMetatableRef_(LUA_NOREF),
      stringTableReadable_(false),
      refPushFailed_(false) {}

ScriptHostImpl::~ScriptHostImpl() { Close(); }

bool ScriptHostImpl::Init() {
    environmentMetatableRef_ = LUA_NOREF;
    L_ = luaL_newstate();
    if (L_ == nullptr) return false;
    luaL_openlibs(L_);
    lua_pushcclosure(L_, ScriptInclude, 0);
    lua_setfield(L_, LUA_GLOBALSINDEX, KEEL_SCRIPT_INCLUDE_NAME);
    lua_pushstring(L_, KEEL_SCRIPT_HOST_KEY);
    lua_pushlightuserdata(L_, this);
    lua_settable(L_, LUA_GLOBALSINDEX);
    // The one metatable that MakeEnvironment gives to script environments. luaL_ref pops it,
    // leaving the stack as it was.
    lua_newtable(L_);
    lua_pushcclosure(L_, ScriptEnvironmentLookup, 0);
    lua_setfield(L_, -2, "__index");
    environmentMetatableRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
    stringTableReadable_ = ProbeStringTable(L_);
    if (!stringTableReadable_) LogWrite(LOG_LEVEL_ERROR, "script host: the interpreter's string table is not readable");
    return true;
}

void ScriptHostImpl::Release() {
    Close();
    delete this;
}

// May run twice, as when Release closes and the destructor closes again: the reset reference and
// the null L_ make the second pass skip the Lua calls.
void ScriptHostImpl::Close() {
    if (environmentMetatableRef_ != LUA_NOREF && L_ != nullptr) {
        luaL_unref(L_, LUA_REGISTRYINDEX, environmentMetatableRef_);
    }
    environmentMetatableRef_ = LUA_NOREF;
    if (L_ != nullptr) {
        if (stringTableReadable_) {
            uint32_t count = 0;
            int32_t size = 0;
            ReadStringTableSize(L_, &count, &size);
            LogWrite(LOG_LEVEL_ASSERT, "script host closing: %u interned strings, string table size %d", count, size);
        }
        // Finalizers run inside lua_close, so the records are cleared only after it.
        lua_close(L_);
        L_ = nullptr;
    }
    currentScriptId_ = 0;
    scripts_.clear();
    functions_.clear();
}

// The pointer aims into a map node: later insertions leave it valid, Close does not.
ScriptRecord* ScriptHostImpl::GetScriptRecord(uint32_t scriptId) {
    auto it = scripts_.find(scriptId);
    return it != scripts_.end() ? &it->second : nullptr;
}

FunctionRecord* ScriptHostImpl::GetFunctionRecord(int32_t ref) {
    auto it = functions_.find(ref);
    return it != functions_.end() ? &it->second : nullptr;
}

ScriptHostImpl* ScriptHostImpl::FromState(lua_State* L) {
    lua_pushstring(L, KEEL_SCRIPT_HOST_KEY);
    // A raw read, so a metatable on the globals takes no part. Anything but light userdata under
    // the key gives null.
    lua_rawget(L, LUA_GLOBALSINDEX);
    void* host = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return static_cast<ScriptHostImpl*>(host);
}

// Ids above 0x7FFFFFFF become negative keys (0xFFFFFFFF is -1); MakeEnvironment stores with the
// same cast. The caller makes room for the pushed value.
void ScriptHostImpl::PushEnvironment(uint32_t scriptId) { lua_rawgeti(L_, LUA_GLOBALSINDEX, ScriptIdKey(scriptId)); }

ScriptHost* CreateScriptHost() {
    ScriptHostImpl* host = new (std::nothrow) ScriptHostImpl();
    KEEL_CHECK(host != nullptr, nullptr);
    if (!host->Init()) {
        KEEL_REPORT_ASSERT("host->Init()");
        // The destructor is protected, so deletion goes through Release, which copes with a null
        // L_.
        host->Release();
        return nullptr;
    }
    return host;
}

bool ScriptGetResults(ScriptHost* host, const char* format, ...) {
    KEEL_CHECK(host != nullptr, false);
    va_list outputs;
    va_start(outputs, format);
    bool ok = host->GetResults(format, outputs);
    va_end(outputs);
    return ok;
}

bool ScriptCallRef(ScriptHost* host, uint32_t scriptId, int32_t ref, const char* format, ...) {
    KEEL_CHECK(host != nullptr, false);
    va_list values;
    va_start(values, format);
    bool ok = host->CallFunctionRefWith(scriptId, ref, format, values);
    va_end(values);
    return ok;
}

bool ScriptCall(ScriptHost* host, uint32_t scriptId, const char* name, const char* format, ...) {
    KEEL_CHECK(host != nullptr, false);
    va_list values;
    va_start(values, format);
    bool ok = host->CallFunctionWith(scriptId, name, format, values);
    va_end(values);
    return ok;
}

}  // namespace keel
