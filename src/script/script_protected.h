// Table access that cannot raise into the host. Reading or writing a field
// through lua_getfield / lua_settable may run a script's metamethods, which
// may raise; these helpers run such accesses under lua_pcall and write the
// error text to the log (level 3) instead.
#pragma once

#include <lua.hpp>

namespace keel {

// Pushes t[name], t being the value at index (pseudo-indices allowed).
// Metamethods take part. On an error pushes nil. Returns whether no error
// was raised. The caller makes room for the one value pushed.
bool SafeGetField(lua_State* L, int index, const char* name);

// SafeGetField for a value the caller knows to be a table: a field the table
// holds itself, or a missing field of a table without metatable, is read
// without a protected call.
bool SafeGetTableField(lua_State* L, int index, const char* name);

// t[name] = the value on top of the stack, which is popped. Metamethods take
// part. Returns whether no error was raised.
bool SafeSetField(lua_State* L, int index, const char* name);

// Writes the text on top of the stack (when it has one) as a level-3 line
// prefixed with what; leaves the stack unchanged.
void LogLuaError(lua_State* L, const char* what);

}  // namespace keel
