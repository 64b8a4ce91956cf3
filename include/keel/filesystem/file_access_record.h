// keel file-access record.
//
// While recording, every opening for reading through the virtual file system
// (OpenFile without forWriting, OpenPackedFile), successful or not, adds one
// line to a 64 MiB memory buffer: local month-day hour:minute:second, the
// thread id, the path and the size (the file's size for a packed file, 0 for
// a disk file or a failed opening). The buffer goes to a text file in the
// current folder when it is full and when recording stops, named
//   file_access_MMDD_HHMMSS.txt
// (file_access_MMDD_HHMMSS_2.txt, _3, ... when that name is taken, so two
// write-outs within one second both survive). Each file ends with a line
// naming the thread that started recording.
//
// Threads: RecordFileAccess may be called from any thread (one lock
// serialises it); the host pairs each start with a stop.
// Ownership: the record owns its buffer; nothing is returned to the caller.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// 1 while recording. Read without a lock by the virtual file system; changed
// only by StartFileAccessRecord and StopFileAccessRecord.
KEEL_API extern volatile int32_t fileAccessRecording;

// Starts recording; 0 (with an assertion report) when the buffer cannot be
// allocated. Starting while already recording keeps the current buffer; 1.
KEEL_API int32_t StartFileAccessRecord();
// Stops recording and writes the buffer out; always 1 (nothing is written
// when recording was not running).
KEEL_API int32_t StopFileAccessRecord();
// Adds one line for path; nothing when not recording (or path is null, which
// is an assertion report).
KEEL_API void RecordFileAccess(const char* path, uint32_t size);

}  // namespace keel
