// Win32 backend of the thread seam (see src/platform/os/os_threads.h): threads
// from the C runtime's _beginthreadex, kernel semaphores, thread-local
// storage with an end-of-thread hook, Sleep and the performance counter.
#include "platform/os/os_threads.h"

#include "platform/os/win32/windows_api.h"

#include <process.h>

#include <cstdlib>

namespace keel {
namespace os {

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

// Takes the start record over from the creating thread.
unsigned __stdcall RunThread(void* start) {
    ThreadStart s = *static_cast<ThreadStart*>(start);
    free(start);
    s.entry(s.argument);
    return 0;
}

HANDLE AsHandle(uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Thread slots are TLS indexes with a hook each. The hooks run from the
// image's TLS callback at DLL_THREAD_DETACH, where the ending thread's TLS
// values are still readable; unlike thread_local destructors of the mingw
// runtime, this does not depend on the order in which the runtime tears
// down its own per-thread state.
constexpr LONG kMaxThreadSlots = 8;
constexpr int kThreadEndRounds = 4;

struct ThreadSlotEntry {
    DWORD index;
    void (*onThreadEnd)(void*);
    volatile LONG ready;  // set once index and onThreadEnd are written
};

ThreadSlotEntry g_threadSlots[kMaxThreadSlots];
volatile LONG g_threadSlotCount = 0;

ThreadSlotEntry* SlotEntry(uintptr_t slot) {
    if (slot == 0 || slot > uintptr_t(kMaxThreadSlots)) return nullptr;
    ThreadSlotEntry* entry = &g_threadSlots[slot - 1];
    return __atomic_load_n(&entry->ready, __ATOMIC_ACQUIRE) != 0 ? entry : nullptr;
}

// One round over the slots: clears and hands over every non-null value of the
// calling thread; false when there was none.
bool RunThreadEndRound() {
    LONG count = __atomic_load_n(&g_threadSlotCount, __ATOMIC_ACQUIRE);
    if (count > kMaxThreadSlots) count = kMaxThreadSlots;
    bool ran = false;
    for (LONG i = 0; i < count; ++i) {
        ThreadSlotEntry* entry = SlotEntry(uintptr_t(i) + 1);
        if (entry == nullptr) continue;
        void* value = TlsGetValue(entry->index);
        if (value == nullptr) continue;
        TlsSetValue(entry->index, nullptr);
        entry->onThreadEnd(value);
        ran = true;
    }
    return ran;
}

void NTAPI ThreadSlotTlsCallback(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_DETACH) return;
    for (int round = 0; round < kThreadEndRounds && RunThreadEndRound(); ++round) {
    }
}

}  // namespace

}  // namespace os
}  // namespace keel

// The loader calls every TLS callback of an image at each thread's start and
// end, in the order of their .CRT$XL* section names; the C runtime's TLS
// directory collects them (in the DLL and in executables that link the
// objects alike). .CRT$XLB comes before the runtime's own callbacks (XLC
// and later), which tear down thread_local storage: the hooks still find it.
extern "C" {
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK keel_thread_slot_tls_callback =
    keel::os::ThreadSlotTlsCallback;
}

namespace keel {
namespace os {

uintptr_t StartThread(void (*entry)(void*), void* argument) {
    if (entry == nullptr) return 0;
    auto* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
    if (start == nullptr) return 0;
    start->entry = entry;
    start->argument = argument;
    uintptr_t thread = _beginthreadex(nullptr, 0, RunThread, start, 0, nullptr);
    if (thread == 0) free(start);
    return thread;
}

bool JoinThread(uintptr_t thread) {
    if (thread == 0) return false;
    WaitForSingleObject(AsHandle(thread), INFINITE);
    CloseHandle(AsHandle(thread));
    return true;
}

uintptr_t CreateCountingSemaphore(int32_t initialCount, int32_t maximum) {
    HANDLE semaphore = CreateSemaphoreA(nullptr, initialCount, maximum, nullptr);
    return reinterpret_cast<uintptr_t>(semaphore);
}

bool PostSemaphore(uintptr_t semaphore) {
    return semaphore != 0 && ReleaseSemaphore(AsHandle(semaphore), 1, nullptr) != 0;
}

bool WaitSemaphore(uintptr_t semaphore) {
    return semaphore != 0 && WaitForSingleObject(AsHandle(semaphore), INFINITE) == WAIT_OBJECT_0;
}

void CloseSemaphore(uintptr_t semaphore) {
    if (semaphore != 0) CloseHandle(AsHandle(semaphore));
}

uintptr_t CreateThreadSlot(void (*onThreadEnd)(void*)) {
    if (onThreadEnd == nullptr) return 0;
    LONG n = __atomic_fetch_add(&g_threadSlotCount, 1, __ATOMIC_ACQ_REL);
    if (n >= kMaxThreadSlots) return 0;
    DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return 0;  // the entry stays unused
    ThreadSlotEntry& entry = g_threadSlots[n];
    entry.index = index;
    entry.onThreadEnd = onThreadEnd;
    __atomic_store_n(&entry.ready, 1, __ATOMIC_RELEASE);
    return uintptr_t(n) + 1;
}

void* GetThreadSlot(uintptr_t slot) {
    ThreadSlotEntry* entry = SlotEntry(slot);
    if (entry == nullptr) return nullptr;
    // TlsGetValue clears the last error on success; callers on the
    // allocation path must not lose the error of the call before theirs.
    DWORD error = GetLastError();
    void* value = TlsGetValue(entry->index);
    SetLastError(error);
    return value;
}

bool SetThreadSlot(uintptr_t slot, void* value) {
    ThreadSlotEntry* entry = SlotEntry(slot);
    return entry != nullptr && TlsSetValue(entry->index, value) != 0;
}

int32_t ProcessorCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int32_t n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}

void SleepFor(uint32_t ms) { Sleep(ms); }

int64_t HighResolutionCounter() {
    LARGE_INTEGER now;
    return QueryPerformanceCounter(&now) ? now.QuadPart : 0;
}

int64_t HighResolutionFrequency() {
    LARGE_INTEGER frequency;
    return QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
}

}  // namespace os
}  // namespace keel
