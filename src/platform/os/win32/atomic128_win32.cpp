// 16-byte compare-and-swap for 64-bit Windows with compilers that do not
// take the seam header's inline assembly. A 32-bit build has 4-byte pointers
// and uses the 8-byte swap of os.h instead, so there, as with g++ and clang
// on x86_64, this file compiles to nothing.
#include "platform/os/os_atomic128.h"

#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(KEEL_ATOMIC128_INLINE)

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

namespace keel {
namespace os {

bool AtomicCompareExchange128(volatile Atomic128* value, Atomic128 v, Atomic128* expected) {
    // On failure the call writes the current value into the comparand.
    LONG64 comparand[2] = {static_cast<LONG64>(expected->low), static_cast<LONG64>(expected->high)};
    BOOLEAN swapped = InterlockedCompareExchange128(
        reinterpret_cast<volatile LONG64*>(value), static_cast<LONG64>(v.high),
        static_cast<LONG64>(v.low), comparand);
    expected->low = static_cast<uint64_t>(comparand[0]);
    expected->high = static_cast<uint64_t>(comparand[1]);
    return swapped != 0;
}

}  // namespace os
}  // namespace keel

#endif
