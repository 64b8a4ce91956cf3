// Thread services of the operating-system seam: threads, counting
// semaphores, sleeping and the high-resolution counter.
//
// Threads: every function may be called from any thread; a handle is waited
// for and closed by one owner. Handles are 0 when there is none.
#pragma once

#include <cstdint>

namespace keel {
namespace os {

// Starts a thread that calls entry(argument) and then exits with code 0.
// Returns its handle, or 0 when it cannot be created.
uintptr_t StartThread(void (*entry)(void*), void* argument);
// Waits without a time limit for the thread to end, then closes its handle.
// False for a null handle.
bool JoinThread(uintptr_t thread);

// An unnamed counting semaphore; 0 when it cannot be created (an initial
// count outside 0..maximum included).
uintptr_t CreateCountingSemaphore(int32_t initialCount, int32_t maximum);
// Adds one unit; false when the handle is null or the count is at its maximum.
bool PostSemaphore(uintptr_t semaphore);
// Waits without a time limit for one unit; false when the wait failed.
bool WaitSemaphore(uintptr_t semaphore);
void CloseSemaphore(uintptr_t semaphore);

// The number of processors the calling process may run on (its affinity
// where the system has one); at least 1.
int32_t ProcessorCount();

// Suspends the calling thread for at least ms milliseconds.
void SleepFor(uint32_t ms);

// Per-thread slots: one pointer per thread and slot, null until the thread
// sets it, with a hook that runs when a thread ends. When a thread ends while
// its value of a slot is not null, the value is first set back to null and
// then onThreadEnd(value) runs on that thread; a hook that sets a value again
// is called again, a few rounds at most. Slots live until the library is
// unloaded (a thread that ends after that calls no hook); there are at most
// 8 (the library uses one).
// Returns the slot, or 0 when none can be created (onThreadEnd null
// included).
uintptr_t CreateThreadSlot(void (*onThreadEnd)(void*));
// The calling thread's value of slot; null when it never set one or the slot
// is 0.
void* GetThreadSlot(uintptr_t slot);
// Stores the calling thread's value of slot; false when the slot is 0 or the
// value cannot be stored.
bool SetThreadSlot(uintptr_t slot, void* value);

// The monotonic high-resolution counter and its ticks per second; the
// frequency is 0 when the platform has no such counter.
int64_t HighResolutionCounter();
int64_t HighResolutionFrequency();

}  // namespace os
}  // namespace keel
