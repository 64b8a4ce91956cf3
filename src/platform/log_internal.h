// Internals of the log shared with its tests.
#pragma once

#include <ctime>

namespace keel {

// Opens a new log file in today's day folder (called under the log lock).
// Returns 1 when a file is open, 0 otherwise.
int LogOpenFile();

// Puts the log back into its state at load: no configuration, no open file,
// every level written, the system clock.
void LogResetForTest();

// Replaces the clock the log stamps lines with (null restores the system's).
void LogSetClockForTest(time_t (*clock)());

// The folder that holds this log's day folders.
const char* LogFolderForTest();

}  // namespace keel
