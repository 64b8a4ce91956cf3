// Read access to the interpreter's table of interned strings, which Lua's
// public API does not offer. The reader mirrors the layout of Lua 5.1.5's
// lua_State, global_State and TString; ProbeStringTable checks that layout
// against behaviour it can observe before anything else here is used, and
// every reader refuses to run on a state whose probe failed.
#pragma once

#include <cstdint>

#include <lua.hpp>

namespace keel {

// Whether the layout matches this interpreter: the probe interns a fresh
// string and expects the string count to grow by one and the string to be
// found, with its text, in the bucket its hash selects.
bool ProbeStringTable(lua_State* L);

// The count of interned strings and the size of the string hash table.
void ReadStringTableSize(lua_State* L, uint32_t* count, int32_t* size);

// Calls visit for every interned string, bucket by bucket in order. Stops
// after as many strings as the table counts, so a damaged chain cannot loop.
void ForEachInternedString(lua_State* L, void (*visit)(void* context, const char* text, size_t length),
                           void* context);

}  // namespace keel
