// 16-byte compare-and-swap on POSIX systems: with g++ and clang on x86_64 it
// is the inline assembly of the seam header, so this file only makes sure
// that a 64-bit build for another processor or compiler stops here instead
// of linking without the swap.
#include "platform/os/os_atomic128.h"

#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(KEEL_ATOMIC128_INLINE)
#error "the 16-byte compare-and-swap is written for x86_64 with g++ or clang"
#endif
