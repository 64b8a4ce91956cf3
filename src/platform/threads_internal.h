// Internals of the thread services shared with their tests.
#pragma once

#include <cstdint>

namespace keel {

// Replaces the counter Stopwatch reads and the frequency new stopwatches
// take (null restores the platform's high-resolution counter).
void SetStopwatchCounterForTest(int64_t (*counter)(), int64_t frequency);

}  // namespace keel
