// keel operating-system seam: the index a porter reads first.
//
// Every service the library takes from the operating system is declared in
// this folder and nowhere else; portable code includes these headers and
// never an OS header. Two backends implement all of them, posix/ and win32/
// beside this file, and the build (src/CMakeLists.txt) chooses one; nothing
// chooses a backend with #if around a whole file. Each declaration states its
// error rule. A new port implements every function of:
//
//   os.h               locks, atomics, thread id and local time, files and
//                      folders (streams, status, creation, removal), the
//                      log's low-level file, working folder, error text,
//                      console, and the tests' write-fault hook
//   os_atomic128.h     the 16-byte compare-and-swap of the pools' list heads
//   os_file_control.h  64-bit stream positions, syncs, checked writes and
//                      closes, exclusive creation, file times
//   os_file_lock.h     one writer at a time: an exclusive advisory lock
//   os_folder_list.h   listing a folder's items
//   os_identity.h      network adapters, the millisecond clock, setting the
//                      local clock, the message box
//   os_mapping.h       files mapped into memory and their views
//   os_rename.h        renaming files
//   os_replace.h       replacing a file whole through a synced temporary
//   os_text.h          ANSI code page <-> UTF-16 conversion
//   os_threads.h       threads, semaphores, sleeping, the performance counter,
//                      per-thread slots with an end-of-thread hook
//   os_window.h        window classes, the main window and its message queue,
//                      the pointer and the window's input method (with the
//                      message numbers of window_messages.h)
//
// Paths handed to these functions use the library's own spelling: '\' (or
// '/') between folders. The POSIX backend turns separators into '/' and, when
// the exact path does not exist, looks for it case-insensitively one component
// at a time, since game data is authored on a case-insensitive file system.
// The folder listings that look-up reads are cached and checked against each
// folder's modification time (posix/folder_names_posix.h).
// The Win32 backend hands paths to Windows unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace keel {
namespace os {

// Names here avoid those of the Windows API, whose headers define many of
// them as macros in the Win32 backend.

// ---- Locks ---------------------------------------------------------------

// A re-entrant lock, like a Windows critical section: the owning thread may
// enter it again and must leave it as often as it entered. Construction and
// destruction never fail. Not copyable.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    int32_t Lock();    // always 1
    int32_t Unlock();  // always 1

private:
    alignas(8) unsigned char storage_[64];
};

// Holds a CriticalSection for the life of a scope.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Lock(); }
    ~ScopedLock() { cs_.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& cs_;
};

// ---- Atomic (interlocked) operations (full barriers) -------------------------------

int32_t AtomicIncrement(volatile int32_t* value);            // new value
int32_t AtomicDecrement(volatile int32_t* value);            // new value
int32_t AtomicAdd(volatile int32_t* value, int32_t add);  // old value
int32_t AtomicExchange(volatile int32_t* value, int32_t v);   // old value
int32_t AtomicCompareExchange(volatile int32_t* value, int32_t v, int32_t expected);  // old
void* AtomicExchangePointer(void* volatile* slot, void* v);   // old value
void* AtomicLoadPointer(void* const volatile* slot);          // current value, no barrier
void* AtomicCompareExchangePointer(void* volatile* slot, void* v, void* expected);  // old
int64_t AtomicCompareExchange64(volatile int64_t* value, int64_t v, int64_t expected);  // old

// ---- Threads, time ----------------------------------------------------------

uint32_t CurrentThreadId();  // the operating system's numeric id of the calling thread

// Converts a calendar time to local broken-down time; false when it cannot.
bool LocalTime(time_t t, struct tm* out);

// ---- Files and folders --------------------------------------------------------

enum class CreateDirResult { Created, AlreadyExists, Failed };

// Creates one folder (its parent must exist). On Failed, *error receives the
// system's error code (for ErrorText), when error is not null.
CreateDirResult MakeDirectory(const char* path, int* error);

// File status. Returns false when nothing exists at path; otherwise fills the
// fields that are not null.
bool FileStatus(const char* path, bool* isFolder, int64_t* size);

// Opens a C runtime stream with fopen-style mode. For reading modes the
// case-insensitive fallback applies; modes that may create the file ("w",
// "a") first look for it the same way, folders and name, so an existing file
// spelled otherwise is the one opened, and a new file keeps the given name.
// A folder is never opened as a stream. Returns null on failure (errno holds
// the reason).
FILE* OpenStream(const char* path, const char* mode);

// Low-level append-only file for the log: opens for writing only, binary,
// appending, creating it (owner read and write) when missing. Returns -1 on
// failure; *error then receives the system's error code.
int OpenAppendFile(const char* path, int* error);
// One unbuffered write; returns the count written or -1.
int32_t FileWrite(int fd, const void* data, uint32_t count);
void FileClose(int fd);

// Fault hook for tests: the next count calls of FileWrite fail (return -1)
// as on a disk that refuses the write. 0 turns it off.
void FailNextWrites(int32_t count);

// Counted fault hook for tests, over the operations that put a written file
// on the disk: StreamWrite, FlushStream, SyncStream, CloseStream and
// TruncateStream (os_file_control.h) and the renames of CommitReplacement and
// RenameReplacing (os_replace.h). From this call on those operations are
// counted; the nth (1 = the next one) fails as on a full disk, or, when
// exitCode is not 0, the process ends at once with that code instead of
// performing it, as if it were killed just there (no buffer is flushed).
// nth 0 disarms the hook; counting goes on.
void FailNthFileOperation(int32_t nth, int exitCode);
// The number of those operations since FailNthFileOperation was last called.
int32_t FileOperationCount();
// For the backends: counts one operation; true when it must fail (the
// backend then sets the error a full disk gives and reports failure).
bool TakeFileOperationFault();

// Removes a file; false when it could not.
bool RemovePath(const char* path);

// The process's current working folder, at most capacity bytes including the
// terminator; false (and out empty) when it does not fit or cannot be read.
bool GetWorkingDirectory(char* out, size_t capacity);

// The text of a system error code (errno on POSIX, GetLastError on Windows),
// copied into out (always terminated).
void ErrorText(int error, char* out, size_t capacity);
// The calling thread's last error code (errno / GetLastError).
int LastError();

// Resolves path to the name it has on disk: separators made native and, on a
// case-sensitive file system, letter case matched component by component when
// the exact path does not exist. The last component need not exist when
// mustExist is false. Returns false when out (capacity bytes) cannot hold the
// result; out then holds an empty string.
bool ResolvePath(const char* path, char* out, size_t capacity, bool mustExist);

// ---- Console -----------------------------------------------------------------

// Writes a zero-terminated text to the standard output or error stream.
void WriteStdout(const char* text);
void WriteStderr(const char* text);

}  // namespace os
}  // namespace keel
