// POSIX backend of the file mapping services (see src/platform/os/os_mapping.h).
#include "platform/os/os_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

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

// The mapped file as the backend knows it apart from its descriptor: which
// file it is (device and inode) and its path, made absolute when the
// descriptor is released, so that it can be found again.
struct MappedFileIdentity {
    dev_t device;
    ino_t inode;
    char path[1];  // zero-terminated, allocated to its length
};

MappedFileIdentity* MakeIdentity(const struct stat& st, const char* path) {
    size_t length = strlen(path);
    auto* identity = static_cast<MappedFileIdentity*>(malloc(sizeof(MappedFileIdentity) + length));
    if (identity == nullptr) return nullptr;
    identity->device = st.st_dev;
    identity->inode = st.st_ino;
    memcpy(identity->path, path, length + 1);
    return identity;
}

const MappedFileIdentity* IdentityOf(const FileMapping& mapping) {
    return static_cast<const MappedFileIdentity*>(mapping.file);
}

bool SameFile(const struct stat& st, const MappedFileIdentity* identity) {
    return st.st_dev == identity->device && st.st_ino == identity->inode;
}

// A descriptor of the mapped file opened again by its path; -1 when the path
// now names another file or cannot be opened.
int ReopenMappedFile(const FileMapping& mapping, uint32_t access) {
    const MappedFileIdentity* identity = IdentityOf(mapping);
    if (identity == nullptr) return -1;
    int fd = open(identity->path, OpenFlags(access) | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !SameFile(st, identity)) {
        close(fd);
        return -1;
    }
    return fd;
}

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
    MappedFileIdentity* identity = MakeIdentity(st, resolved);
    if (identity == nullptr) {
        close(fd);
        return false;
    }
    out->descriptor = fd;
    out->handle = nullptr;
    out->length = static_cast<int64_t>(st.st_size);
    out->file = identity;
    return true;
}

void CloseMappedFileHandle(FileMapping* mapping) {
    if (mapping == nullptr) return;
    if (mapping->descriptor >= 0) close(mapping->descriptor);
    mapping->descriptor = -1;
    free(mapping->file);
    mapping->file = nullptr;
}

bool MappedFileLength(const FileMapping& mapping, int64_t* length) {
    struct stat st;
    if (length == nullptr) return false;
    if (mapping.descriptor >= 0) {
        if (fstat(mapping.descriptor, &st) != 0) return false;
    } else {
        const MappedFileIdentity* identity = IdentityOf(mapping);
        if (identity == nullptr || stat(identity->path, &st) != 0 || !SameFile(st, identity)) return false;
    }
    *length = static_cast<int64_t>(st.st_size);
    return true;
}

bool ReleaseMappingDescriptor(FileMapping* mapping) {
    if (mapping == nullptr || mapping->file == nullptr) return false;
    if (mapping->descriptor < 0) return true;
    // The path is made absolute while the descriptor still tells which file
    // it must name, so that a later change of folder or a rename is noticed.
    char* absolute = realpath(IdentityOf(*mapping)->path, nullptr);
    if (absolute == nullptr) return false;
    struct stat st;
    MappedFileIdentity* identity = nullptr;
    if (fstat(mapping->descriptor, &st) == 0 && SameFile(st, IdentityOf(*mapping)) &&
        stat(absolute, &st) == 0 && SameFile(st, IdentityOf(*mapping)))
        identity = MakeIdentity(st, absolute);
    free(absolute);
    if (identity == nullptr) return false;
    free(mapping->file);
    mapping->file = identity;
    close(mapping->descriptor);
    mapping->descriptor = -1;
    return true;
}

void* MapFileView(const FileMapping& mapping, uint32_t access, uint32_t offset, uint32_t length) {
    // Pages past the end of the file would fault when touched: refuse the
    // range, as Windows does for a range past the end of its mapping object.
    if (length == 0 || static_cast<int64_t>(offset) + length > mapping.length) return nullptr;
    int fd = mapping.descriptor >= 0 ? mapping.descriptor : ReopenMappedFile(mapping, access);
    if (fd < 0) return nullptr;
    void* base = mmap(nullptr, length, Protection(access), ShareFlags(access), fd, static_cast<off_t>(offset));
    if (fd != mapping.descriptor) close(fd);
    return base == MAP_FAILED ? nullptr : base;
}

void UnmapFileView(void* base, uint32_t length) {
    if (base != nullptr) munmap(base, length);
}

uint32_t MappingGranularity() {
    uint32_t forced = g_granularityOverride.load();
    return forced != 0 ? forced : PageSize();
}

bool SetDescriptorLimitForTest(uint32_t limit, uint32_t* previous) {
    struct rlimit now;
    if (previous == nullptr || getrlimit(RLIMIT_NOFILE, &now) != 0) return false;
    if (now.rlim_max != RLIM_INFINITY && limit > now.rlim_max) return false;
    struct rlimit lowered = now;
    lowered.rlim_cur = limit;
    if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return false;
    *previous = now.rlim_cur > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(now.rlim_cur);
    return true;
}

bool SetMappingGranularityForTest(uint32_t granularity) {
    if (granularity % PageSize() != 0) return false;
    g_granularityOverride.store(granularity);
    return true;
}

}  // namespace os
}  // namespace keel
