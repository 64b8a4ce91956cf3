// Win32 backend of the extra file services (see src/platform/os/os_file_control.h).
#include "platform/os/os_file_control.h"

#include "platform/os/win32/windows_api.h"

#include <io.h>

namespace keel {
namespace os {

bool SeekStreamTo(FILE* stream, uint32_t offset) {
    return stream != nullptr && _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

int64_t StreamLength(FILE* stream) {
    if (stream == nullptr || fflush(stream) != 0) return -1;
    return static_cast<int64_t>(_filelengthi64(_fileno(stream)));
}

bool SyncStream(FILE* stream) {
    if (stream == nullptr || fflush(stream) != 0) return false;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) != 0;
}

// FILETIME counts 100 ns steps since 1601; 11644473600 s lie before 1970.
static const uint64_t kEpochDifference = 11644473600ull;

bool FileModifyTime(const char* path, uint32_t* seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path == nullptr || seconds == nullptr ||
        !GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return false;
    uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
    uint64_t s = ticks / 10000000ull;
    if (s < kEpochDifference || s - kEpochDifference > 0xFFFFFFFFull) return false;
    *seconds = static_cast<uint32_t>(s - kEpochDifference);
    return true;
}

bool SetFileTimes(const char* path, uint32_t seconds) {
    if (path == nullptr) return false;
    HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    uint64_t ticks = (static_cast<uint64_t>(seconds) + kEpochDifference) * 10000000ull;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFull);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    BOOL ok = SetFileTime(h, nullptr, &time, &time);
    CloseHandle(h);
    return ok != 0;
}

}  // namespace os
}  // namespace keel
