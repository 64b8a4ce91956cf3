// Loads arbitrary bytes as two script files, the first loaded by name and
// free to Include the second (or itself), with an instruction budget and a
// memory budget so that loops and huge strings end as script errors. A load
// may fail, but must leave the Lua stack as it found it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "fuzz_folder.h"
#include "keel/platform/log.h"
#include "keel/script/script_host.h"

namespace {

const size_t kMemoryBudget = 8u << 20;  // also bounds the work of library calls the hook cannot count
const int kInstructionBudget = 100000;

struct Budget {
    lua_Alloc inner;
    void* innerData;
    size_t used;
    bool limited;  // the host's own clean-up may allocate past the budget
};
Budget g_budget;
int g_instructions = 0;

void* LimitedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* b = static_cast<Budget*>(ud);
    if (b->limited && newSize > oldSize && b->used + (newSize - oldSize) > kMemoryBudget) return nullptr;
    void* result = b->inner(b->innerData, ptr, oldSize, newSize);
    if (result != nullptr || newSize == 0) b->used = b->used - oldSize + newSize;
    return result;
}

void CountInstructions(lua_State* L, lua_Debug*) {
    g_instructions += 1000;
    if (g_instructions > kInstructionBudget) luaL_error(L, "instruction budget spent");
}

// Scripts must not reach outside the scratch folder or end the process.
void RemoveDangerousGlobals(lua_State* L) {
    for (const char* name : {"os", "io", "require", "package", "module", "loadlib", "dofile", "loadfile"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = keel_fuzz::Folder("script_source_fuzz");
    static bool quiet = [] {
        keel::LogSetLevelMask(0);
        return true;
    }();
    (void)quiet;
    // The first zero byte (or the middle) divides the two files.
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
    size_t first = split != nullptr ? static_cast<size_t>(split - data) : size / 2;
    size_t secondStart = split != nullptr ? first + 1 : first;
    keel_fuzz::WriteFile(folder, "a.lua", data, first);
    keel_fuzz::WriteFile(folder, "b.lua", data + secondStart, size - secondStart);
    keel::ScriptHost* host = keel::CreateScriptHost();
    if (host == nullptr) abort();
    lua_State* L = host->GetLuaState();
    g_budget.inner = lua_getallocf(L, &g_budget.innerData);
    g_budget.used = 0;
    g_budget.limited = true;
    lua_setallocf(L, LimitedAlloc, &g_budget);
    RemoveDangerousGlobals(L);
    g_instructions = 0;
    lua_sethook(L, CountInstructions, LUA_MASKCOUNT, 1000);
    int top = lua_gettop(L);
    host->LoadScriptFile("a.lua");
    if (lua_gettop(L) != top) abort();
    g_budget.limited = false;
    lua_sethook(L, nullptr, 0, 0);
    host->Release();
    return 0;
}
