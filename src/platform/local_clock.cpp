// The millisecond clock that starts near 1, setting the machine's local
// clock, and the thin time and thread wrappers.
#include <atomic>
#include <cstring>

#include "keel/platform/identity.h"
#include "platform/identity_internal.h"
#include "platform/os/os.h"

namespace keel {

namespace {

// Process-wide state of the clock: base is the monotonic reading that counts as the start and
// means something only while initialised is true. A null setter selects the system's own call.
struct ClockState {
    std::atomic<bool> initialised;
    uint32_t base;
    bool (*setter)(const os::LocalDateTime*);
};

ClockState g_clock = {{false}, 0, nullptr};
os::CriticalSection g_clockLock;

}  // namespace

// The first call fixes the base, so it returns about 1. With base 5000, a reading of 5250 gives
// 251. Unsigned subtraction stays right when the 32-bit reading wraps.
uint32_t GetElapsedMilliseconds() {
    if (!g_clock.initialised.load(std::memory_order_acquire)) {
        os::ScopedLock lock(g_clockLock);
        // Another thread may have set the base while this one waited for the lock; taking it again
        // would make the count jump back.
        if (!g_clock.initialised.load(std::memory_order_relaxed)) {
            g_clock.base = os::MonotonicMilliseconds();
            // Stored after base, with release order, so a thread that sees true without the lock
            // also sees the base.
            g_clock.initialised.store(true, std::memory_order_release);
        }
    }
    return os::MonotonicMilliseconds() - g_clock.base + 1u;
}

void ResetClockForTest() {
    os::ScopedLock lock(g_clockLock);
    g_clock.initialised.store(false);
    g_clock.base = 0;
}

void SetClockSetterForTest(bool (*setter)(const os::LocalDateTime*)) { g_clock.setter = setter; }

int SetLocalClock(time_t t) {
    struct tm local;
    if (!os::LocalTime(t, &local)) return 0;
    os::LocalDateTime record;
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    record.year = static_cast<uint16_t>(local.tm_year + 1900);
    record.month = static_cast<uint16_t>(local.tm_mon + 1);
    record.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    record.day = static_cast<uint16_t>(local.tm_mday);
    record.hour = static_cast<uint16_t>(local.tm_hour);
    record.minute = static_cast<uint16_t>(local.tm_min);
    record.second = static_cast<uint16_t>(local.tm_sec);
    record.milliseconds = 0;
    bool (*setter)(const os::LocalDateTime*) = g_clock.setter != nullptr ? g_clock.setter : os::SetLocalDateTime;
    return setter(&record) ? 1 : 0;
}

uint32_t GetCallingThreadId() { return os::CurrentThreadId(); }

time_t GetCalendarTime() { return time(nullptr); }

int ToLocalTime(time_t t, struct tm* out) {
    if (out == nullptr) return 0;
    if (os::LocalTime(t, out)) return 1;
    // A failed conversion leaves zeros, not a partly filled time.
    memset(out, 0, sizeof *out);
    return 0;
}

}  // namespace keel
