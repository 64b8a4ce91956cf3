// The pools as the interpreter's allocator: a real state made with
// PoolRealloc runs a script that allocates heavily and gives everything back.
#include "keel/memory/pool.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace keel {
namespace {

// The result is left in a global because locals are gone once the chunk returns. It adds the ids
// that survived the removal of odd indexes, the length of the joined string and the 300000
// elements of the array.
const char kScript[] = R"(
local t = {}
for i = 1, 20000 do
  t[i] = { id = i, name = "item" .. i, tags = { i, i * 2, tostring(i) } }
end
local parts = {}
for i = 1, 2000 do parts[#parts + 1] = string.rep("x", i % 300) .. i end
local joined = table.concat(parts, ",")
local big = {}
for i = 1, 300000 do big[i] = i end            -- an array part above 256 KiB
for i = 1, 20000, 2 do t[i] = nil end
collectgarbage("collect")
local sum = 0
for _, v in pairs(t) do sum = sum + v.id end
result = sum + #joined + #big
)";

TEST(PoolLua, StateRunsOnThePoolsAndGivesEverythingBack) {
    ASSERT_EQ(PoolInit(nullptr), 1);
    const int32_t start = PoolGetAllocatedBytes();
    lua_State* L = lua_newstate(PoolRealloc, nullptr);
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    ASSERT_EQ(luaL_loadbuffer(L, kScript, sizeof kScript - 1, "pool_lua_test"), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    // Must run before lua_close: the array alone takes at least 8 bytes for each of its 300000
    // elements.
    EXPECT_GT(PoolGetAllocatedBytes() - start, 300000 * 8);
    lua_getglobal(L, "result");
    double sum = 0;
    for (int i = 2; i <= 20000; i += 2) sum += i;
    // The even ids add up to 100010000. The joined string's length comes on top, so the comparison
    // can be strict.
    EXPECT_GT(lua_tonumber(L, -1), sum + 300000);
    lua_close(L);
    EXPECT_EQ(PoolGetAllocatedBytes(), start);
    PoolShutdown();
}

}  // namespace
}  // namespace keel
