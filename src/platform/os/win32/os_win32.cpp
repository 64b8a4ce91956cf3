// Win32 backend of the operating-system seam (see src/platform/os/os.h): locks,
// interlocked operations, thread ids, local time, error texts and the
// console. Files and folders are in files_win32.cpp.
#include "platform/os/os.h"

#include "platform/os/win32/windows_api.h"

#include <cstring>
#include <new>

namespace keel {
namespace os {

// ---- Locks ---------------------------------------------------------------

static_assert(sizeof(CRITICAL_SECTION) <= 64, "CRITICAL_SECTION must fit CriticalSection storage");
static_assert(alignof(CRITICAL_SECTION) <= 8, "CRITICAL_SECTION must fit CriticalSection alignment");

static CRITICAL_SECTION* AsSection(unsigned char* storage) {
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

// Critical sections are re-entrant for their owning thread, as the contract asks.
CriticalSection::CriticalSection() { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }

CriticalSection::~CriticalSection() { DeleteCriticalSection(AsSection(storage_)); }

int32_t CriticalSection::Lock() {
    EnterCriticalSection(AsSection(storage_));
    return 1;
}

int32_t CriticalSection::Unlock() {
    LeaveCriticalSection(AsSection(storage_));
    return 1;
}

// ---- Atomic operations ------------------------------------------------------

// LONG is 32 bits on every Windows target, so an int32_t can be handed over.
static_assert(sizeof(LONG) == sizeof(int32_t), "LONG must be 32 bits");
static_assert(sizeof(LONG64) == sizeof(int64_t), "LONG64 must be 64 bits");

static volatile LONG* AsLong(volatile int32_t* value) {
    return reinterpret_cast<volatile LONG*>(value);
}

int32_t AtomicIncrement(volatile int32_t* value) { return InterlockedIncrement(AsLong(value)); }

int32_t AtomicDecrement(volatile int32_t* value) { return InterlockedDecrement(AsLong(value)); }

int32_t AtomicAdd(volatile int32_t* value, int32_t add) {
    return InterlockedExchangeAdd(AsLong(value), add);
}

int32_t AtomicExchange(volatile int32_t* value, int32_t v) {
    return InterlockedExchange(AsLong(value), v);
}

int32_t AtomicCompareExchange(volatile int32_t* value, int32_t v, int32_t expected) {
    return InterlockedCompareExchange(AsLong(value), v, expected);
}

void* AtomicExchangePointer(void* volatile* slot, void* v) {
    return InterlockedExchangePointer(slot, v);
}

// An aligned pointer-sized read is atomic on x86; volatile keeps it a real read.
void* AtomicLoadPointer(void* const volatile* slot) { return *slot; }

void* AtomicCompareExchangePointer(void* volatile* slot, void* v, void* expected) {
    return InterlockedCompareExchangePointer(slot, v, expected);
}

int64_t AtomicCompareExchange64(volatile int64_t* value, int64_t v, int64_t expected) {
    return InterlockedCompareExchange64(reinterpret_cast<volatile LONG64*>(value), v, expected);
}

// ---- Threads, time ------------------------------------------------------------

uint32_t CurrentThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

// localtime_s fills the caller's structure, so no thread shares a buffer.
bool LocalTime(time_t t, struct tm* out) {
    if (out == nullptr) return false;
    return localtime_s(out, &t) == 0;
}

// ---- Errors -----------------------------------------------------------------------

// Copies text into out (capacity bytes), cut to fit and always terminated.
static void CopyCut(const char* text, char* out, size_t capacity) {
    size_t n = strlen(text);
    if (n >= capacity) n = capacity - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

void ErrorText(int error, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(error), 0, buffer, sizeof buffer, nullptr);
    if (n == 0) {
        snprintf(buffer, sizeof buffer, "Unknown error %d", error);
        n = static_cast<DWORD>(strlen(buffer));
    }
    // System messages end in a line break (and sometimes a space before it).
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ')) --n;
    buffer[n] = '\0';
    CopyCut(buffer, out, capacity);
}

int LastError() { return static_cast<int>(GetLastError()); }

}  // namespace os
}  // namespace keel
