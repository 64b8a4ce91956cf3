// Win32 backend of whole-file replacement (see src/platform/os/os_replace.h).
#include "platform/os/os_replace.h"

#include "platform/os/os.h"
#include "platform/os/os_file_control.h"
#include "platform/os/win32/crt_errors.h"
#include "platform/os/win32/file_lock_range.h"
#include "platform/os/win32/windows_api.h"

#include <fcntl.h>
#include <io.h>

#include <cstring>

namespace keel {
namespace os {

namespace {

const char kTemporarySuffix[] = ".keel-new";
// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy that
// could stop halfway. Write-through holds the call back until the move is on disk.
const DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

bool CopyPath(char* out, size_t capacity, const char* text) {
    size_t n = strlen(text);
    if (n >= capacity) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    memcpy(out, text, n + 1);
    return true;
}

// "folder\.name.keel-new" for "folder\name" (either separator).
bool TemporaryFor(const char* target, char* out, size_t capacity) {
    // The later of the two separators ends the folder part. For "a/b\c.txt" folder is 4 and the
    // name "c.txt", giving "a/b\.c.txt.keel-new". Keeping the temporary beside its target keeps
    // both on one volume, as the rename needs.
    const char* slash = strrchr(target, '\\');
    const char* other = strrchr(target, '/');
    if (other != nullptr && (slash == nullptr || other > slash)) slash = other;
    size_t folder = slash != nullptr ? static_cast<size_t>(slash - target) + 1 : 0;
    const char* name = target + folder;
    size_t n = strlen(name);
    // The size of the suffix includes its terminator: the example above needs 4 + 1 + 5 + 10 = 20
    // bytes, and a capacity of 20 is enough. An empty name means the target ends in a separator.
    if (n == 0 || folder + 1 + n + sizeof kTemporarySuffix > capacity) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    memcpy(out, target, folder);
    out[folder] = '.';
    memcpy(out + folder + 1, name, n);
    memcpy(out + folder + 1 + n, kTemporarySuffix, sizeof kTemporarySuffix);
    return true;
}

// Tells whether path still names the file behind held, by comparing volume serial number and file
// index. A path that can't be opened counts as different.
bool SameFile(HANDLE held, const char* path) {
    // Access 0 asks for attributes only, which is all the comparison needs.
    HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    bool same = GetFileInformationByHandle(held, &a) && GetFileInformationByHandle(named, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

// Opens and locks the temporary, retrying when the name was taken over by
// the writer that held the lock before (renamed or removed meanwhile).
ReplaceResult OpenTemporary(const char* temporary, HANDLE* out) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Shared for deleting, so the file can be renamed and removed while open.
        HANDLE h = CreateFileA(temporary, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            // Another writer can cause both errors, for instance while its deleted file still
            // waits for the last handle to close, so they are reported as Busy.
            return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION ? ReplaceResult::Busy
                                                                             : ReplaceResult::Failed;
        }
        LockResult locked = LockWriterRange(h);
        if (locked != LockResult::Locked) {
            // Kept across CloseHandle, which may change the last error.
            DWORD e = GetLastError();
            CloseHandle(h);
            SetLastError(e);
            return locked == LockResult::Busy ? ReplaceResult::Busy : ReplaceResult::Failed;
        }
        // Between the open and the lock, the previous holder may have renamed this file onto the
        // target. Going on would then empty the finished target, so the name is checked once the
        // lock is held.
        if (SameFile(h, temporary)) {
            *out = h;
            return ReplaceResult::Ready;
        }
        CloseHandle(h);
    }
    SetLastError(ERROR_BUSY);
    return ReplaceResult::Busy;
}

}  // namespace

// Uses the same rule as BeginReplacement, so a temporary that a failed commit kept can be found
// from the target's name alone.
bool ReplacementNameFor(const char* target, char* out, size_t capacity) {
    if (target == nullptr || out == nullptr) return false;
    return TemporaryFor(target, out, capacity);
}

// On Ready, r->stream is an empty, locked temporary to be filled and then passed to
// CommitReplacement or AbandonReplacement. The target itself is not touched here.
ReplaceResult BeginReplacement(const char* target, Replacement* r) {
    ClearReplacement(r);
    if (target == nullptr || !CopyPath(r->target, sizeof r->target, target)) return ReplaceResult::Failed;
    DWORD attributes = GetFileAttributesA(r->target);
    // A target that does not exist yet is fine; only a folder in its place is refused.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(ERROR_DIRECTORY);
        return ReplaceResult::Failed;
    }
    if (!TemporaryFor(r->target, r->temporary, sizeof r->temporary)) return ReplaceResult::Failed;
    HANDLE h = INVALID_HANDLE_VALUE;
    ReplaceResult opened = OpenTemporary(r->temporary, &h);
    if (opened != ReplaceResult::Ready) {
        // The file under this name was not obtained, so the name is not left in r for a later step
        // to delete.
        r->temporary[0] = '\0';
        return opened;
    }
    // What a killed writer left is cut away.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    int fd = -1;
    // SetEndOfFile cuts at the current position, hence the move to the start first. Once
    // _open_osfhandle succeeds the descriptor owns h, and after _fdopen the stream owns both.
    if (SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h))
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    r->stream = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (r->stream == nullptr) {
        DWORD e = GetLastError();
        DeleteFileA(r->temporary);
        // Closes through the current owner only: closing the descriptor already closes h.
        if (fd >= 0) _close(fd);
        else CloseHandle(h);
        // The C runtime can fail through errno alone, leaving the last error at 0; a general
        // failure is reported then.
        SetLastError(e != ERROR_SUCCESS ? e : ERROR_GEN_FAILURE);
        r->temporary[0] = '\0';
        return ReplaceResult::Failed;
    }
    return ReplaceResult::Ready;
}

bool PrepareReplacement(Replacement* r) {
    if (r == nullptr || r->stream == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // A success is remembered, so CommitReplacement does not sync again after an explicit call. A
    // failure is not, and the next call tries again.
    if (!r->prepared) r->prepared = SyncStream(r->stream);
    return r->prepared;
}

bool CommitReplacement(Replacement* r) {
    if (r == nullptr || r->stream == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    bool prepared = PrepareReplacement(r);
    bool ok = prepared;
    if (ok && TakeFileOperationFault()) {
        SetLastError(ERROR_DISK_FULL);
        ok = false;
    }
    bool closed = false;
    bool closedOk = true;
    // Moved while still open, so the writer lock stays held until the new file is in place.
    if (ok && !MoveFileExA(r->temporary, r->target, kMoveFlags)) {
        // Some file systems refuse to move a file that is open: moved after
        // closing, then (the lock goes with the handle).
        DWORD e = GetLastError();
        if (e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED) {
            // The close has to succeed before the move: a file whose last bytes may be lost must
            // not replace the target.
            closedOk = CloseStream(r->stream);
            closed = true;
            ok = closedOk && MoveFileExA(r->temporary, r->target, kMoveFlags);
        } else {
            ok = false;
        }
    }
    DWORD e = GetLastError();
    // The temporary survives a failure only if it was synced, no early close failed and the caller
    // asked to keep it. Incomplete content is removed regardless of that wish.
    if (!ok && !(prepared && closedOk && r->keepIfRenameFails)) DeleteFileA(r->temporary);
    // Flushed by the prepare step: the close only gives the handle back.
    if (!closed) closedOk = fclose(r->stream) == 0;
    // The move is already done here, so a false result does not prove that the target still has
    // its old content.
    if (ok && !closedOk) {
        e = GetLastError();
        ok = false;
    }
    ClearReplacement(r);
    SetLastError(e);
    return ok;
}

void AbandonReplacement(Replacement* r) {
    if (r == nullptr || r->stream == nullptr) return;
    // Often called while handling another failure, so the caller's last error is put back at the
    // end.
    DWORD e = GetLastError();
    // Removed while still open and locked, so no other writer's file goes.
    if (r->temporary[0] != '\0') DeleteFileA(r->temporary);
    fclose(r->stream);  // nothing of it is kept, so its result does not matter
    ClearReplacement(r);
    SetLastError(e);
}

// Replaces an existing target, unlike RenamePath, and takes no lock and syncs nothing: the content
// of from must be complete beforehand.
bool RenameReplacing(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (TakeFileOperationFault()) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return MoveFileExA(from, to, kMoveFlags) != 0;
}

}  // namespace os
}  // namespace keel
