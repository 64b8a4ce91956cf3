// The calling protocol: stack top, counted arguments, calls by name and by
// reference, typed results.
#include <cstdint>
#include <new>

#include "platform/check.h"
#include "platform/fixed_string.h"
#include "script/script_host_impl.h"
#include "script/script_protected.h"

namespace keel {

void ScriptHostImpl::SaveTop(int32_t* top) {
    KEEL_CHECK_VOID(top != nullptr && L_ != nullptr);
    *top = lua_gettop(L_);
    ResetCallState();
}

void ScriptHostImpl::RestoreTop(int32_t top) {
    KEEL_CHECK_VOID(L_ != nullptr && top >= 0);
    lua_settop(L_, top);
    ResetCallState();
}

bool ScriptHostImpl::PushNamedValue(uint32_t scriptId, const char* name) {
    if (scriptId == 0) {
        // The globals are always a table: its own fields need no protected call.
        if (!Room(1)) return false;
        SafeGetTableField(L_, LUA_GLOBALSINDEX, name);
        return true;
    }
    if (!Room(2)) return false;
    PushEnvironment(scriptId);
    int type = lua_type(L_, -1);
    if (type == LUA_TNIL) {
        lua_pop(L_, 1);
        return false;
    }
    if (type == LUA_TTABLE) {
        SafeGetTableField(L_, -1, name);
    } else {
        SafeGetField(L_, -1, name);
    }
    lua_replace(L_, -2);  // the value takes the environment's slot
    return true;
}

bool ScriptHostImpl::HasFunction(uint32_t scriptId, const char* name) {
    KEEL_CHECK(L_ != nullptr && name != nullptr, false);
    uint32_t savedId = currentScriptId_;
    currentScriptId_ = scriptId;
    int32_t top = 0;
    SaveTop(&top);
    bool found = PushNamedValue(scriptId, name) && lua_type(L_, -1) == LUA_TFUNCTION;
    RestoreTop(top);
    currentScriptId_ = savedId;
    return found;
}

void ScriptHostImpl::LogCallError(uint32_t scriptId, const char* functionName) {
    LogLuaError(L_, "script call failed");
    const ScriptRecord* record = GetScriptRecord(scriptId);
    if (record != nullptr && functionName != nullptr) {
        LogWrite(LOG_LEVEL_ERROR, "script call failed: function %s of script %s", functionName, record->name);
    }
}

bool ScriptHostImpl::CallFunction(uint32_t scriptId, const char* name, int32_t resultCount) {
    KEEL_CHECK(L_ != nullptr && name != nullptr, false);
    KEEL_CHECK(argumentCount_ >= 0 && argumentCount_ <= lua_gettop(L_), false);
    uint32_t savedId = currentScriptId_;
    currentScriptId_ = scriptId;
    if (!PushNamedValue(scriptId, name)) {
        currentScriptId_ = savedId;
        return false;
    }
    lua_insert(L_, -1 - argumentCount_);
    int status = lua_pcall(L_, argumentCount_, resultCount, 0);
    currentScriptId_ = savedId;
    if (status != 0) LogCallError(scriptId, name);
    return status == 0;
}

bool ScriptHostImpl::CallFunctionRef(uint32_t scriptId, int32_t resultCount) {
    KEEL_CHECK(L_ != nullptr, false);
    KEEL_CHECK(!refPushFailed_ && argumentCount_ >= 0 && argumentCount_ < lua_gettop(L_), false);
    uint32_t savedId = currentScriptId_;
    currentScriptId_ = scriptId;
    int status = lua_pcall(L_, argumentCount_, resultCount, 0);
    currentScriptId_ = savedId;
    if (status != 0) {
        const FunctionRecord* function = GetFunctionRecord(currentFunctionRef_);
        LogCallError(scriptId, function != nullptr ? function->name : nullptr);
    }
    return status == 0;
}

bool ScriptHostImpl::RegisterFunctionRef(uint32_t scriptId, const char* name, int32_t* ref) {
    if (name == nullptr || ref == nullptr || L_ == nullptr) return false;
    uint32_t savedId = currentScriptId_;
    int top = lua_gettop(L_);
    currentScriptId_ = scriptId;
    bool pushed = PushNamedValue(scriptId, name) && !lua_isnil(L_, -1);
    int r = pushed ? luaL_ref(L_, LUA_REGISTRYINDEX) : -1;
    lua_settop(L_, top);
    currentScriptId_ = savedId;
    if (r < 0) return false;
    *ref = r;
    FunctionRecord* record = nullptr;
    try {
        record = &functions_[r];
    } catch (const std::bad_alloc&) {
        KEEL_REPORT_ASSERT("function record allocated");
        return true;
    }
    record->scriptId = scriptId;
    if (!CopyText(record->name, name) || name[0] == '\0') {
        KEEL_REPORT_ASSERT("name fits in 255 characters and is not empty");
    }
    return true;
}

bool ScriptHostImpl::UnregisterFunctionRef(int32_t ref) {
    functions_.erase(ref);
    if (L_ != nullptr) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
    return true;
}

bool ScriptHostImpl::PushFunctionRef(int32_t ref) {
    KEEL_CHECK(L_ != nullptr, true);
    currentFunctionRef_ = ref;
    refPushFailed_ = !Room(1);
    if (!refPushFailed_) lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    return true;
}

namespace {

// Truncation toward zero; out-of-range values saturate and NaN gives 0, as
// the plain conversion of such values is undefined.
int32_t TruncateToInt32(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// lua_tonumber, which gives 0 for what is no number; only a 0 needs the
// lua_isnumber test (results are read on every call, so this saves one).
inline bool ReadNumber(lua_State* L, int index, double* out) {
    double value = lua_tonumber(L, index);
    if (value == 0 && !lua_isnumber(L, index)) return false;
    *out = value;
    return true;
}

// The number of characters of format; formats are a few characters long, so
// a plain loop beats a library call.
inline size_t FormatLength(const char* format) {
    const char* end = format;
    while (*end != '\0') ++end;
    return static_cast<size_t>(end - format);
}

enum ResultRead { kResultFailed, kResultSkipped, kResultRead };

// Reads the result at stack index into the next output for one conversion
// character: kResultFailed on a type mismatch or a null output,
// kResultSkipped (no output, no index taken) for a character that is no
// conversion.
inline ResultRead ReadOneResult(lua_State* L, char conversion, int index, va_list* outputs) {
    switch (conversion) {
    case 'b': {
        int32_t* out = va_arg(*outputs, int32_t*);
        if (out == nullptr || lua_type(L, index) != LUA_TBOOLEAN) return kResultFailed;
        *out = lua_toboolean(L, index);
        return kResultRead;
    }
    case 'd': {
        int32_t* out = va_arg(*outputs, int32_t*);
        double value = 0;
        if (out == nullptr || !ReadNumber(L, index, &value)) return kResultFailed;
        *out = TruncateToInt32(value);
        return kResultRead;
    }
    case 'n': {
        double* out = va_arg(*outputs, double*);
        return out != nullptr && ReadNumber(L, index, out) ? kResultRead : kResultFailed;
    }
    case 's': {
        const char** out = va_arg(*outputs, const char**);
        if (out == nullptr || !lua_isstring(L, index)) return kResultFailed;
        *out = lua_tostring(L, index);
        return kResultRead;
    }
    default:
        return kResultSkipped;
    }
}

}  // namespace

// One pass over format, each conversion reading the next stack index.
bool ScriptHostImpl::GetResults(const char* format, va_list outputs) {
    if (L_ == nullptr || format == nullptr) return false;
    size_t count = FormatLength(format);
    int top = lua_gettop(L_);
    if (count > static_cast<size_t>(top)) return false;
    int index = top - static_cast<int>(count) + 1;
    va_list args;
    va_copy(args, outputs);
    ResultRead read = kResultSkipped;
    for (const char* c = format; *c != '\0' && read != kResultFailed; ++c) {
        read = ReadOneResult(L_, *c, index, &args);
        if (read == kResultRead) ++index;
    }
    va_end(args);
    return read != kResultFailed;
}

}  // namespace keel
