// Feeds arbitrary bytes to ReadScriptValue. Whatever decodes must pack again
// within the bytes it came from (packing drops duplicate keys and never grows
// a value), and the packed form must decode and pack to the same length.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <lua.hpp>

#include "keel/platform/log.h"
#include "keel/script/script_value.h"

namespace {

lua_State* State() {
    static lua_State* L = [] {
        keel::LogSetLevelMask(0);  // the reader logs every refusal
        return luaL_newstate();
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = State();
    lua_settop(L, 0);
    const uint8_t* end = keel::ReadScriptValue(L, data, static_cast<uint32_t>(size));
    if (end == nullptr) {
        lua_settop(L, 0);
        return 0;
    }
    if (end <= data || end > data + size || lua_gettop(L) != 1) abort();
    size_t consumed = static_cast<size_t>(end - data);
    std::vector<uint8_t> packed(consumed);
    uint8_t* packedEnd = keel::WriteScriptValue(L, 1, packed.data(), static_cast<uint32_t>(packed.size()));
    if (packedEnd == nullptr || lua_gettop(L) != 1) abort();
    uint32_t length = static_cast<uint32_t>(packedEnd - packed.data());
    if (keel::ReadScriptValue(L, packed.data(), length) != packed.data() + length) abort();
    std::vector<uint8_t> again(length);
    if (keel::WriteScriptValue(L, 2, again.data(), length) != again.data() + length) abort();
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
