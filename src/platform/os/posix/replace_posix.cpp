// POSIX backend of whole-file replacement (see src/platform/os/os_replace.h).
#include "platform/os/os_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/os.h"
#include "platform/os/os_file_control.h"

namespace keel {
namespace os {

namespace {

const char kTemporarySuffix[] = ".keel-new";

bool CopyPath(char* out, size_t capacity, const char* text) {
    size_t n = strlen(text);
    if (n >= capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(out, text, n + 1);
    return true;
}

// The native path of target with a symbolic link followed to the file it
// names (a dangling link is replaced itself).
bool ResolveTarget(const char* target, char* out, size_t capacity) {
    char resolved[4096];
    if (!ResolvePath(target, resolved, sizeof resolved, false)) {
        errno = ENAMETOOLONG;
        return false;
    }
    struct stat st;
    if (lstat(resolved, &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (realpath(resolved, real) != nullptr) return CopyPath(out, capacity, real);
    }
    return CopyPath(out, capacity, resolved);
}

// "folder/.name.keel-new" for a native "folder/name".
bool TemporaryFor(const char* native, char* out, size_t capacity) {
    const char* slash = strrchr(native, '/');
    size_t folder = slash != nullptr ? static_cast<size_t>(slash - native) + 1 : 0;
    const char* name = native + folder;
    if (name[0] == '\0' || folder + 1 + strlen(name) + sizeof kTemporarySuffix > capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(out, native, folder);
    out[folder] = '.';
    memcpy(out + folder + 1, name, strlen(name));
    memcpy(out + folder + 1 + strlen(name), kTemporarySuffix, sizeof kTemporarySuffix);
    return true;
}

// Puts the folder entry of a file just created, renamed or removed on the disk.
bool SyncFolderOf(const char* native) {
    char folder[4096];
    const char* slash = strrchr(native, '/');
    if (slash == nullptr) {
        CopyPath(folder, sizeof folder, ".");
    } else {
        size_t n = slash == native ? 1 : static_cast<size_t>(slash - native);
        if (n >= sizeof folder) return false;
        memcpy(folder, native, n);
        folder[n] = '\0';
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int r = fsync(fd);
    // Some file systems cannot sync a folder; the rename itself is done.
    bool ok = r == 0 || errno == EINVAL || errno == ENOTSUP;
    close(fd);
    return ok;
}

// Opens and locks the temporary, retrying when the name was taken over
// (renamed or removed) by the writer that held the lock before.
ReplaceResult OpenTemporary(const char* temporary, int* out) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open(temporary, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return ReplaceResult::Failed;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            close(fd);
            errno = e;
            return e == EWOULDBLOCK ? ReplaceResult::Busy : ReplaceResult::Failed;
        }
        struct stat held;
        struct stat named;
        if (fstat(fd, &held) == 0 && stat(temporary, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            *out = fd;
            return ReplaceResult::Ready;
        }
        close(fd);
    }
    errno = EBUSY;
    return ReplaceResult::Busy;
}

// Removes and closes the temporary a beginning could not prepare, keeping
// the system's reason in errno.
ReplaceResult DropTemporary(Replacement* r, int fd) {
    int e = errno;
    unlink(r->temporary);
    close(fd);
    errno = e;
    r->temporary[0] = '\0';
    return ReplaceResult::Failed;
}

}  // namespace

bool ReplacementNameFor(const char* target, char* out, size_t capacity) {
    char native[REPLACEMENT_PATH_SIZE];
    if (target == nullptr || out == nullptr || !ResolveTarget(target, native, sizeof native))
        return false;
    return TemporaryFor(native, out, capacity);
}

ReplaceResult BeginReplacement(const char* target, Replacement* r) {
    ClearReplacement(r);
    if (target == nullptr || !ResolveTarget(target, r->target, sizeof r->target))
        return ReplaceResult::Failed;
    struct stat st;
    bool exists = stat(r->target, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return ReplaceResult::Failed;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        r->stream = fopen(r->target, "wb");
        r->inPlace = r->stream != nullptr;
        return r->inPlace ? ReplaceResult::Ready : ReplaceResult::Failed;
    }
    if (!TemporaryFor(r->target, r->temporary, sizeof r->temporary)) return ReplaceResult::Failed;
    int fd = -1;
    ReplaceResult opened = OpenTemporary(r->temporary, &fd);
    if (opened != ReplaceResult::Ready) {
        r->temporary[0] = '\0';
        return opened;
    }
    // What a killed writer left is cut away; the new file gets the old
    // one's permissions.
    if (ftruncate(fd, 0) != 0 || (exists && fchmod(fd, st.st_mode & 07777) != 0))
        return DropTemporary(r, fd);
    r->stream = fdopen(fd, "w+b");
    return r->stream != nullptr ? ReplaceResult::Ready : DropTemporary(r, fd);
}

bool PrepareReplacement(Replacement* r) {
    if (r == nullptr || r->stream == nullptr) {
        errno = EBADF;
        return false;
    }
    if (r->prepared) return true;
    r->prepared = r->inPlace ? FlushStream(r->stream) : SyncStream(r->stream);
    return r->prepared;
}

bool CommitReplacement(Replacement* r) {
    if (r == nullptr || r->stream == nullptr) {
        errno = EBADF;
        return false;
    }
    if (r->inPlace) {
        bool ok = CloseStream(r->stream);
        ClearReplacement(r);
        return ok;
    }
    bool prepared = PrepareReplacement(r);
    bool ok = prepared;
    if (ok && TakeFileOperationFault()) {
        errno = ENOSPC;
        ok = false;
    }
    // Renamed while the lock is held: no second writer can take the
    // temporary between the rename and the close.
    ok = ok && rename(r->temporary, r->target) == 0;
    int e = errno;
    if (!ok && !(prepared && r->keepIfRenameFails)) unlink(r->temporary);
    // Flushed by the prepare step: the close only gives the handle back.
    bool closed = fclose(r->stream) == 0;
    if (ok && !SyncFolderOf(r->target)) {
        e = errno;
        ok = false;
    }
    if (ok && !closed) {
        e = errno;
        ok = false;
    }
    ClearReplacement(r);
    errno = e;
    return ok;
}

void AbandonReplacement(Replacement* r) {
    if (r == nullptr || r->stream == nullptr) return;
    int e = errno;
    if (!r->inPlace && r->temporary[0] != '\0') unlink(r->temporary);
    fclose(r->stream);  // nothing of it is kept, so its result does not matter
    ClearReplacement(r);
    errno = e;
}

bool RenameReplacing(const char* from, const char* to) {
    char source[4096];
    char target[REPLACEMENT_PATH_SIZE];
    if (from == nullptr || to == nullptr || !ResolvePath(from, source, sizeof source, true) ||
        !ResolveTarget(to, target, sizeof target)) {
        if (errno == 0) errno = ENOENT;
        return false;
    }
    if (TakeFileOperationFault()) {
        errno = ENOSPC;
        return false;
    }
    if (rename(source, target) != 0) return false;
    return SyncFolderOf(target);
}

}  // namespace os
}  // namespace keel
