// The lock-free free list of one size class: a LIFO of blocks whose first
// pointer-sized bytes link to the next free block.
//
// The head is one unit of two words, swapped whole: the first block's
// address, then a tag word holding the depth (number of blocks on the list)
// in its low half and a sequence number in its high half. Every push and pop
// changes the sequence, so a thread whose pop was overtaken by pops and
// pushes that brought the same block back to the front sees a different head
// and retries. With 4-byte pointers the head is exactly 8 bytes (pointer,
// 16-bit depth, 16-bit sequence) swapped by the 8-byte compare-and-swap;
// with 8-byte pointers it is 16 bytes (pointer, 32-bit depth, 32-bit
// sequence) swapped by the 16-byte one. The algorithm is the same.
//
// A pop may read the link of a block that another thread has just popped
// and is writing into. That read is harmless (chunks stay mapped until
// shutdown, and the swap then fails on the changed sequence), so it is kept
// out of the thread sanitizer's view.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/os/os.h"
#if UINTPTR_MAX > 0xFFFFFFFFu
#include "platform/os/os_atomic128.h"
#endif

namespace keel {

struct alignas(2 * sizeof(uintptr_t)) PoolFreeListHead {
    uintptr_t first;  // address of the first free block, 0 when empty
    uintptr_t tags;   // depth in the low half, sequence in the high half
};

static_assert(sizeof(PoolFreeListHead) == 2 * sizeof(uintptr_t), "head is two words");

namespace pool_detail {

constexpr unsigned kHalfBits = sizeof(uintptr_t) * 4;
constexpr uintptr_t kHalfMask = (uintptr_t(1) << kHalfBits) - 1;

inline uintptr_t HeadDepth(uintptr_t tags) { return tags & kHalfMask; }
inline uintptr_t HeadSequence(uintptr_t tags) { return tags >> kHalfBits; }

// Depth and sequence each wrap within their own half.
inline uintptr_t MakeTags(uintptr_t depth, uintptr_t sequence) {
    return (depth & kHalfMask) | ((sequence & kHalfMask) << kHalfBits);
}

// The head's words, each read atomically; the pair may be torn, which the
// compare-and-swap that follows detects.
inline PoolFreeListHead ReadHead(const PoolFreeListHead* head) {
    PoolFreeListHead h;
    h.first = __atomic_load_n(&head->first, __ATOMIC_ACQUIRE);
    h.tags = __atomic_load_n(&head->tags, __ATOMIC_ACQUIRE);
    return h;
}

// Replaces *head with v when it equals *expected; otherwise *expected
// receives the current head.
inline bool SwapHead(PoolFreeListHead* head, PoolFreeListHead v, PoolFreeListHead* expected) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    os::Atomic128 want = {expected->first, expected->tags};
    bool swapped = os::AtomicCompareExchange128(reinterpret_cast<volatile os::Atomic128*>(head),
                                                os::Atomic128{v.first, v.tags}, &want);
    expected->first = uintptr_t(want.low);
    expected->tags = uintptr_t(want.high);
    return swapped;
#else
    // The 8-byte swap (lock cmpxchg8b), inline rather than a call into the
    // seam: it is the fast path of every allocation and free.
    uint64_t want = uint64_t(expected->first) | (uint64_t(expected->tags) << 32);
    const uint64_t next = uint64_t(v.first) | (uint64_t(v.tags) << 32);
    const bool swapped = __atomic_compare_exchange_n(reinterpret_cast<volatile uint64_t*>(head), &want,
                                                     next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    expected->first = uintptr_t(want);
    expected->tags = uintptr_t(want >> 32);
    return swapped;
#endif
}

#if defined(__clang__) || defined(__GNUC__)
#define KEEL_NO_TSAN __attribute__((no_sanitize("thread")))
#else
#define KEEL_NO_TSAN
#endif

// The link in a free block's first bytes; blocks may be only 4-aligned on
// 32-bit builds, so the link is copied rather than dereferenced.
KEEL_NO_TSAN inline uintptr_t ReadLink(uintptr_t block) {
    uintptr_t next;
    std::memcpy(&next, reinterpret_cast<const void*>(block), sizeof next);
    return next;
}

inline void WriteLink(void* block, uintptr_t next) { std::memcpy(block, &next, sizeof next); }

}  // namespace pool_detail

// Pushes the count blocks first .. last, already linked from first to last,
// at the front of the list in one swap: first becomes the front block and
// last links to the block that was in front before.
inline void PoolFreeListPushChain(PoolFreeListHead* head, void* first, void* last, uint32_t count) {
    using namespace pool_detail;
    PoolFreeListHead seen = ReadHead(head);
    PoolFreeListHead next;
    next.first = reinterpret_cast<uintptr_t>(first);
    do {
        WriteLink(last, seen.first);
        next.tags = MakeTags(HeadDepth(seen.tags) + count, HeadSequence(seen.tags) + 1);
    } while (!SwapHead(head, next, &seen));
}

// Pushes block at the front of the list.
inline void PoolFreeListPush(PoolFreeListHead* head, void* block) {
    PoolFreeListPushChain(head, block, block, 1);
}

// Takes the front block, or returns null when the list is empty.
inline void* PoolFreeListPop(PoolFreeListHead* head) {
    using namespace pool_detail;
    PoolFreeListHead seen = ReadHead(head);
    PoolFreeListHead next;
    do {
        if (seen.first == 0) return nullptr;
        next.first = ReadLink(seen.first);
        next.tags = MakeTags(HeadDepth(seen.tags) - 1, HeadSequence(seen.tags) + 1);
    } while (!SwapHead(head, next, &seen));
    return reinterpret_cast<void*>(seen.first);
}

// The head's depth, read without a swap (exact only while no other thread
// changes the list).
inline uint32_t PoolFreeListDepth(const PoolFreeListHead* head) {
    return uint32_t(pool_detail::HeadDepth(pool_detail::ReadHead(head).tags));
}

}  // namespace keel
