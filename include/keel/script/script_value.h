// keel script value packing.
//
// Turns one Lua value (number, boolean, string, nil, or a table of these,
// nested up to 14 levels below the top) into bytes and back, so a script's
// data can be stored, sent, or handed to another interpreter state. The
// encoding is one tagged value, little-endian, with no header:
//   0 number  + 8-byte IEEE double       1 boolean + 1 byte (0 or 1)
//   2 string  + bytes + zero byte         3 nil
//   4 table   + uint32 body length + key, value, key, value ...
// Strings end at their first zero byte.
//
// Threads: the writer counts nesting in one process-wide counter, so it is
// used from one thread at a time; the reader keeps no shared state.
// Ownership: the caller owns both buffers. After a failure the Lua stack may
// hold extra values; the caller restores its top (for example RestoreTop).
#pragma once

#include <cstdint>

#include "keel/export.h"

struct lua_State;

namespace keel {

enum : uint8_t {
    VALUE_NUMBER = 0,
    VALUE_BOOLEAN = 1,
    VALUE_STRING = 2,
    VALUE_NIL = 3,
    VALUE_TABLE = 4,
};

// Packs the value at stack index (absolute or negative; no pseudo-indices)
// into dest, at most capacity bytes. Returns the position behind the last
// byte written; null when the space runs out, the value holds a function,
// userdata or thread, or tables nest too deep.
KEEL_API uint8_t* WriteScriptValue(lua_State* L, int32_t index, uint8_t* dest, uint32_t capacity);

// Decodes one packed value from at most length bytes of src and pushes it.
// Returns the position behind the consumed bytes; null on truncated or
// malformed input (unknown tag, nil or NaN key, nesting deeper than the
// writer produces).
KEEL_API const uint8_t* ReadScriptValue(lua_State* L, const uint8_t* src, uint32_t length);

}  // namespace keel
