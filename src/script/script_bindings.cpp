// What scripts see of the host: the include function, the lookup of names a
// script does not define, and the guard of constant tables. These run as Lua
// C functions, so their frames hold nothing with a destructor.
#include <algorithm>
#include <new>

#include "keel/hash/name_hash.h"
#include "platform/check.h"
#include "script/script_host_impl.h"

namespace keel {

namespace {

// Connects scripts to one another through Lua callbacks. ScriptInclude loads a file if needed and
// records it with the current script; ScriptEnvironmentLookup later resolves a missing name
// through those records, using SearchIncludes, and then through the globals. The callbacks find
// the host from the Lua state and depend on its current script id. ScriptConstantGuard stands
// apart and only logs assignments.
bool HasInclude(const ScriptRecord* record, uint32_t id) {
    for (const IncludeRef& ref : record->includes) {
        if (ref.scriptId == id) return true;
    }
    return false;
}

}  // namespace

int ScriptInclude(lua_State* L) {
    if (lua_gettop(L) != 1) return 0;
    const char* fileName = lua_tostring(L, 1);
    if (fileName == nullptr) return 0;
    ScriptHostImpl* host = ScriptHostImpl::FromState(L);
    if (host == nullptr) return 0;
    uint32_t current = host->GetCurrentScriptId();
    // An id of 0 stands for no script, so there is no record to add the include to.
    if (current == 0) return 0;
    ScriptRecord* record = host->GetScriptRecord(current);
    if (record == nullptr) return 0;
    uint32_t id = HashFileName(fileName);
    if (id == 0) return 0;
    if (!host->HasScript(id)) id = host->LoadScriptFile(fileName);
    // A failed load gives 0, and a repeated include is recorded just once.
    if (id == 0 || HasInclude(record, id)) return 0;
    // The exception is caught here because it must not unwind through Lua's own frames.
    try {
        record->includes.push_back(IncludeRef{id, host->GetScriptRecord(id)});
    } catch (const std::bad_alloc&) {
        KEEL_REPORT_ASSERT("include recorded");
    }
    return 0;
}

// On true the value found is left on top of the stack; on false the stack is as it was. keyIndex
// must count from the bottom, since the pushes below would shift a negative index.
bool ScriptHostImpl::SearchIncludes(lua_State* L, const ScriptRecord* record, int keyIndex) {
    searchStack_.clear();
    searchVisited_.clear();
    try {
        // The newest include is searched first, and each one's own includes
        // before the next older one: a depth-first walk off an explicit stack.
        for (const IncludeRef& ref : record->includes) searchStack_.push_back(&ref);
        while (!searchStack_.empty()) {
            const IncludeRef* ref = searchStack_.back();
            searchStack_.pop_back();
            if (ref->scriptId == 0) continue;
            // Scripts that include each other would otherwise keep the walk going forever.
            if (std::find(searchVisited_.begin(), searchVisited_.end(), ref->scriptId) != searchVisited_.end()) continue;
            searchVisited_.push_back(ref->scriptId);
            lua_rawgeti(L, LUA_GLOBALSINDEX, ScriptIdKey(ref->scriptId));
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                continue;
            }
            // The stack goes from table, key to table, value and then to value alone. The raw read
            // keeps the included script's own lookup from running, as this walk covers its
            // includes.
            lua_pushvalue(L, keyIndex);
            lua_rawget(L, -2);
            lua_remove(L, -2);
            if (!lua_isnil(L, -1)) return true;
            lua_pop(L, 1);
            if (ref->record == nullptr) continue;
            // If a script includes A and then B, and B includes C, the order is B, C, A: C is
            // pushed above the waiting A.
            for (const IncludeRef& inner : ref->record->includes) searchStack_.push_back(&inner);
        }
    } catch (const std::bad_alloc&) {
        KEEL_REPORT_ASSERT("include search space allocated");
    }
    return false;
}

int ScriptEnvironmentLookup(lua_State* L) {
    if (lua_tostring(L, 2) == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    ScriptHostImpl* host = ScriptHostImpl::FromState(L);
    if (host == nullptr) {
        KEEL_REPORT_ASSERT("host != nullptr");
        lua_pushnil(L);
        return 1;
    }
    const ScriptRecord* record = host->GetScriptRecord(host->GetCurrentScriptId());
    if (record == nullptr) {
        KEEL_REPORT_ASSERT("record != nullptr");
    } else if (host->SearchIncludes(L, record, 2)) {
        return 1;
    }
    // Reached when no include has the name, or when there is no current record.
    lua_pushvalue(L, 2);
    lua_gettable(L, LUA_GLOBALSINDEX);
    return 1;
}

int ScriptConstantGuard(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (key != nullptr) LogWrite(LOG_LEVEL_ERROR, "script assigned to the constant %s; the assignment is ignored", key);
    // Nothing is stored here, so the table keeps its old value.
    return 0;
}

}  // namespace keel
