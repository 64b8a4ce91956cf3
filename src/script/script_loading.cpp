// Loading script files and chunks into their environments.
#include <cstdlib>
#include <cstring>
#include <new>

#include "keel/filesystem/vfs.h"
#include "keel/hash/name_hash.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "script/script_host_impl.h"
#include "script/script_protected.h"

namespace keel {

namespace {

// Reads the whole file into a malloc'ed buffer; null when it cannot.
char* ReadWholeFile(IFile* file, uint32_t* size) {
    *size = file->GetSize();
    char* buffer = static_cast<char*>(malloc(*size > 0 ? *size : 1));
    if (buffer == nullptr) return nullptr;
    if (file->Read(buffer, *size) != *size) {
        free(buffer);
        return nullptr;
    }
    return buffer;
}

// Restores the current script id on every exit of a load or call.
struct CurrentScriptScope {
    uint32_t* slot;
    uint32_t saved;
    CurrentScriptScope(uint32_t* s, uint32_t id) : slot(s), saved(*s) { *s = id; }
    void Restore() { *slot = saved; }
};

}  // namespace

uint32_t ScriptHostImpl::LoadScriptFile(const char* fileName) {
    KEEL_CHECK(fileName != nullptr && L_ != nullptr, 0u);
    uint32_t id = HashFileName(fileName);
    if (HasScript(id)) return id;
    IFile* file = OpenFile(fileName, 0, 0);
    uint32_t size = 0;
    char* buffer = file != nullptr ? ReadWholeFile(file, &size) : nullptr;
    bool ok = buffer != nullptr && LoadBuffer(id, fileName, buffer, size);
    if (!ok) LogWrite(LOG_LEVEL_ERROR, "script file %s could not be loaded", fileName);
    free(buffer);
    if (file != nullptr) file->Release();
    return ok ? id : 0;
}

bool ScriptHostImpl::MakeEnvironment(uint32_t scriptId) {
    if (!Room(2)) return false;
    lua_newtable(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, environmentMetatableRef_);
    lua_setmetatable(L_, -2);
    lua_rawseti(L_, LUA_GLOBALSINDEX, ScriptIdKey(scriptId));
    return SetScriptInteger(scriptId, KEEL_SCRIPT_ID_NAME, static_cast<int32_t>(scriptId));
}

// Sets the environment of the chunk on top and runs it.
bool ScriptHostImpl::RunLoadedChunk(uint32_t scriptId) {
    if (scriptId != 0) {
        if (!Room(1)) return false;
        PushEnvironment(scriptId);
        if (!lua_istable(L_, -1)) {
            lua_pop(L_, 1);
            return false;
        }
        lua_setfenv(L_, -2);
    }
    return lua_pcall(L_, 0, 0, 0) == 0;
}

bool ScriptHostImpl::LoadBuffer(uint32_t scriptId, const char* name, const char* buffer, uint32_t size) {
    KEEL_CHECK(L_ != nullptr && name != nullptr && buffer != nullptr, false);
    CurrentScriptScope scope(&currentScriptId_, scriptId);
    if (scriptId != 0) {
        ScriptRecord* record = nullptr;
        try {
            record = &scripts_[scriptId];
        } catch (const std::bad_alloc&) {
            KEEL_REPORT_ASSERT("record != nullptr");
            scope.Restore();
            return false;
        }
        bool fits = CopyText(record->name, name) && name[0] != '\0';
        if (!fits) {
            KEEL_REPORT_ASSERT("name fits in 255 characters and is not empty");
            scope.Restore();
            return false;
        }
        MakeEnvironment(scriptId);
    }
    // A failed load or run leaves its error message (or a half-made
    // environment) on the stack: the stack is put back as it was found, so
    // failures never pile up until the stack is full.
    int top = lua_gettop(L_);
    bool ok = luaL_loadbuffer(L_, buffer, size, name) == 0 && RunLoadedChunk(scriptId);
    scope.Restore();
    if (!ok) LogLuaError(L_, "script load failed");
    lua_settop(L_, top);
    return ok;
}

}  // namespace keel
