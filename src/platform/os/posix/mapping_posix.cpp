// POSIX backend of the file mapping services (see src/platform/os/os_mapping.h).
#include "platform/os/os_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/os/os.h"

namespace keel {
namespace os {

namespace {

std::atomic<uint32_t> g_granularityOverride{0};

uint32_t PageSize() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint32_t>(page) : 4096u;
}

int OpenFlags(uint32_t access) { return (access & 7) == 4 ? O_RDONLY : O_RDWR; }

int Protection(uint32_t access) {
    return (access & 7) == 4 ? PROT_READ : PROT_READ | PROT_WRITE;
}

// Copy on write maps privately; the other modes share the file's pages.
int ShareFlags(uint32_t access) { return (access & 7) == 1 ? MAP_PRIVATE : MAP_SHARED; }

}  // namespace

bool OpenMappedFileHandle(const char* path, uint32_t access, FileMapping* out) {
    char resolved[4096];
    if (path == nullptr || out == nullptr || !ResolvePath(path, resolved, sizeof resolved, true))
        return false;
    int fd = open(resolved, OpenFlags(access) | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // A mapping of an empty file cannot be made (as on Windows), nor of a folder.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        close(fd);
        return false;
    }
    out->descriptor = fd;
    out->handle = nullptr;
    out->length = static_cast<int64_t>(st.st_size);
    return true;
}

void CloseMappedFileHandle(FileMapping* mapping) {
    if (mapping == nullptr || mapping->descriptor < 0) return;
    close(mapping->descriptor);
    mapping->descriptor = -1;
}

bool MappedFileLength(const FileMapping& mapping, int64_t* length) {
    struct stat st;
    if (length == nullptr || fstat(mapping.descriptor, &st) != 0) return false;
    *length = static_cast<int64_t>(st.st_size);
    return true;
}

void* MapFileView(const FileMapping& mapping, uint32_t access, uint32_t offset, uint32_t length) {
    // Pages past the end of the file would fault when touched: refuse the
    // range, as Windows does for a range past the end of its mapping object.
    if (length == 0 || static_cast<int64_t>(offset) + length > mapping.length) return nullptr;
    void* base = mmap(nullptr, length, Protection(access), ShareFlags(access), mapping.descriptor,
                      static_cast<off_t>(offset));
    return base == MAP_FAILED ? nullptr : base;
}

void UnmapFileView(void* base, uint32_t length) {
    if (base != nullptr) munmap(base, length);
}

uint32_t MappingGranularity() {
    uint32_t forced = g_granularityOverride.load();
    return forced != 0 ? forced : PageSize();
}

bool SetMappingGranularityForTest(uint32_t granularity) {
    if (granularity % PageSize() != 0) return false;
    g_granularityOverride.store(granularity);
    return true;
}

}  // namespace os
}  // namespace keel
