// Win32 backend of the thread seam (see src/platform/os/os_threads.h): threads
// from the C runtime's _beginthreadex, kernel semaphores, Sleep and the
// performance counter.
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

}  // namespace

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
