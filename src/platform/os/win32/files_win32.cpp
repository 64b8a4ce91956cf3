// Win32 backend of the operating-system seam (see src/platform/os/os.h): files,
// folders and paths. Paths go to Windows as given: it accepts both '\' and
// '/' and matches names without regard to case, so nothing is rewritten.
#include "platform/os/os.h"

#include "platform/os/win32/windows_api.h"
#include "platform/os/win32/crt_errors.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstring>

namespace keel {
namespace os {

// ---- Files and folders ----------------------------------------------------------

static bool IsFolder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file in the folder's place is a failure, not an existing folder.
CreateDirResult MakeDirectory(const char* path, int* error) {
    if (CreateDirectoryA(path, nullptr)) return CreateDirResult::Created;
    DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS && IsFolder(path)) return CreateDirResult::AlreadyExists;
    if (error != nullptr) *error = static_cast<int>(e);
    return CreateDirResult::Failed;
}

bool FileStatus(const char* path, bool* isFolder, int64_t* size) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (size != nullptr) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
        attributes = data.dwFileAttributes;
        bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        uint64_t bytes = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        *size = folder ? 0 : static_cast<int64_t>(bytes);
    }
    if (isFolder != nullptr) *isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

FILE* OpenStream(const char* path, const char* mode) { return fopen(path, mode); }

int OpenAppendFile(const char* path, int* error) {
    SetLastError(ERROR_SUCCESS);
    int fd = _open(path, _O_WRONLY | _O_BINARY | _O_APPEND | _O_CREAT, _S_IREAD | _S_IWRITE);
    if (fd < 0 && error != nullptr) {
        DWORD e = GetLastError();
        *error = static_cast<int>(e != ERROR_SUCCESS ? e : ErrnoAsSystemError(errno));
    }
    return fd;
}

static volatile int32_t g_failWrites = 0;

void FailNextWrites(int32_t count) { AtomicExchange(&g_failWrites, count); }

// Takes one injected failure when any is pending.
static bool TakeInjectedFailure() {
    int32_t pending = g_failWrites;
    while (pending > 0) {
        int32_t seen = AtomicCompareExchange(&g_failWrites, pending - 1, pending);
        if (seen == pending) return true;
        pending = seen;
    }
    return false;
}

int32_t FileWrite(int fd, const void* data, uint32_t count) {
    if (TakeInjectedFailure()) {
        errno = ENOSPC;
        SetLastError(ERROR_DISK_FULL);
        return -1;
    }
    return _write(fd, data, count);
}

void FileClose(int fd) { _close(fd); }

bool RemovePath(const char* path) { return DeleteFileA(path) != 0; }

bool GetWorkingDirectory(char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    DWORD size = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    DWORD n = GetCurrentDirectoryA(size, out);
    // On success n excludes the terminator; a buffer too small yields the size needed.
    if (n == 0 || n >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Windows resolves separators and letter case itself: the path is kept as given.
bool ResolvePath(const char* path, char* out, size_t capacity, bool mustExist) {
    if (path == nullptr || out == nullptr || capacity == 0) return false;
    size_t n = strlen(path);
    if (n >= capacity || (mustExist && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, path, n + 1);
    return true;
}

}  // namespace os
}  // namespace keel
