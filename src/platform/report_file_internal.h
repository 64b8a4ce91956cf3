// Internals of the report file shared with its tests.
#pragma once

#include <ctime>

namespace keel {

// Replaces the clock report files read the time from (null restores the
// system's).
void ReportFileSetClockForTest(time_t (*clock)());

}  // namespace keel
