// Script calls through the host's protocol against the plain Lua C API, and
// packing speed of a table of 1,000 mixed fields. At exit the time of each
// kind of call is printed as a ratio to its plain counterpart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <lua.hpp>

#include "keel/platform/log.h"
#include "keel/script/script_host.h"
#include "keel/script/script_value.h"

namespace {

// Each benchmark makes its own host, loads the same small Add function and calls it with 1 and 2
// in a loop, through the host or straight through the Lua C API. A CallTimer around the loop
// stores nanoseconds per call in the global g_callTimes under the benchmark's name, and its
// destructor prints each host call beside its plain counterpart at exit. The last two benchmarks
// pack and unpack one table and report bytes per second through the framework instead.
const char kScript[] = "function Add(a, b) return a + b end";
// Id 0 loads into and calls from the globals, while this id selects a script with an environment
// of its own.
const uint32_t kScriptId = 1234;

// Nanoseconds per call of each benchmark, printed as ratios at exit.
struct CallTimes {
    std::map<std::string, double> ns;
    ~CallTimes() {
        // Each row holds the printed label, the host benchmark and the plain one. The last two
        // must equal the names given to CallTimer, or the row is skipped.
        static const char* const kPairs[][3] = {
            {"by reference", "BM_CallByReference", "BM_CallDirectCApiRef"},
            {"by name, global", "BM_CallByNameGlobal", "BM_CallDirectCApi"},
            {"by name, script", "BM_CallByNameScript", "BM_CallDirectCApiScript"},
            {"one step, ref", "BM_CallRefInOneStep", "BM_CallDirectCApiRef"},
            {"one step, global", "BM_CallInOneStepGlobal", "BM_CallDirectCApi"},
            {"one step, script", "BM_CallInOneStepScript", "BM_CallDirectCApiScript"},
        };
        std::printf("\nscript calls, host protocol against the plain Lua C API\n");
        for (const auto& pair : kPairs) {
            auto host = ns.find(pair[1]);
            auto plain = ns.find(pair[2]);
            if (host == ns.end() || plain == ns.end() || plain->second <= 0) continue;
            std::printf("%-16s host %.1f ns  plain %.1f ns  host x%.2f the time\n", pair[0], host->second,
                        plain->second, host->second / plain->second);
        }
    }
};
CallTimes g_callTimes;

// Times a benchmark's loop, per iteration, from its creation to Stop.
struct CallTimer {
    benchmark::State& state;
    const char* name;
    // Set when the object is created, so the timer must be the last thing made before the loop,
    // after the host and any reference.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void Stop() {
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        if (state.iterations() == 0) return;
        // With --benchmark_repetitions the fastest run counts: on a shared
        // machine the slower ones measure the neighbours.
        const double ns = took.count() / double(state.iterations());
        auto it = g_callTimes.ns.find(name);
        if (it == g_callTimes.ns.end() || ns < it->second) g_callTimes.ns[name] = ns;
    }
};

// Loads the source twice, once as a global function and once into the script's environment, so
// each kind of lookup finds its own Add. The length leaves out the string's closing zero. The
// caller releases the host.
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
    CallTimer timer{state, "BM_CallDirectCApi"};
    for (auto _ : state) {
        lua_getfield(L, LUA_GLOBALSINDEX, "Add");
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        // Takes the function and both arguments off the stack and leaves one result, which the pop
        // below removes. The stack is level again after each iteration, so it cannot grow however
        // many run.
        lua_pcall(L, 2, 1, 0);
        sum += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    timer.Stop();
    // Keeps the sum alive, so the compiler cannot discard the reading of results as unused work.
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
    CallTimer timer{state, "BM_CallDirectCApiScript"};
    for (auto _ : state) {
        lua_rawgeti(L, LUA_GLOBALSINDEX, static_cast<int>(kScriptId));
        lua_getfield(L, -1, "Add");
        // Moves the function into the environment table's slot. lua_pcall needs the function
        // directly below its arguments, and with the table gone one pop still levels the stack.
        lua_replace(L, -2);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        lua_pcall(L, 2, 1, 0);
        sum += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    timer.Stop();
    benchmark::DoNotOptimize(sum);
    host->Release();
}
BENCHMARK(BM_CallDirectCApiScript);

// A registry reference pushed with lua_rawgeti and called: the direct
// counterpart of BM_CallByReference.
void BM_CallDirectCApiRef(benchmark::State& state) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    int32_t ref = -1;
    // The name is looked up once here, outside the timed loop, so the loop measures the call
    // through a reference alone.
    host->RegisterFunctionRef(kScriptId, "Add", &ref);
    double sum = 0;
    CallTimer timer{state, "BM_CallDirectCApiRef"};
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        lua_pcall(L, 2, 1, 0);
        sum += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    timer.Stop();
    benchmark::DoNotOptimize(sum);
    // The reference belongs to this host, so it is given back while the host still exists.
    host->UnregisterFunctionRef(ref);
    host->Release();
}
BENCHMARK(BM_CallDirectCApiRef);

// The by-name protocol: save the stack height, push each argument and announce it with
// AddArgument, then name the function in the call itself. The id chooses between the global
// function and the script's.
void CallByName(benchmark::State& state, uint32_t id, const char* name) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    double sum = 0;
    CallTimer timer{state, name};
    for (auto _ : state) {
        int32_t top = 0;
        double value = 0;
        host->SaveTop(&top);
        lua_pushnumber(L, 1);
        host->AddArgument();
        lua_pushnumber(L, 2);
        host->AddArgument();
        // The result is read while it is still on the stack, before RestoreTop. After a failed
        // call value stays 0.
        if (host->CallFunction(id, "Add", 1)) keel::ScriptGetResults(host, "n", &value);
        host->RestoreTop(top);
        sum += value;
    }
    timer.Stop();
    benchmark::DoNotOptimize(sum);
    host->Release();
}

void BM_CallByNameGlobal(benchmark::State& state) { CallByName(state, 0, "BM_CallByNameGlobal"); }
BENCHMARK(BM_CallByNameGlobal);

void BM_CallByNameScript(benchmark::State& state) { CallByName(state, kScriptId, "BM_CallByNameScript"); }
BENCHMARK(BM_CallByNameScript);

void BM_CallByReference(benchmark::State& state) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    int32_t ref = -1;
    host->RegisterFunctionRef(kScriptId, "Add", &ref);
    double sum = 0;
    CallTimer timer{state, "BM_CallByReference"};
    for (auto _ : state) {
        int32_t top = 0;
        double value = 0;
        host->SaveTop(&top);
        // Here the function goes on the stack before its arguments, unlike the call by name.
        // CallFunctionRef therefore receives no reference, just the script id and the number of
        // results.
        host->PushFunctionRef(ref);
        lua_pushnumber(L, 1);
        host->AddArgument();
        lua_pushnumber(L, 2);
        host->AddArgument();
        if (host->CallFunctionRef(kScriptId, 1)) keel::ScriptGetResults(host, "n", &value);
        host->RestoreTop(top);
        sum += value;
    }
    timer.Stop();
    benchmark::DoNotOptimize(sum);
    host->UnregisterFunctionRef(ref);
    host->Release();
}
BENCHMARK(BM_CallByReference);

// The same calls through the one-step form (ScriptCallRef, ScriptCall).
void BM_CallRefInOneStep(benchmark::State& state) {
    keel::ScriptHost* host = MakeHost();
    int32_t ref = -1;
    host->RegisterFunctionRef(kScriptId, "Add", &ref);
    double sum = 0;
    CallTimer timer{state, "BM_CallRefInOneStep"};
    for (auto _ : state) {
        double value = 0;
        // The signature lists inputs before the > and outputs after it: two numbers in, one number
        // out through the pointer. The save, push, call and restore steps of the longer form are
        // not needed here.
        keel::ScriptCallRef(host, kScriptId, ref, "nn>n", 1.0, 2.0, &value);
        sum += value;
    }
    timer.Stop();
    benchmark::DoNotOptimize(sum);
    host->UnregisterFunctionRef(ref);
    host->Release();
}
BENCHMARK(BM_CallRefInOneStep);

void CallInOneStep(benchmark::State& state, uint32_t id, const char* name) {
    keel::ScriptHost* host = MakeHost();
    double sum = 0;
    CallTimer timer{state, name};
    for (auto _ : state) {
        double value = 0;
        // Looks Add up by name on each call, so it is compared with the plain calls that do the
        // same lookup.
        keel::ScriptCall(host, id, "Add", "nn>n", 1.0, 2.0, &value);
        sum += value;
    }
    timer.Stop();
    benchmark::DoNotOptimize(sum);
    host->Release();
}

void BM_CallInOneStepGlobal(benchmark::State& state) { CallInOneStep(state, 0, "BM_CallInOneStepGlobal"); }
BENCHMARK(BM_CallInOneStepGlobal);

void BM_CallInOneStepScript(benchmark::State& state) { CallInOneStep(state, kScriptId, "BM_CallInOneStepScript"); }
BENCHMARK(BM_CallInOneStepScript);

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

// The script's 250 rounds add four fields each, giving 1,000 fields, and every fourth one is a
// table with two more. The table is put on the stack once and stays on top, so index -1 means the
// same value in each iteration.
void BM_PackMixedTable(benchmark::State& state) {
    keel::ScriptHost* host = MakeHost();
    lua_State* L = host->GetLuaState();
    host->LoadBuffer(0, "mixed", kMixedTable, sizeof kMixedTable - 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "Mixed");
    std::vector<uint8_t> buffer(1 << 20);
    size_t packed = 0;
    for (auto _ : state) {
        uint8_t* end = keel::WriteScriptValue(L, -1, buffer.data(), static_cast<uint32_t>(buffer.size()));
        // The writer returns the position after the last byte, so the difference is the packed
        // length.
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
    // The source table has been packed, so its stack slot is cleared before the loop; the global
    // Mixed still holds it.
    lua_pop(L, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(keel::ReadScriptValue(L, buffer.data(), packed));
        // Each read leaves a new table on the stack. Without the pop the stack would grow with
        // every iteration, and the old tables could not be collected. Collector work set off by
        // these allocations is part of the measured time.
        lua_pop(L, 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * packed);
    host->Release();
}
BENCHMARK(BM_UnpackMixedTable);

}  // namespace
