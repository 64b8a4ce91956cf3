// keel script host.
//
// A ScriptHost wraps one Lua 5.1 interpreter state. Script files are loaded
// through the virtual file system (loose files or packages alike); each file
// runs in its own environment table, stored in the globals under its script
// id (the HashFileName of its file name). A name a script does not define is
// looked up in the scripts it included (last included first), then in the
// globals. Id 0 stands for the globals table itself.
//
// Calling protocol, by name:
//   int32_t top; host->SaveTop(&top);
//   lua_pushnumber(host->GetLuaState(), 2); host->AddArgument();
//   if (host->CallFunction(id, "f", 1)) ScriptGetResults(host, "n", &value);
//   host->RestoreTop(top);
// By reference: RegisterFunctionRef once, then per call SaveTop,
// PushFunctionRef, the arguments, CallFunctionRef, ScriptGetResults,
// RestoreTop; UnregisterFunctionRef when done.
//
// The common call, a few arguments and at most one result, also goes in one
// step: ScriptCallRef(host, id, ref, "nn>n", 1.0, 2.0, &value) or
// ScriptCall(host, id, "f", "nn>n", 1.0, 2.0, &value) does what the protocol
// above does, with one stack check and one crossing into the host.
//
// Failures never raise into the caller: a failed load or call returns false
// (or 0) and writes the Lua error and the names involved to the log (level 3);
// broken preconditions write an assertion report (level 7).
//
// Threads: a host and its interpreter are used by one thread at a time; the
// host takes no locks. Different hosts are independent.
// Ownership: CreateScriptHost hands out a host that the caller gives back
// with Release (never delete). Records returned by GetScriptRecord and
// GetFunctionRecord belong to the host and stay valid until Close.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "keel/export.h"

struct lua_State;

namespace keel {

enum : int32_t { SCRIPT_NAME_SIZE = 256 };

// The signature of a C function called from scripts (the Lua C function type).
typedef int (*ScriptCFunction)(lua_State* L);

struct ScriptRecord;

// One script a script included.
struct IncludeRef {
    uint32_t scriptId;
    ScriptRecord* record;  // that script's record in the host; stays valid until Close
};

// One script known to the host. name comes first, so the record also serves
// as the script's name.
struct ScriptRecord {
    char name[SCRIPT_NAME_SIZE];       // the file or chunk name it was loaded under
    std::vector<IncludeRef> includes;  // in order of first inclusion; never cleared
};

// One function reference taken with RegisterFunctionRef.
struct FunctionRecord {
    char name[SCRIPT_NAME_SIZE];
    uint32_t scriptId;  // the environment it was taken from; 0 for a global function
};

// A C function published to scripts under a global name (luaL_Reg's layout).
struct FunctionDef {
    const char* name;
    ScriptCFunction function;
};

// One constant; a list ends at the first entry whose key is null.
struct ConstantDef {
    const char* key;
    int32_t value;
};

// A read-only table of constants published under a global name; an array of
// these ends at the first element whose name or entries is null.
struct ConstantTableDef {
    const char* name;
    const ConstantDef* entries;
};

class KEEL_API ScriptHost {
public:
    // Close, then destroy the host.
    virtual void Release() = 0;

    // Loads and runs a script file once; its id, or 0 when it cannot be read
    // or its first load failed to run.
    virtual uint32_t LoadScriptFile(const char* fileName) = 0;
    // Compiles and runs a chunk in the environment of scriptId (0: globals);
    // false on a compile or run error (the message stays on the stack).
    virtual bool LoadBuffer(uint32_t scriptId, const char* name, const char* buffer, uint32_t size) = 0;

    // Closes the interpreter and forgets every script and reference.
    virtual void Close() = 0;
    // The interpreter state; null after Close.
    virtual lua_State* GetLuaState() = 0;

    // Stores the stack top in *top and clears the argument count.
    virtual void SaveTop(int32_t* top) = 0;
    // Sets the stack top back and clears the argument count.
    virtual void RestoreTop(int32_t top) = 0;
    // Counts one argument the caller pushed on GetLuaState().
    virtual void AddArgument() = 0;
    // Whether name resolves to a Lua function for the script; false otherwise.
    virtual bool HasFunction(uint32_t scriptId, const char* name) = 0;
    // Calls name with the counted arguments; false on any error (logged).
    virtual bool CallFunction(uint32_t scriptId, const char* name, int32_t resultCount) = 0;
    // Takes a registry reference to a function; false when name or ref is
    // null or the name does not resolve.
    virtual bool RegisterFunctionRef(uint32_t scriptId, const char* name, int32_t* ref) = 0;
    // Drops a reference; always true.
    virtual bool UnregisterFunctionRef(int32_t ref) = 0;
    // Pushes the referenced function before the arguments; always true.
    virtual bool PushFunctionRef(int32_t ref) = 0;
    // Calls the pushed function with the counted arguments; false on error.
    virtual bool CallFunctionRef(uint32_t scriptId, int32_t resultCount) = 0;

    // Reads the top strlen(format) values: 'b' int32_t* (a real boolean),
    // 'd' int32_t* (number, truncated), 'n' double*, 's' const char**; other
    // characters are skipped. False on a null output or a type mismatch.
    virtual bool GetResults(const char* format, va_list outputs) = 0;

    // Whether a script with that id was loaded (even if its load failed).
    virtual bool HasScript(uint32_t scriptId) = 0;

    // The id of the script code runs for now; 0 outside any call.
    virtual uint32_t GetCurrentScriptId() = 0;
    // The script's record; null when there is none.
    virtual ScriptRecord* GetScriptRecord(uint32_t scriptId) = 0;

    // The record of a reference; null when there is none.
    virtual FunctionRecord* GetFunctionRecord(int32_t ref) = 0;

    // Set a global (or, with a non-zero id, a script environment's) variable;
    // always true (nothing is set for a script without an environment).
    virtual bool SetGlobalInteger(const char* name, int32_t value) = 0;
    virtual bool SetGlobalString(const char* name, const char* value) = 0;
    virtual bool SetScriptInteger(uint32_t scriptId, const char* name, int32_t value) = 0;
    virtual bool SetScriptString(uint32_t scriptId, const char* name, const char* value) = 0;

    // Publish C functions as globals.
    virtual void RegisterFunction(const FunctionDef* def) = 0;
    virtual void RegisterFunctions(const FunctionDef* defs, int32_t count) = 0;
    // Publish read-only constant tables as globals; writes to them are
    // logged and dropped.
    virtual void RegisterConstantTables(const ConstantTableDef* defs) = 0;

    // Writes every interned string to ScriptDump\strings_<date>_<time>.txt
    // below the root; writes nothing when the file cannot be created.
    virtual void DumpStrings() = 0;

    // The protocol's call in one step: SaveTop, the function (by reference,
    // as PushFunctionRef, or by name, as CallFunction finds it), the
    // arguments, the call, the result and RestoreTop. format is one
    // character per argument, at most 8 ('d' int32_t, 'n' double, 's' const
    // char*, 'b' int32_t pushed as a boolean), then optionally '>' and one
    // result character ('b' int32_t*, 'd' int32_t*, 'n' double*, as in
    // GetResults). values holds the arguments, then the result's output.
    // False on a call error (logged as by CallFunctionRef / CallFunction), a
    // result of the wrong type or a null output (the output keeps its value),
    // and with an assertion report on a bad format. The stack is as before.
    virtual bool CallFunctionRefWith(uint32_t scriptId, int32_t ref, const char* format, va_list values) = 0;
    virtual bool CallFunctionWith(uint32_t scriptId, const char* name, const char* format, va_list values) = 0;

protected:
    virtual ~ScriptHost() {}
};

// A new host with all standard libraries open; null (and an assertion
// report) when it cannot be made.
KEEL_API ScriptHost* CreateScriptHost();

// host->GetResults with the variable arguments; false for a null host.
KEEL_API bool ScriptGetResults(ScriptHost* host, const char* format, ...);

// host->CallFunctionRefWith and host->CallFunctionWith with the variable
// arguments; false for a null host.
KEEL_API bool ScriptCallRef(ScriptHost* host, uint32_t scriptId, int32_t ref, const char* format, ...);
KEEL_API bool ScriptCall(ScriptHost* host, uint32_t scriptId, const char* name, const char* format, ...);

}  // namespace keel
