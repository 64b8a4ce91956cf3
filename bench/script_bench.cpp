// Script calls through the host's protocol against the plain Lua C API, and
// packing speed of a table of 1,000 mixed fields.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <lua.hpp>

#include "keel/platform/log.h"
#include "keel/script/script_host.h"
#include "keel/script/script_value.h"

namespace {

const char kScript[] = "function Add(a, b) return a + b end";
const uint32_t kScriptId = 1234;

keel::ScriptHost* MakeHost() {
    keel::LogSetLevelMask(0);
    keel::ScriptHost* host = keel::CreateScriptHost();
    host->LoadBuffer(0, "add", kScript, sizeof kScript - 1);
    host->LoadBuffer(kScriptId, "add", kScript, sizeof kScript - 1);
    return host;
}

void BM_CallDirectCApi(benchmark::State& state) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    double sum = 0;
    for (auto _ : state) {
        lua_getfield(L, LUA_GLOBALSINDEX, "Add");
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        lua_pcall(L, 2, 1, 0);
        sum += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(sum);
    host->Release();
}
BENCHMARK(BM_CallDirectCApi);

// The same call of a function in a script's environment (globals[id]), the
// direct counterpart of BM_CallByNameScript.
void BM_CallDirectCApiScript(benchmark::State& state) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    double sum = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_GLOBALSINDEX, static_cast<int>(kScriptId));
        lua_getfield(L, -1, "Add");
        lua_replace(L, -2);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        lua_pcall(L, 2, 1, 0);
        sum += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(sum);
    host->Release();
}
BENCHMARK(BM_CallDirectCApiScript);

void CallByName(benchmark::State& state, uint32_t id) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    double sum = 0;
    for (auto _ : state) {
        int32_t top = 0;
        double value = 0;
        host->SaveTop(&top);
        lua_pushnumber(L, 1);
        host->AddArgument();
        lua_pushnumber(L, 2);
        host->AddArgument();
        if (host->CallFunction(id, "Add", 1)) keel::ScriptGetResults(host, "n", &value);
        host->RestoreTop(top);
        sum += value;
    }
    benchmark::DoNotOptimize(sum);
    host->Release();
}

void BM_CallByNameGlobal(benchmark::State& state) { CallByName(state, 0); }
BENCHMARK(BM_CallByNameGlobal);

void BM_CallByNameScript(benchmark::State& state) { CallByName(state, kScriptId); }
BENCHMARK(BM_CallByNameScript);

void BM_CallByReference(benchmark::State& state) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    int32_t ref = -1;
    host->RegisterFunctionRef(kScriptId, "Add", &ref);
    double sum = 0;
    for (auto _ : state) {
        int32_t top = 0;
        double value = 0;
        host->SaveTop(&top);
        host->PushFunctionRef(ref);
        lua_pushnumber(L, 1);
        host->AddArgument();
        lua_pushnumber(L, 2);
        host->AddArgument();
        if (host->CallFunctionRef(kScriptId, 1)) keel::ScriptGetResults(host, "n", &value);
        host->RestoreTop(top);
        sum += value;
    }
    benchmark::DoNotOptimize(sum);
    host->UnregisterFunctionRef(ref);
    host->Release();
}
BENCHMARK(BM_CallByReference);

// A table of 1,000 fields: numbers, strings, booleans and small tables.
const char kMixedTable[] =
    "local t = {}\n"
    "for i = 1, 250 do\n"
    "  t[i] = i * 0.5\n"
    "  t['name' .. i] = 'value number ' .. i\n"
    "  t['flag' .. i] = (i % 2 == 0)\n"
    "  t['pos' .. i] = {x = i, y = -i}\n"
    "end\n"
    "Mixed = t\n";

void BM_PackMixedTable(benchmark::State& state) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    host->LoadBuffer(0, "mixed", kMixedTable, sizeof kMixedTable - 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "Mixed");
    std::vector<uint8_t> buffer(1 << 20);
    size_t packed = 0;
    for (auto _ : state) {
        uint8_t* end = keel::WriteScriptValue(L, -1, buffer.data(), static_cast<uint32_t>(buffer.size()));
        packed = static_cast<size_t>(end - buffer.data());
        benchmark::DoNotOptimize(end);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packed));
    host->Release();
}
BENCHMARK(BM_PackMixedTable);

void BM_UnpackMixedTable(benchmark::State& state) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    host->LoadBuffer(0, "mixed", kMixedTable, sizeof kMixedTable - 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "Mixed");
    std::vector<uint8_t> buffer(1 << 20);
    uint8_t* end = keel::WriteScriptValue(L, -1, buffer.data(), static_cast<uint32_t>(buffer.size()));
    uint32_t packed = static_cast<uint32_t>(end - buffer.data());
    lua_pop(L, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(keel::ReadScriptValue(L, buffer.data(), packed));
        lua_pop(L, 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * packed);
    host->Release();
}
BENCHMARK(BM_UnpackMixedTable);

}  // namespace
