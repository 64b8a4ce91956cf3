// keel text scrambler.
//
// Turns a short text in place into a printable scrambled form and back, with
// no change of length. Every scrambled byte lies in 32..254, and unscrambling
// restores every text whose bytes all lie in 32..254; other bytes do not
// survive the round trip. This hides text from casual reading; it is no
// encryption.
//
// Threads: keeps no state; any thread may call these functions.
// Ownership: the caller owns buf; exactly length bytes are read and written
// and no terminator is needed.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// Scrambles buf[0..length-1]. Does nothing if buf is null or length <= 0.
KEEL_API void ScrambleText(char* buf, int32_t length);

// Restores a text scrambled by ScrambleText. Does nothing if buf is null or
// length <= 0.
KEEL_API void UnscrambleText(char* buf, int32_t length);

}  // namespace keel
