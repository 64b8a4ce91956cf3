// Stopwatch on the high-resolution counter.
//
// Tick counts are scaled to milliseconds or microseconds in two parts (whole
// seconds, then the remainder), so the product never overflows 64 bits even
// with a nanosecond counter read long after the machine started.
#include "keel/platform/threads.h"

#include "platform/os/os_threads.h"
#include "platform/threads_internal.h"

namespace keel {

namespace {

enum : int64_t { kDefaultFrequency = 0x0C800000 };

int64_t (*g_counter)() = nullptr;
int64_t g_testFrequency = 0;

int64_t Now() { return g_counter != nullptr ? g_counter() : os::HighResolutionCounter(); }

uint32_t Scale(int64_t ticks, int64_t perSecond, int64_t frequency) {
    int64_t whole = ticks / frequency;
    int64_t rest = ticks % frequency;
    return static_cast<uint32_t>(whole * perSecond + rest * perSecond / frequency);
}

}  // namespace

void SetStopwatchCounterForTest(int64_t (*counter)(), int64_t frequency) {
    g_counter = counter;
    g_testFrequency = counter != nullptr ? frequency : 0;
}

Stopwatch::Stopwatch() : frequency(kDefaultFrequency), start(0), mark(0), frameCount(0) {
    int64_t answer = g_counter != nullptr ? g_testFrequency : os::HighResolutionFrequency();
    if (answer > 0) frequency = answer;
}

void Stopwatch::Start() { start = Now(); }

void Stopwatch::Mark() { mark = Now(); }

uint32_t Stopwatch::ElapsedMilliseconds() { return Scale(Now() - start, 1000, frequency); }

uint32_t Stopwatch::ElapsedMicroseconds() { return Scale(Now() - start, 1000000, frequency); }

uint32_t Stopwatch::ElapsedTicks() { return static_cast<uint32_t>(Now() - start); }

uint32_t Stopwatch::MarkedMilliseconds() { return Scale(mark - start, 1000, frequency); }

int Stopwatch::HasElapsed(uint32_t ms) {
    if (ElapsedMilliseconds() < ms) return 0;
    Start();
    return 1;
}

int Stopwatch::CountPerSecond(int* out) {
    if (ElapsedMilliseconds() > 999) {
        if (out != nullptr) *out = frameCount;
        frameCount = 0;
        Start();
        return 1;
    }
    ++frameCount;
    return 0;
}

}  // namespace keel
