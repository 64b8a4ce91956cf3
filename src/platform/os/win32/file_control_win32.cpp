// Win32 backend of the extra file services (see src/platform/os/os_file_control.h).
#include "platform/os/os_file_control.h"

#include "platform/os/os.h"
#include "platform/os/win32/crt_errors.h"
#include "platform/os/win32/windows_api.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>

namespace keel {
namespace os {

// Adds positioning, durable writing, truncation, exclusive creation and time stamps to C runtime
// streams and files on Windows. Operations that change a stream first ask for an injected fault,
// then clear the last error, so that KeepCrtError can tell whether the failed call left one or
// errno must be translated. Where the work is done on the system handle, the stream is flushed
// first, so that both agree on the contents. File times are exchanged as 32-bit seconds since
// 1970.
bool SeekStreamTo(FILE* stream, uint32_t offset) {
    return stream != nullptr && _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

// The flush makes bytes still in the stream's buffer count towards the length; a failure gives -1.
int64_t StreamLength(FILE* stream) {
    if (stream == nullptr || fflush(stream) != 0) return -1;
    return static_cast<int64_t>(_filelengthi64(_fileno(stream)));
}

// Sets errno and the last error alike, so a caller can return false at once and look like a full
// disk.
static bool InjectedFault() {
    if (!TakeFileOperationFault()) return false;
    errno = ENOSPC;
    SetLastError(ERROR_DISK_FULL);
    return true;
}

bool SyncStream(FILE* stream) {
    if (stream == nullptr || InjectedFault()) return false;
    SetLastError(ERROR_SUCCESS);
    if (fflush(stream) != 0) {
        KeepCrtError(ERROR_SUCCESS);
        return false;
    }
    // fflush hands the data to the system and FlushFileBuffers sends it on to the disk, so the
    // order matters.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) != 0;
}

bool StreamWrite(FILE* stream, const void* data, size_t count) {
    if (stream == nullptr || (data == nullptr && count != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // An empty write succeeds before the fault check and so does not use up an injected fault.
    if (count == 0) return true;
    if (InjectedFault()) return false;
    SetLastError(ERROR_SUCCESS);
    errno = 0;
    if (fwrite(data, 1, count, stream) == count) return true;
    KeepCrtError(ERROR_SUCCESS);
    return false;
}

bool FlushStream(FILE* stream) {
    if (stream == nullptr || InjectedFault()) return false;
    SetLastError(ERROR_SUCCESS);
    if (fflush(stream) == 0) return true;
    KeepCrtError(ERROR_SUCCESS);
    return false;
}

// The stream is closed even when the flush fails, so the caller must not use it again either way.
// The first failure decides the reported error.
bool CloseStream(FILE* stream) {
    if (stream == nullptr) return false;
    bool flushed = FlushStream(stream);
    DWORD saved = GetLastError();
    bool closed = fclose(stream) == 0;
    if (!flushed) SetLastError(saved);
    else if (!closed) KeepCrtError(saved);
    return flushed && closed;
}

bool TruncateStream(FILE* stream, uint64_t length) {
    // The length must fit the signed 64-bit file offset.
    if (stream == nullptr || length > 0x7FFFFFFFFFFFFFFFull || InjectedFault()) return false;
    SetLastError(ERROR_SUCCESS);
    if (fflush(stream) != 0) {
        KeepCrtError(ERROR_SUCCESS);
        return false;
    }
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (h == INVALID_HANDLE_VALUE) return false;
    // The C runtime keeps no position of its own after the flush; the
    // handle's pointer is moved to cut the file and put back.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER here;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    // Moving by zero from the current position just reads it into here; the second call goes to
    // the new end.
    if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT) || !SetFilePointerEx(h, end, nullptr, FILE_BEGIN))
        return false;
    bool cut = SetEndOfFile(h) != 0;
    // Kept because putting the pointer back can overwrite the error of a failed cut.
    DWORD e = GetLastError();
    SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
    if (!cut) SetLastError(e);
    return cut;
}

// CREATE_NEW fails if the file exists, so checking and creating are one step.
FILE* CreateNewStream(const char* path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    FILE* stream = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (stream == nullptr) {
        DWORD e = GetLastError();
        // Once _open_osfhandle succeeds the descriptor owns the handle, and closing both would
        // close it twice. The file was created by this call, so it is deleted after that.
        if (fd >= 0) _close(fd);
        else CloseHandle(h);
        DeleteFileA(path);
        SetLastError(e != ERROR_SUCCESS ? e : ERROR_GEN_FAILURE);
    }
    return stream;
}

bool ErrorIsFileExists(int error) {
    return error == static_cast<int>(ERROR_FILE_EXISTS) || error == static_cast<int>(ERROR_ALREADY_EXISTS);
}

// FILETIME counts 100 ns steps since 1601; 11644473600 s lie before 1970.
static const uint64_t kEpochDifference = 11644473600ull;

namespace {

bool SecondsOf(const FILETIME& time, uint32_t* seconds) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    uint64_t s = ticks / 10000000ull;
    // Times before 1970 or beyond 32 bits are refused. For example 116444736000000000 ticks are
    // 11644473600 s and give 0.
    if (s < kEpochDifference || s - kEpochDifference > 0xFFFFFFFFull) return false;
    *seconds = static_cast<uint32_t>(s - kEpochDifference);
    return true;
}

}  // namespace

bool FileModifyTime(const char* path, uint32_t* seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return path != nullptr && seconds != nullptr &&
           GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
           SecondsOf(data.ftLastWriteTime, seconds);
}

// Unlike FileModifyTime, a time outside the range is no failure here: the size is still returned,
// with hasTime false and seconds 0. Directories are refused.
bool FileSizeAndModifyTime(const char* path, int64_t* size, uint32_t* seconds, bool* hasTime) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path == nullptr || size == nullptr || seconds == nullptr || hasTime == nullptr ||
        !GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    *size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    *seconds = 0;
    *hasTime = SecondsOf(data.ftLastWriteTime, seconds);
    return true;
}

bool SetFileTimes(const char* path, uint32_t seconds) {
    if (path == nullptr) return false;
    HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The inverse of SecondsOf, widened to 64 bits before the sum so that it cannot overflow.
    uint64_t ticks = (static_cast<uint64_t>(seconds) + kEpochDifference) * 10000000ull;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFull);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    // Sets access and write time; the null leaves the creation time alone.
    BOOL ok = SetFileTime(h, nullptr, &time, &time);
    CloseHandle(h);
    return ok != 0;
}

}  // namespace os
}  // namespace keel
