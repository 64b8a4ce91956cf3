// POSIX backend of the operating-system seam (see src/platform/os/os.h).
#include "platform/os/os.h"

#include "platform/os/posix/folder_names_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace keel {
namespace os {

// ---- Locks ---------------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= 64, "mutex must fit CriticalSection storage");

static pthread_mutex_t* AsMutex(unsigned char* storage) {
    return reinterpret_cast<pthread_mutex_t*>(storage);
}

CriticalSection::CriticalSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (storage_) pthread_mutex_t, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(AsMutex(storage_)); }

int32_t CriticalSection::Lock() {
    pthread_mutex_lock(AsMutex(storage_));
    return 1;
}

int32_t CriticalSection::Unlock() {
    pthread_mutex_unlock(AsMutex(storage_));
    return 1;
}

// ---- Atomic operations ------------------------------------------------------

int32_t AtomicIncrement(volatile int32_t* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t AtomicDecrement(volatile int32_t* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t AtomicAdd(volatile int32_t* value, int32_t add) {
    return __atomic_fetch_add(value, add, __ATOMIC_SEQ_CST);
}

int32_t AtomicExchange(volatile int32_t* value, int32_t v) {
    return __atomic_exchange_n(value, v, __ATOMIC_SEQ_CST);
}

int32_t AtomicCompareExchange(volatile int32_t* value, int32_t v, int32_t expected) {
    __atomic_compare_exchange_n(value, &expected, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

void* AtomicExchangePointer(void* volatile* slot, void* v) {
    return __atomic_exchange_n(slot, v, __ATOMIC_SEQ_CST);
}

void* AtomicLoadPointer(void* const volatile* slot) {
    return __atomic_load_n(slot, __ATOMIC_RELAXED);
}

void* AtomicCompareExchangePointer(void* volatile* slot, void* v, void* expected) {
    __atomic_compare_exchange_n(slot, &expected, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

int64_t AtomicCompareExchange64(volatile int64_t* value, int64_t v, int64_t expected) {
    __atomic_compare_exchange_n(value, &expected, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

// ---- Threads, time ------------------------------------------------------------

// The id is asked once per thread (a system call) and kept; a forked child,
// whose only thread has a new id, forgets the copy it inherited.
static thread_local uint32_t t_threadId = 0;

static void ForgetThreadId() { t_threadId = 0; }

uint32_t CurrentThreadId() {
    uint32_t id = t_threadId;
    if (id != 0) return id;
    static const int forgetInChild = pthread_atfork(nullptr, nullptr, ForgetThreadId);
    (void)forgetInChild;
    id = static_cast<uint32_t>(syscall(SYS_gettid));
    t_threadId = id;
    return id;
}

bool LocalTime(time_t t, struct tm* out) { return localtime_r(&t, out) != nullptr; }

// ---- Paths ----------------------------------------------------------------------

// Copies path with every '\' turned into '/'. False when it does not fit.
static bool NativeSeparators(const char* path, char* out, size_t capacity) {
    size_t i = 0;
    for (; path[i] != '\0'; ++i) {
        if (i + 1 >= capacity) {
            out[0] = '\0';
            return false;
        }
        out[i] = path[i] == '\\' ? '/' : path[i];
    }
    out[i] = '\0';
    return true;
}

static bool Exists(const char* nativePath) {
    struct stat st;
    return stat(nativePath, &st) == 0;
}

// Appends one component (with a '/' before it unless out is empty or ends in
// '/') to out, which holds length bytes. False when it does not fit.
static bool AppendComponent(char* out, size_t* length, size_t capacity, const char* name,
                            size_t nameLength) {
    size_t need = *length + nameLength + 2;
    if (need > capacity) return false;
    if (*length > 0 && out[*length - 1] != '/') out[(*length)++] = '/';
    memcpy(out + *length, name, nameLength);
    *length += nameLength;
    out[*length] = '\0';
    return true;
}

// Walks native path one component at a time, matching each that does not
// exist exactly against its folder's entries without regard to case.
static bool ResolveEachComponent(const char* native, char* out, size_t capacity, bool mustExist) {
    size_t length = 0;
    out[0] = '\0';
    const char* p = native;
    if (*p == '/') {
        out[length++] = '/';
        out[length] = '\0';
        while (*p == '/') ++p;
    }
    bool folderExists = true;
    char found[256];
    while (*p != '\0') {
        const char* end = strchr(p, '/');
        size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
        const char* use = p;
        if (folderExists) {
            if (!AppendComponent(out, &length, capacity, p, n)) return false;
            if (!Exists(out)) {
                out[length - n] = '\0';
                length -= n;
                if (n > 0 && FindEntryNoCase(out, p, n, found, sizeof found) == NameLookup::Found) {
                    use = found;
                } else {
                    folderExists = false;
                    if (mustExist) return false;
                }
                if (!AppendComponent(out, &length, capacity, use, use == found ? strlen(found) : n))
                    return false;
            }
        } else if (!AppendComponent(out, &length, capacity, p, n)) {
            return false;
        }
        p += n;
        while (*p == '/') ++p;
    }
    return true;
}

// Resolves a native path that does not exist as spelled. Most often only its
// last component is spelled differently (or missing) and its folder exists
// as given: then one look-up in that folder's listing answers. Otherwise the
// path is walked component by component.
static bool ResolveNoCase(const char* native, char* out, size_t capacity, bool mustExist) {
    const char* slash = strrchr(native, '/');
    const char* last = slash != nullptr ? slash + 1 : native;
    size_t folderLength = slash != nullptr ? static_cast<size_t>(slash - native) : 0;
    size_t n = strlen(last);
    if (n == 0 || folderLength + n + 2 > capacity || folderLength >= 4096)
        return ResolveEachComponent(native, out, capacity, mustExist);
    char folder[4096];
    memcpy(folder, native, folderLength);
    folder[folderLength] = '\0';
    if (slash == native) memcpy(folder, "/", 2);  // a file in the root folder
    char found[256];
    NameLookup lookup = FindEntryNoCase(folder, last, n, found, sizeof found);
    if (lookup == NameLookup::NoFolder) return ResolveEachComponent(native, out, capacity, mustExist);
    if (lookup == NameLookup::Missing && mustExist) {
        out[0] = '\0';
        return false;
    }
    const char* name = lookup == NameLookup::Found ? found : last;
    size_t nameLength = strlen(name);
    if (folderLength + nameLength + 2 > capacity) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, native, folderLength + (slash != nullptr ? 1 : 0));
    memcpy(out + folderLength + (slash != nullptr ? 1 : 0), name, nameLength + 1);
    return true;
}

bool ResolvePath(const char* path, char* out, size_t capacity, bool mustExist) {
    if (path == nullptr || out == nullptr || capacity == 0) return false;
    char native[4096];
    if (!NativeSeparators(path, native, sizeof native) || strlen(native) >= capacity) {
        out[0] = '\0';
        return false;
    }
    if (Exists(native)) {
        memcpy(out, native, strlen(native) + 1);
        return true;
    }
    if (!ResolveNoCase(native, out, capacity, mustExist)) {
        if (mustExist) {
            out[0] = '\0';
            return false;
        }
        // Nothing better is known: the path as given, with native separators.
        memcpy(out, native, strlen(native) + 1);
    }
    return true;
}

// ---- Files and folders ----------------------------------------------------------

CreateDirResult MakeDirectory(const char* path, int* error) {
    char resolved[4096];
    if (!ResolvePath(path, resolved, sizeof resolved, false)) {
        if (error != nullptr) *error = ENAMETOOLONG;
        return CreateDirResult::Failed;
    }
    if (mkdir(resolved, 0777) == 0) return CreateDirResult::Created;
    int e = errno;
    struct stat st;
    if (e == EEXIST && stat(resolved, &st) == 0 && S_ISDIR(st.st_mode))
        return CreateDirResult::AlreadyExists;
    if (error != nullptr) *error = e;
    return CreateDirResult::Failed;
}

bool FileStatus(const char* path, bool* isFolder, int64_t* size) {
    char native[4096];
    if (!NativeSeparators(path, native, sizeof native)) return false;
    struct stat st;
    if (stat(native, &st) != 0) {
        char resolved[4096];
        if (errno != ENOENT && errno != ENOTDIR) return false;
        if (!ResolveNoCase(native, resolved, sizeof resolved, true)) return false;
        if (stat(resolved, &st) != 0) return false;
    }
    if (isFolder != nullptr) *isFolder = S_ISDIR(st.st_mode);
    if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
    return true;
}

// A mode that may create the file ("w", "a", and their update forms) first
// looks for the file under another spelling, so that writing "GAME.INI"
// replaces an existing "game.ini" instead of making a second file beside it.
namespace {

// fopen opens a folder for reading as if it were a file (every read then
// fails); a stream is only ever a file's, as on Windows.
FILE* RefuseFolder(FILE* f) {
    struct stat st;
    if (f == nullptr || fstat(fileno(f), &st) != 0 || !S_ISDIR(st.st_mode)) return f;
    fclose(f);
    errno = EISDIR;
    return nullptr;
}

FILE* OpenStreamAsSpelled(const char* path, const char* mode) {
    char native[4096];
    if (!NativeSeparators(path, native, sizeof native)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    bool reading = mode[0] == 'r';
    if (!reading && !Exists(native)) {
        char resolved[4096];
        return fopen(ResolveNoCase(native, resolved, sizeof resolved, false) ? resolved : native, mode);
    }
    FILE* f = fopen(native, mode);
    if (f != nullptr || (errno != ENOENT && errno != ENOTDIR)) return f;
    char resolved[4096];
    if (!ResolveNoCase(native, resolved, sizeof resolved, reading) ||
        strcmp(resolved, native) == 0) {
        errno = ENOENT;
        return nullptr;
    }
    return fopen(resolved, mode);
}

}  // namespace

FILE* OpenStream(const char* path, const char* mode) {
    FILE* f = OpenStreamAsSpelled(path, mode);
    return mode[0] == 'r' ? RefuseFolder(f) : f;
}

int OpenAppendFile(const char* path, int* error) {
    char resolved[4096];
    if (!ResolvePath(path, resolved, sizeof resolved, false)) {
        if (error != nullptr) *error = ENAMETOOLONG;
        return -1;
    }
    int fd = open(resolved, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 && error != nullptr) *error = errno;
    return fd;
}

static volatile int32_t g_failWrites = 0;

void FailNextWrites(int32_t count) { AtomicExchange(&g_failWrites, count); }

int32_t FileWrite(int fd, const void* data, uint32_t count) {
    if (__atomic_load_n(&g_failWrites, __ATOMIC_RELAXED) > 0 && AtomicDecrement(&g_failWrites) >= 0) {
        errno = ENOSPC;
        return -1;
    }
    ssize_t n;
    do {
        n = write(fd, data, count);
    } while (n < 0 && errno == EINTR);
    return static_cast<int32_t>(n);
}

void FileClose(int fd) { close(fd); }

bool RemovePath(const char* path) {
    char resolved[4096];
    if (!ResolvePath(path, resolved, sizeof resolved, true)) return false;
    return remove(resolved) == 0;
}

bool GetWorkingDirectory(char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    if (getcwd(out, capacity) == nullptr) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void ErrorText(int error, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    char buffer[256];
    const char* text = strerror_r(error, buffer, sizeof buffer);
    size_t n = strlen(text);
    if (n >= capacity) n = capacity - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

int LastError() { return errno; }

}  // namespace os
}  // namespace keel
