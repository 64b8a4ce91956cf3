// POSIX backend of the extra file services (see src/platform/os/os_file_control.h).
#include "platform/os/os_file_control.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include "platform/os/os.h"

namespace keel {
namespace os {

// Works on stdio streams through their descriptors, and on files by path. Length, sync and
// truncation flush first, so that the descriptor calls see what stdio still buffers. Writing,
// flushing, syncing and truncating ask TakeFileOperationFault beforehand and fail with ENOSPC when
// it returns true. Path calls can match a name in another letter case through ResolvePath.
bool SeekStreamTo(FILE* stream, uint32_t offset) {
    return stream != nullptr && fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t StreamLength(FILE* stream) {
    if (stream == nullptr) return -1;
    if (fflush(stream) != 0) return -1;
    struct stat st;
    if (fstat(fileno(stream), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool SyncStream(FILE* stream) {
    if (stream == nullptr) return false;
    if (TakeFileOperationFault()) {
        errno = ENOSPC;
        return false;
    }
    if (fflush(stream) != 0) return false;
    return fsync(fileno(stream)) == 0;
}

bool StreamWrite(FILE* stream, const void* data, size_t count) {
    if (stream == nullptr || (data == nullptr && count != 0)) {
        errno = EINVAL;
        return false;
    }
    if (count == 0) return true;
    if (TakeFileOperationFault()) {
        errno = ENOSPC;
        return false;
    }
    // fwrite may come up short without setting errno, so an older error is cleared here and EIO
    // stands in if none is set.
    errno = 0;
    if (fwrite(data, 1, count, stream) == count) return true;
    if (errno == 0) errno = EIO;
    return false;
}

bool FlushStream(FILE* stream) {
    if (stream == nullptr) return false;
    if (TakeFileOperationFault()) {
        errno = ENOSPC;
        return false;
    }
    return fflush(stream) == 0;
}

// The stream is closed even when the flush fails, so it must not be used after either result. The
// flush error came first and is put back over what fclose left in errno.
bool CloseStream(FILE* stream) {
    if (stream == nullptr) return false;
    bool flushed = FlushStream(stream);
    int saved = errno;
    bool closed = fclose(stream) == 0;
    if (!flushed) errno = saved;
    return flushed && closed;
}

bool TruncateStream(FILE* stream, uint64_t length) {
    if (stream == nullptr || length > static_cast<uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        return false;
    }
    if (TakeFileOperationFault()) {
        errno = ENOSPC;
        return false;
    }
    // Bytes still buffered could otherwise be written after the cut and lengthen the file again.
    if (fflush(stream) != 0) return false;
    int r;
    do {
        r = ftruncate(fileno(stream), static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

FILE* CreateNewStream(const char* path) {
    char resolved[4096];
    if (path == nullptr || !ResolvePath(path, resolved, sizeof resolved, false)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // O_EXCL fails with EEXIST if the file is there. ResolvePath returns an existing spelling, so
    // a present "game.ini" also blocks "GAME.INI".
    int fd = open(resolved, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "w+b");
    if (stream == nullptr) {
        int saved = errno;
        close(fd);
        // The file was created by this call, so no empty one is left behind.
        unlink(resolved);
        errno = saved;
    }
    return stream;
}

bool ErrorIsFileExists(int error) { return error == EEXIST; }

namespace {

// The status of path: the path as given first (one call when it exists, as
// it mostly does), then the case-insensitive look-up.
bool StatFound(const char* path, struct stat* st) {
    char resolved[4096];
    size_t n = 0;
    for (; path[n] != '\0' && n + 1 < sizeof resolved; ++n)
        resolved[n] = path[n] == '\\' ? '/' : path[n];
    resolved[n] = '\0';
    // A path of 4096 bytes or more ends the loop early and skips this stat, as the cut copy could
    // name another file.
    if (path[n] == '\0' && stat(resolved, st) == 0) return true;
    return ResolvePath(path, resolved, sizeof resolved, true) && stat(resolved, st) == 0;
}

bool SecondsOf(const struct stat& st, uint32_t* seconds) {
    // Only 0 to 4294967295 fits; a time before 1970 is refused, not wrapped.
    if (st.st_mtime < 0 || static_cast<uint64_t>(st.st_mtime) > 0xFFFFFFFFull) return false;
    *seconds = static_cast<uint32_t>(st.st_mtime);
    return true;
}

}  // namespace

bool FileModifyTime(const char* path, uint32_t* seconds) {
    struct stat st;
    return path != nullptr && seconds != nullptr && StatFound(path, &st) && SecondsOf(st, seconds);
}

// A time outside that range does not fail the call: the size is still given, with seconds 0 and
// hasTime false.
bool FileSizeAndModifyTime(const char* path, int64_t* size, uint32_t* seconds, bool* hasTime) {
    struct stat st;
    if (path == nullptr || size == nullptr || seconds == nullptr || hasTime == nullptr ||
        !StatFound(path, &st) || S_ISDIR(st.st_mode))
        return false;
    *size = static_cast<int64_t>(st.st_size);
    *seconds = 0;
    *hasTime = SecondsOf(st, seconds);
    return true;
}

bool SetFileTimes(const char* path, uint32_t seconds) {
    char resolved[4096];
    if (path == nullptr || !ResolvePath(path, resolved, sizeof resolved, true)) return false;
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    // Entry 0 is the access time, entry 1 the modification time.
    times[1] = times[0];
    return utimensat(AT_FDCWD, resolved, times, 0) == 0;
}

}  // namespace os
}  // namespace keel
