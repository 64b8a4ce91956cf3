// Win32 backend of the file mapping services (see src/platform/os/os_mapping.h).
#include "platform/os/os_mapping.h"

#include "platform/os/win32/windows_api.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace keel {
namespace os {

namespace {

volatile LONG g_granularityOverride = 0;

uint32_t SystemGranularity() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<uint32_t>(info.dwAllocationGranularity);
}

DWORD DesiredAccess(uint32_t access) {
    return (access & 7) == 4 ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
}

DWORD Protection(uint32_t access) {
    switch (access & 7) {
    case 1: return PAGE_WRITECOPY;
    case 2: return PAGE_READWRITE;
    default: return PAGE_READONLY;
    }
}

}  // namespace

bool OpenMappedFileHandle(const char* path, uint32_t access, FileMapping* out) {
    if (path == nullptr || out == nullptr) return false;
    HANDLE file = CreateFileA(path, DesiredAccess(access),
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    int flags = _O_BINARY | ((access & 7) == 4 ? _O_RDONLY : _O_RDWR);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    if (fd < 0) {
        CloseHandle(file);
        return false;
    }
    HANDLE mapping = CreateFileMappingA(file, nullptr, Protection(access), 0, 0, nullptr);
    if (mapping == nullptr) {
        _close(fd);
        return false;
    }
    out->descriptor = fd;
    out->handle = mapping;
    out->file = nullptr;  // unused: the mapping object is all that views need
    struct _stati64 st;
    out->length = _fstati64(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    return true;
}

void CloseMappedFileHandle(FileMapping* mapping) {
    if (mapping == nullptr) return;
    if (mapping->handle != nullptr) CloseHandle(static_cast<HANDLE>(mapping->handle));
    if (mapping->descriptor >= 0) _close(mapping->descriptor);
    mapping->handle = nullptr;
    mapping->descriptor = -1;
    mapping->file = nullptr;
}

bool MappedFileLength(const FileMapping& mapping, int64_t* length) {
    if (length == nullptr) return false;
    if (mapping.descriptor < 0) {
        // Windows refuses to cut a file below a mapping object that exists,
        // so the length when the mapping was made is still there.
        *length = mapping.length;
        return true;
    }
    struct _stati64 st;
    if (_fstati64(mapping.descriptor, &st) != 0) return false;
    *length = static_cast<int64_t>(st.st_size);
    return true;
}

// Views are made from the mapping object alone, which also keeps the file
// from being cut below it; it does not count against the C runtime's fixed
// table of descriptors (nor, under Wine, hold a descriptor of the host).
bool ReleaseMappingDescriptor(FileMapping* mapping) {
    if (mapping == nullptr || mapping->handle == nullptr) return false;
    if (mapping->descriptor >= 0) _close(mapping->descriptor);
    mapping->descriptor = -1;
    return true;
}

void* MapFileView(const FileMapping& mapping, uint32_t access, uint32_t offset, uint32_t length) {
    // A length of 0 would map to the end of the file; callers ask for a range.
    if (length == 0 || mapping.handle == nullptr) return nullptr;
    return MapViewOfFile(static_cast<HANDLE>(mapping.handle), static_cast<DWORD>(access), 0,
                         static_cast<DWORD>(offset), static_cast<SIZE_T>(length));
}

void UnmapFileView(void* base, uint32_t) {
    if (base != nullptr) UnmapViewOfFile(base);
}

uint32_t MappingGranularity() {
    LONG forced = InterlockedCompareExchange(&g_granularityOverride, 0, 0);
    return forced != 0 ? static_cast<uint32_t>(forced) : SystemGranularity();
}

bool SetDescriptorLimitForTest(uint32_t, uint32_t*) { return false; }

bool SetMappingGranularityForTest(uint32_t granularity) {
    if (granularity % SystemGranularity() != 0 || granularity > 0x40000000u) return false;
    InterlockedExchange(&g_granularityOverride, static_cast<LONG>(granularity));
    return true;
}

}  // namespace os
}  // namespace keel
