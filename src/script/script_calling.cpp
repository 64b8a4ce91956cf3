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
    return Room(scriptId == 0 ? 1 : 2) && PushNamedValueUnchecked(scriptId, name);
}

bool ScriptHostImpl::PushNamedValueUnchecked(uint32_t scriptId, const char* name) {
    if (scriptId == 0) {
        // The globals are always a table: its own fields need no protected call.
        SafeGetTableField(L_, LUA_GLOBALSINDEX, name);
        return true;
    }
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

// Only a reference this host handed out, and only once: releasing any other
// number would free a registry slot someone else holds (the environment
// metatable's, or a reference handed out again after a double release).
bool ScriptHostImpl::UnregisterFunctionRef(int32_t ref) {
    if (functions_.erase(ref) != 0 && L_ != nullptr) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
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

// The next output of a result conversion, taken from outputs with its own
// type; false (nothing taken) for a character that is no conversion. A
// macro, as a va_list handed to a helper cannot be read on by its caller on
// every target.
#define KEEL_NEXT_RESULT_OUTPUT(conversion, outputs, out)                  \
    ((conversion) == 'b' || (conversion) == 'd'                             \
         ? ((out) = va_arg(outputs, int32_t*), true)                        \
         : (conversion) == 'n' ? ((out) = va_arg(outputs, double*), true)   \
         : (conversion) == 's' ? ((out) = va_arg(outputs, const char**), true) \
                               : false)

// Stores the value at stack index into out for one conversion character;
// false on a type mismatch or a null output.
inline bool StoreResult(lua_State* L, char conversion, int index, void* out) {
    if (out == nullptr) return false;
    switch (conversion) {
    case 'b':
        if (lua_type(L, index) != LUA_TBOOLEAN) return false;
        *static_cast<int32_t*>(out) = lua_toboolean(L, index);
        return true;
    case 'd': {
        double value = 0;
        if (!ReadNumber(L, index, &value)) return false;
        *static_cast<int32_t*>(out) = TruncateToInt32(value);
        return true;
    }
    case 'n':
        return ReadNumber(L, index, static_cast<double*>(out));
    default:  // 's'
        if (!lua_isstring(L, index)) return false;
        *static_cast<const char**>(out) = lua_tostring(L, index);
        return true;
    }
}

// The arguments a one-step call takes at most; the stack check makes room
// for them and the function.
constexpr int kWithArguments = 8;

// The result character of a one-step format ('\0' for none) or -1 when rest
// ('>' and what follows, or the format's end) is no valid result part.
inline int WithResult(const char* rest) {
    if (*rest == '\0') return 0;
    const char c = rest[1];
    return *rest == '>' && (c == 'b' || c == 'd' || c == 'n') && rest[2] == '\0' ? c : -1;
}

}  // namespace

// One pass over format, each conversion reading the next stack index.
bool ScriptHostImpl::GetResults(const char* format, va_list outputs) {
    if (L_ == nullptr || format == nullptr) return false;
    size_t count = FormatLength(format);
    int top = lua_gettop(L_);
    if (count > static_cast<size_t>(top)) return false;
    int index = top - static_cast<int>(count) + 1;
    for (const char* c = format; *c != '\0'; ++c) {
        void* out = nullptr;
        if (!KEEL_NEXT_RESULT_OUTPUT(*c, outputs, out)) continue;  // no conversion, no index
        if (!StoreResult(L_, *c, index++, out)) return false;
    }
    return true;
}

// The function is on top. Every exit takes off what this call left on the
// stack (the function and the arguments, or the result or the error
// message), so the caller needs no stack top of its own.
inline bool ScriptHostImpl::CallPushedWith(uint32_t scriptId, int32_t ref, const char* name, const char* format,
                                    va_list values) {
    int count = 0;
    const char* c = format;
    bool argumentsOk = true;
    for (; *c != '\0' && *c != '>' && argumentsOk; ++c) {
        switch (count < kWithArguments ? *c : '\0') {
        case 'd':
            lua_pushnumber(L_, va_arg(values, int32_t));
            break;
        case 'n':
            lua_pushnumber(L_, va_arg(values, double));
            break;
        case 's':
            lua_pushstring(L_, va_arg(values, const char*));  // null pushes nil
            break;
        case 'b':
            lua_pushboolean(L_, va_arg(values, int32_t));
            break;
        default:
            argumentsOk = false;
            continue;
        }
        ++count;
    }
    const int result = argumentsOk ? WithResult(c) : -1;
    if (result < 0) {
        lua_pop(L_, count + 1);
        KEEL_REPORT_ASSERT("format is up to 8 of 'dnsb', then '>' and one of 'bdn'");
        return false;
    }
    uint32_t savedId = currentScriptId_;
    currentScriptId_ = scriptId;
    int status = lua_pcall(L_, count, result != 0 ? 1 : 0, 0);
    currentScriptId_ = savedId;
    if (status != 0) {
        if (name == nullptr) {
            const FunctionRecord* function = GetFunctionRecord(ref);
            name = function != nullptr ? function->name : nullptr;
        }
        LogCallError(scriptId, name);
        lua_pop(L_, 1);
        return false;
    }
    if (result == 0) return true;
    void* out = nullptr;
    KEEL_NEXT_RESULT_OUTPUT(static_cast<char>(result), values, out);
    bool ok = StoreResult(L_, static_cast<char>(result), -1, out);
    lua_pop(L_, 1);
    return ok;
}

bool ScriptHostImpl::CallFunctionRefWith(uint32_t scriptId, int32_t ref, const char* format, va_list values) {
    KEEL_CHECK(L_ != nullptr && format != nullptr, false);
    // The one stack check of the call: the function and its arguments.
    KEEL_CHECK(lua_checkstack(L_, 1 + kWithArguments), false);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    bool ok = CallPushedWith(scriptId, ref, nullptr, format, values);
    ResetCallState();
    return ok;
}

bool ScriptHostImpl::CallFunctionWith(uint32_t scriptId, const char* name, const char* format, va_list values) {
    KEEL_CHECK(L_ != nullptr && name != nullptr && format != nullptr, false);
    // The one stack check of the call: the environment or the function, and
    // the arguments.
    KEEL_CHECK(lua_checkstack(L_, 2 + kWithArguments), false);
    uint32_t savedId = currentScriptId_;
    currentScriptId_ = scriptId;  // the lookup may run the environment's __index
    bool pushed = PushNamedValueUnchecked(scriptId, name);
    currentScriptId_ = savedId;
    bool ok = pushed && CallPushedWith(scriptId, -1, name, format, values);
    ResetCallState();
    return ok;
}

}  // namespace keel
