// Scripts: loading through the virtual file system, includes, a registered C
// function, a constant table, typed results, and packing a script table into
// bytes that a second host unpacks.
#include <cstdio>

#include "demo.h"
#include "keel/keel.h"
#include "keel/script/script_host.h"
#include "keel/script/script_value.h"

// Two versions of DemoScript exist, and the preprocessor picks one by whether lua.hpp can be
// found. In the full one, MakeHost gives both hosts the same functions and constants, so the same
// script file can load in either. The first host calls Describe and packs the result of Inventory
// into a byte buffer; that buffer is all that passes to the second host, which unpacks it as the
// argument of Summary. Calls into a script are bracketed by SaveTop and RestoreTop, so they leave
// the Lua stack as they found it.
void DemoScript(const DemoContext& ctx);

#if __has_include(<lua.hpp>)
#include <lua.hpp>

namespace {

const char kMainScript[] = "scripts\\main.lua";

// HostScale(x): x times three, called from main.lua.
int HostScale(lua_State* L) {
    // luaL_checknumber raises a Lua error and does not return if the argument is not a number. For
    // an argument of 2 the script gets 6.
    lua_pushnumber(L, 3 * luaL_checknumber(L, 1));
    // Tells Lua how many values on top of the stack are results.
    return 1;
}

// Returns a host the caller must Release, or null if none could be created.
keel::ScriptHost* MakeHost() {
    keel::ScriptHost* host = keel::CreateScriptHost();
    if (host == nullptr) return nullptr;
    const keel::FunctionDef functions[] = {{"HostScale", HostScale}};
    host->RegisterFunctions(functions, 1);
    // The constant lists are passed without a count, so a null entry marks the end of each; the
    // function list above has its count passed instead.
    static const keel::ConstantDef rarity[] = {{"COMMON", 0}, {"RARE", 5}, {nullptr, 0}};
    static const keel::ConstantTableDef tables[] = {{"Rarity", rarity}, {nullptr, nullptr}};
    host->RegisterConstantTables(tables);
    return host;
}

void CallDescribe(keel::ScriptHost* host, uint32_t id) {
    lua_State* L = host->GetLuaState();
    int32_t top = 0;
    host->SaveTop(&top);
    // Arguments go in order, each pushed on the Lua stack and then counted in by AddArgument
    // before the next one.
    lua_pushnumber(L, 4);
    host->AddArgument();
    lua_pushnumber(L, 3);
    host->AddArgument();
    double score = 0;
    const char* label = nullptr;
    int32_t large = 0;
    // The 3 asks for three results, and the format has one letter for each: a number, a string and
    // a boolean, matching the three output variables.
    if (host->CallFunction(id, "Describe", 3) && keel::ScriptGetResults(host, "nsb", &score, &label, &large)) {
        std::printf("  Describe(4, 3) = %g, \"%s\", %s\n", score, label, large ? "true" : "false");
    }
    // Comes after the printing because label may point into a string Lua owns, which is sure to
    // stay alive only while Lua still refers to it.
    host->RestoreTop(top);
}

// Packs the table Inventory() returns; the packed length, or 0.
uint32_t PackInventory(keel::ScriptHost* host, uint32_t id, uint8_t* out, uint32_t capacity) {
    int32_t top = 0;
    host->SaveTop(&top);
    uint8_t* end = nullptr;
    // Index -1 is the top of the stack, where the single result lies. If the call fails, end stays
    // null and the function returns 0.
    if (host->CallFunction(id, "Inventory", 1)) end = keel::WriteScriptValue(host->GetLuaState(), -1, out, capacity);
    host->RestoreTop(top);
    return end != nullptr ? static_cast<uint32_t>(end - out) : 0;
}

void SummariseInSecondHost(const uint8_t* bytes, uint32_t length) {
    keel::ScriptHost* other = MakeHost();
    if (other == nullptr) return;
    uint32_t id = other->LoadScriptFile(kMainScript);
    int32_t top = 0;
    other->SaveTop(&top);
    const char* summary = nullptr;
    // The id is tested first, so nothing is unpacked for a script that did not load.
    if (id != 0 && keel::ReadScriptValue(other->GetLuaState(), bytes, length) != nullptr) {
        other->AddArgument();
        if (other->CallFunction(id, "Summary", 1) && keel::ScriptGetResults(other, "s", &summary)) {
            std::printf("  second host unpacked it: Summary = \"%s\"\n", summary);
        }
    }
    other->RestoreTop(top);
    std::printf("  closing the second host: a script host reports its string table on an\n"
                "  ASSERT line when it closes; that is a report, not a failed check:\n");
    // Pushes out the buffered text before Release, so that it appears ahead of what the host
    // reports while closing.
    std::fflush(stdout);
    other->Release();
}

}  // namespace

void DemoScript(const DemoContext& ctx) {
    DemoSection("Scripts");
    keel::SetRootPath(ctx.dataFolder);
    keel::ScriptHost* host = MakeHost();
    if (host == nullptr) return;
    uint32_t id = host->LoadScriptFile(kMainScript);
    // An id of 0 means the script did not load; its record is then not looked up and the count is
    // shown as 0.
    std::printf("  loaded %s as script %08X, includes %u script(s)\n", kMainScript, id,
                id != 0 ? static_cast<unsigned>(host->GetScriptRecord(id)->includes.size()) : 0u);
    if (id != 0) {
        CallDescribe(host, id);
        uint8_t packed[512];
        uint32_t length = PackInventory(host, id, packed, sizeof packed);
        std::printf("  Inventory() packed into %u bytes:", length);
        for (uint32_t i = 0; i < length && i < 12; ++i) std::printf(" %02X", packed[i]);
        std::printf("%s\n", length > 12 ? " ..." : "");
        if (length > 0) SummariseInSecondHost(packed, length);
        std::printf("  assigning to a constant is logged and ignored (the ERROR line below is\n"
                    "  the expected refusal):\n");
        std::fflush(stdout);
        const char poke[] = "Rarity.RARE = 1";
        // The length leaves out the terminating zero: 15 characters of the 16 in the array.
        host->LoadBuffer(0, "poke", poke, sizeof poke - 1);
    }
    std::printf("  closing the first host (the same ASSERT report of its string table):\n");
    std::fflush(stdout);
    host->Release();
}

#else

// The example build was not given Lua's headers, which a host needs to push
// arguments and to write C functions for its scripts.
void DemoScript(const DemoContext&) {
    DemoSection("Scripts");
    std::printf("  skipped: the example host is built without Lua's headers\n");
}

#endif
