// Advisory locks that keep a second writer away from a file.
//
// The lock is exclusive and is never waited for. It is advisory: readers
// that take no lock read on (POSIX flock; on Windows one byte far past any
// data is locked, so reads and writes of the content are not hindered).
// Two openings of one file conflict even inside one process. The lock ends
// when the stream is closed.
//
// Threads: any thread.
#pragma once

#include <cstdio>

namespace keel {
namespace os {

enum class LockResult {
    Locked,
    Busy,    // another opening holds the lock
    Failed,  // LastError() gives the reason
};

LockResult LockStreamExclusive(FILE* stream);

// True where a file that is open cannot be replaced by a rename (Windows):
// a writer that replaces a file it holds locked must close it first. Where
// this is true, any other writer's open file blocks the rename too, so
// closing first lets no second writer lose its work.
bool OpenFilesBlockReplacement();

}  // namespace os
}  // namespace keel
