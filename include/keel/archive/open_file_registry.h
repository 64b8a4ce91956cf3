// keel open-file registry.
//
// Remembers every file the second package system currently has open (its
// path, size and opening time), keyed by the address of the file's content,
// and writes the ones still open to the log on request, with the mapped and
// held byte counters, so leaked files and the memory they pin can be found.
//
// Threads: any thread; the registry takes its own lock, and the counters are
// atomic (a report may mix values of different moments).
// Ownership: the registry copies the path; nothing is handed out.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// Adds key (the content's address) with path (cut to 259 characters) and
// size. False (an assertion report) when key is 0, path is null or key is
// already registered; the first record then stays.
KEEL_API bool RegisterOpenFile(uintptr_t key, const char* path, uint32_t size);
// Removes key. False (an assertion report) when key is 0 or not registered.
KEEL_API bool UnregisterOpenFile(uintptr_t key);
// Logs every registered file at level 3 in key order, then one level-6
// summary of the count, their total size, MappedViewBytes and HeldBytes.
// Always true.
KEEL_API bool ReportOpenFiles();

// A second byte counter, printed beside the mapped bytes; kept by the host.
KEEL_API void AddHeldBytes(int32_t n);
KEEL_API void SubHeldBytes(int32_t n);
KEEL_API int32_t HeldBytes();

}  // namespace keel
