// The script host's implementation class, shared by the files that make up
// its operations (creation, loading, calling, setters, bindings, dump).
//
// Lua errors: every call into Lua that may raise a script's error runs under
// lua_pcall; frames that a Lua error can unwind hold no object with a
// destructor, as the host may be linked with a Lua that uses longjmp.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <lua.hpp>

#include "keel/script/script_host.h"
#include "platform/check.h"

namespace keel {

// The global names the host defines.
#define KEEL_SCRIPT_INCLUDE_NAME "Include"
#define KEEL_SCRIPT_ID_NAME "ScriptId"
#define KEEL_SCRIPT_HOST_KEY "__keel_script_host__"

class ScriptHostImpl : public ScriptHost {
public:
    ScriptHostImpl();

    bool Init();

    void Release() override;
    uint32_t LoadScriptFile(const char* fileName) override;
    bool LoadBuffer(uint32_t scriptId, const char* name, const char* buffer, uint32_t size) override;
    void Close() override;
    lua_State* GetLuaState() override { return L_; }
    void SaveTop(int32_t* top) override;
    void RestoreTop(int32_t top) override;
    void AddArgument() override { argumentCount_ += 1; }
    bool HasFunction(uint32_t scriptId, const char* name) override;
    bool CallFunction(uint32_t scriptId, const char* name, int32_t resultCount) override;
    bool RegisterFunctionRef(uint32_t scriptId, const char* name, int32_t* ref) override;
    bool UnregisterFunctionRef(int32_t ref) override;
    bool PushFunctionRef(int32_t ref) override;
    bool CallFunctionRef(uint32_t scriptId, int32_t resultCount) override;
    bool GetResults(const char* format, va_list outputs) override;
    bool HasScript(uint32_t scriptId) override { return scripts_.count(scriptId) != 0; }
    uint32_t GetCurrentScriptId() override { return currentScriptId_; }
    ScriptRecord* GetScriptRecord(uint32_t scriptId) override;
    FunctionRecord* GetFunctionRecord(int32_t ref) override;
    bool SetGlobalInteger(const char* name, int32_t value) override;
    bool SetGlobalString(const char* name, const char* value) override;
    bool SetScriptInteger(uint32_t scriptId, const char* name, int32_t value) override;
    bool SetScriptString(uint32_t scriptId, const char* name, const char* value) override;
    void RegisterFunction(const FunctionDef* def) override;
    void RegisterFunctions(const FunctionDef* defs, int32_t count) override;
    void RegisterConstantTables(const ConstantTableDef* defs) override;
    void DumpStrings() override;
    bool CallFunctionRefWith(uint32_t scriptId, int32_t ref, const char* format, va_list values) override;
    bool CallFunctionWith(uint32_t scriptId, const char* name, const char* format, va_list values) override;

    // The include search of the environment lookup on L (the running thread):
    // pushes the first non-nil value of key (at stack index keyIndex, an
    // absolute index) found in the includes of record,
    // depth-first from the last include, visiting each script once; returns
    // false (nothing pushed) when no include has it.
    bool SearchIncludes(lua_State* L, const ScriptRecord* record, int keyIndex);

    // The host stored in the globals of L; null when absent.
    static ScriptHostImpl* FromState(lua_State* L);

protected:
    ~ScriptHostImpl() override;

private:
    // Whether n more values fit on the stack (grown when needed); an
    // assertion report when they do not.
    bool Room(int n) {
        KEEL_CHECK(lua_checkstack(L_, n), false);
        return true;
    }
    // Clears what a call by the protocol collected (SaveTop, RestoreTop).
    void ResetCallState() {
        argumentCount_ = 0;
        currentFunctionRef_ = -1;
        refPushFailed_ = false;
    }
    // Pushes globals[scriptId] (the script's environment, or nil).
    void PushEnvironment(uint32_t scriptId);
    // Pushes the function (or whatever value) name names for scriptId;
    // false, with nothing pushed, when the script has no environment or no
    // room is left on the stack. The Unchecked form leaves the room for two
    // values to the caller.
    bool PushNamedValue(uint32_t scriptId, const char* name);
    bool PushNamedValueUnchecked(uint32_t scriptId, const char* name);
    // The one-step call after the function was pushed (room made for it and
    // its arguments): the arguments of format, the call, the result. An
    // error names the function by name, or when that is null by the record
    // of ref.
    bool CallPushedWith(uint32_t scriptId, int32_t ref, const char* name, const char* format, va_list values);
    bool MakeEnvironment(uint32_t scriptId);
    bool RunLoadedChunk(uint32_t scriptId);
    void LogCallError(uint32_t scriptId, const char* functionName);
    bool SetScriptValue(uint32_t scriptId, const char* name);

    std::map<uint32_t, ScriptRecord> scripts_;
    std::map<int32_t, FunctionRecord> functions_;
    lua_State* L_;
    uint32_t currentScriptId_;
    int32_t argumentCount_;
    int32_t currentFunctionRef_;
    int32_t environmentMetatableRef_;
    bool stringTableReadable_;
    bool refPushFailed_;  // PushFunctionRef found no room; the next CallFunctionRef fails
    // Scratch space of SearchIncludes, kept here so that no frame a Lua
    // error might unwind owns memory.
    std::vector<const IncludeRef*> searchStack_;
    std::vector<uint32_t> searchVisited_;
};

// The C functions the host gives to scripts.
int ScriptInclude(lua_State* L);
int ScriptEnvironmentLookup(lua_State* L);
int ScriptConstantGuard(lua_State* L);

// The script id as the signed integer key of globals.
inline int ScriptIdKey(uint32_t scriptId) { return static_cast<int>(static_cast<int32_t>(scriptId)); }

}  // namespace keel
