// keel operating-system seam: the 16-byte compare-and-swap.
//
// Lock-free structures that pair a pointer with a counter need one atomic
// swap as wide as both. With 4-byte pointers that is the 8-byte swap of os.h
// (AtomicCompareExchange64); with 8-byte pointers it is this 16-byte one
// (lock cmpxchg16b on x86_64, InterlockedCompareExchange128 on 64-bit
// Windows with other compilers). It is declared only where pointers are 8
// bytes, so a 32-bit build cannot reach it by mistake.
//
// With g++ and clang on x86_64 the swap is inline assembly in this header:
// it sits on the allocator's fast path, where a call per swap costs as much
// as the swap. The instruction needs no -mcx16 and no libatomic. Under
// ThreadSanitizer the instruction is invisible, so the swap also tells the
// sanitizer about the acquire and release it performs.
#pragma once

#include <cstdint>

#if UINTPTR_MAX > 0xFFFFFFFFu

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KEEL_ATOMIC128_INLINE 1
#endif

#if defined(KEEL_ATOMIC128_INLINE)
#if defined(__SANITIZE_THREAD__)
#define KEEL_ATOMIC128_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KEEL_ATOMIC128_TSAN 1
#endif
#endif
#if defined(KEEL_ATOMIC128_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif
#endif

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
#if defined(KEEL_ATOMIC128_INLINE)
inline bool AtomicCompareExchange128(volatile Atomic128* value, Atomic128 v, Atomic128* expected) {
    uint64_t low = expected->low;
    uint64_t high = expected->high;
    bool swapped;
#if defined(KEEL_ATOMIC128_TSAN)
    __tsan_release(const_cast<Atomic128*>(value));
#endif
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(swapped), "+m"(*value), "+a"(low), "+d"(high)
                         : "b"(v.low), "c"(v.high)
                         : "memory");
#if defined(KEEL_ATOMIC128_TSAN)
    __tsan_acquire(const_cast<Atomic128*>(value));
#endif
    expected->low = low;
    expected->high = high;
    return swapped;
}
#else
bool AtomicCompareExchange128(volatile Atomic128* value, Atomic128 v, Atomic128* expected);
#endif

}  // namespace os
}  // namespace keel

#endif
