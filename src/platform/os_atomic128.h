// keel operating-system seam: the 16-byte compare-and-swap.
//
// Lock-free structures that pair a pointer with a counter need one atomic
// swap as wide as both. With 4-byte pointers that is the 8-byte swap of os.h
// (AtomicCompareExchange64); with 8-byte pointers it is this 16-byte one
// (lock cmpxchg16b on x86_64, InterlockedCompareExchange128 on 64-bit
// Windows). It is declared only where pointers are 8 bytes, so a 32-bit build
// cannot reach it by mistake.
#pragma once

#include <cstdint>

#if UINTPTR_MAX > 0xFFFFFFFFu

namespace keel {
namespace os {

// Two 64-bit halves, swapped as one unit. Must be 16-byte aligned.
struct alignas(16) Atomic128 {
    uint64_t low;
    uint64_t high;
};

// Full-barrier compare-and-swap: when *value equals *expected, stores v and
// returns true; otherwise copies the current value into *expected and
// returns false. Never fails for another reason.
bool AtomicCompareExchange128(volatile Atomic128* value, Atomic128 v, Atomic128* expected);

}  // namespace os
}  // namespace keel

#endif
