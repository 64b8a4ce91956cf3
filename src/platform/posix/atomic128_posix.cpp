// 16-byte compare-and-swap for x86_64 with lock cmpxchg16b, written as inline
// assembly so that it needs no -mcx16 and no libatomic with either compiler.
// Under ThreadSanitizer the instruction is invisible, so the swap also tells
// the sanitizer about the acquire and release it performs.
#include "platform/os_atomic128.h"

#if UINTPTR_MAX > 0xFFFFFFFFu

#if !defined(__x86_64__)
#error "the 16-byte compare-and-swap backend is written for x86_64"
#endif

#if defined(__SANITIZE_THREAD__)
#define KEEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KEEL_TSAN 1
#endif
#endif

#if defined(KEEL_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace keel {
namespace os {

bool AtomicCompareExchange128(volatile Atomic128* value, Atomic128 v, Atomic128* expected) {
    uint64_t low = expected->low;
    uint64_t high = expected->high;
    bool swapped;
#if defined(KEEL_TSAN)
    __tsan_release(const_cast<Atomic128*>(value));
#endif
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(swapped), "+m"(*value), "+a"(low), "+d"(high)
                         : "b"(v.low), "c"(v.high)
                         : "memory");
#if defined(KEEL_TSAN)
    __tsan_acquire(const_cast<Atomic128*>(value));
#endif
    expected->low = low;
    expected->high = high;
    return swapped;
}

}  // namespace os
}  // namespace keel

#endif
