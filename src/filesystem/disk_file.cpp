/*
 * Gives one stdio stream on disk the IFile interface: for reading, for writing in place, or for
 * writing a replacement that takes the target's name only at Finish. An open method closes
 * whatever was held, sets the writing state and then obtains the stream; a size_ of -1 marks an
 * object open for writing until Finish, Abandon or Close ends it. Writes keep their first error in
 * writeError_, which decides how the writing ends. The source functions open a local object and
 * move its state into one from the cache, where Release puts it back.
 */
#include "filesystem/disk_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "filesystem/object_cache.h"
#include "filesystem/vfs_internal.h"
#include "keel/platform/log.h"
#include "platform/os/os.h"
#include "platform/os/os_file_control.h"
#include "platform/os/os_replace.h"

namespace keel {

namespace {
ObjectCache<DiskFile> g_diskFileCache(OBJECT_CACHE_NEW);
}

DiskFile::~DiskFile() { Close(); }

bool DiskFile::OpenFullPath(const char* fullPath, const char* mode, bool forWriting) {
    Close();
    if (fullPath == nullptr || fullPath[0] == '\0') return false;
    if (forWriting && !StartWriting(fullPath)) return false;
    file_ = os::OpenStream(fullPath, mode);
    if (file_ == nullptr) {
        // Takes size_ back from -1 to 0, so that a failed open does not leave the object looking
        // as if it were being written.
        DropWriteState();
        return false;
    }
    return true;
}

// Enters the writing state: size -1 and a copy of the path for messages.
bool DiskFile::StartWriting(const char* fullPath) {
    size_t n = strlen(fullPath);
    writePath_ = static_cast<char*>(malloc(n + 1));
    if (writePath_ == nullptr) return false;
    memcpy(writePath_, fullPath, n + 1);
    // From here on -1 is what Prepare, Finish, Abandon, Close and GetBuffer test. It is set only
    // after the path copy succeeded, so a false return leaves nothing to undo.
    size_ = -1;
    writeError_ = 0;
    return true;
}

// Frees the write records but does not touch file_, so the stream must have been closed or
// abandoned first. WritePath() is "" afterwards, which is why Report is called before this.
void DiskFile::DropWriteState() {
    free(writePath_);
    writePath_ = nullptr;
    delete replacement_;
    replacement_ = nullptr;
    writeError_ = 0;
    size_ = 0;
}

bool DiskFile::CreateReplacingFullPath(const char* fullPath, char* problem, size_t capacity) {
    Close();
    nameTaken_ = false;
    busy_ = false;
    if (fullPath == nullptr || fullPath[0] == '\0' || !StartWriting(fullPath)) return false;
    replacement_ = new (std::nothrow) os::Replacement;
    if (replacement_ == nullptr) {
        DropWriteState();
        return false;
    }
    os::ReplaceResult begun = os::BeginReplacement(fullPath, replacement_);
    if (begun != os::ReplaceResult::Ready) {
        busy_ = begun == os::ReplaceResult::Busy;
        // Read before anything else runs, as later calls may overwrite the system's last error.
        int error = os::LastError();
        if (busy_) {
            const char kBusy[] = "it is being written by another process";
            if (problem != nullptr && capacity > 0) {
                // Cuts the text to fit with its terminator: the message has 38 characters, so a
                // capacity of 16 gives n = 15 and the terminator goes to problem[15].
                size_t n = sizeof kBusy - 1 < capacity ? sizeof kBusy - 1 : capacity - 1;
                memcpy(problem, kBusy, n);
                problem[n] = '\0';
            } else {
                LogWrite(LOG_LEVEL_ERROR, "cannot write %s: %s", fullPath, kBusy);
            }
        } else {
            Report(error, problem, capacity);
        }
        DropWriteState();
        return false;
    }
    // The stream is borrowed from the replacement. It is ended through CommitReplacement or
    // AbandonReplacement, not closed here directly.
    file_ = replacement_->stream;
    return true;
}

bool DiskFile::CreateReplacing(const char* path, char* problem, size_t capacity) {
    Close();
    char full[KEEL_MAX_PATH];
    if (!MakeDiskPathForCreating(full, path)) {
        const char kTooLong[] = "the path is too long";
        if (problem != nullptr && capacity >= sizeof kTooLong) memcpy(problem, kTooLong, sizeof kTooLong);
        else LogWrite(LOG_LEVEL_ERROR, "cannot write %s: %s", path != nullptr ? path : "", kTooLong);
        return false;
    }
    return CreateReplacingFullPath(full, problem, capacity);
}

bool DiskFile::CreateNew(const char* path) {
    Close();
    nameTaken_ = false;
    busy_ = false;
    char full[KEEL_MAX_PATH];
    if (!MakeDiskPathForCreating(full, path) || !StartWriting(full)) return false;
    // The creation itself finds out whether the name is taken, so there is no gap between a check
    // and the creation in which another process could take it.
    file_ = os::CreateNewStream(full);
    if (file_ == nullptr) {
        nameTaken_ = os::ErrorIsFileExists(os::LastError());
        DropWriteState();
        return false;
    }
    return true;
}

// Must run while writePath_ is still set, since the log line names the file. It always returns
// false so that a failing caller can return its result directly.
bool DiskFile::Report(int error, char* problem, size_t capacity) {
    char reason[256];
    os::ErrorText(error, reason, sizeof reason);
    if (problem != nullptr && capacity > 0) {
        size_t n = strlen(reason);
        if (n >= capacity) n = capacity - 1;
        memcpy(problem, reason, n);
        problem[n] = '\0';
    } else {
        LogWrite(LOG_LEVEL_ERROR, "cannot write %s: %s", WritePath(), reason);
    }
    return false;
}

// Leaves the file open, so Finish or Abandon must still follow. A failure is stored in
// writeError_, which makes a later Finish abandon a replacement instead of renaming it over the
// target.
bool DiskFile::Prepare(char* problem, size_t capacity) {
    if (file_ == nullptr || size_ != -1) return false;
    if (writeError_ != 0) return Report(writeError_, problem, capacity);
    bool ok = replacement_ != nullptr ? os::PrepareReplacement(replacement_) : os::FlushStream(file_);
    if (!ok) {
        writeError_ = os::LastError();
        return Report(writeError_, problem, capacity);
    }
    return true;
}

// Takes effect only between a successful CreateReplacing and the end of writing; for a file
// written in place it does nothing.
void DiskFile::KeepIfRenameFails() {
    if (replacement_ != nullptr) replacement_->keepIfRenameFails = true;
}

bool DiskFile::Abandon(char* problem, size_t capacity) {
    if (file_ == nullptr || size_ != -1) {
        Close();
        return false;
    }
    // Saved now because DropWriteState clears it. An earlier write error wins over one from
    // closing, since it came first.
    int error = writeError_;
    if (replacement_ != nullptr) os::AbandonReplacement(replacement_);
    else if (!os::CloseStream(file_) && error == 0) error = os::LastError();
    file_ = nullptr;
    free(buffer_);
    buffer_ = nullptr;
    if (error != 0) Report(error, problem, capacity);
    DropWriteState();
    return false;
}

bool DiskFile::Finish(char* problem, size_t capacity) {
    if (file_ == nullptr || size_ != -1) {
        Close();
        return false;
    }
    // One failed write is enough to fail the whole file: the replacement is then abandoned without
    // trying the rename, even if later writes succeeded.
    bool ok = writeError_ == 0;
    int error = writeError_;
    if (!ok) {
        if (replacement_ != nullptr) os::AbandonReplacement(replacement_);
        else os::CloseStream(file_);  // already failed; the first error is the one told
    } else if (replacement_ != nullptr) {
        ok = os::CommitReplacement(replacement_);
    } else {
        ok = os::CloseStream(file_);
    }
    // Asked for before free and Report can disturb it, and only when the commit or close is what
    // failed.
    if (!ok && error == 0) error = os::LastError();
    file_ = nullptr;
    free(buffer_);
    buffer_ = nullptr;
    writeError_ = 0;  // told below, not again by Close
    if (!ok) Report(error, problem, capacity);
    DropWriteState();
    return ok;
}

bool DiskFile::Open(const char* path, int32_t forWriting) {
    Close();
    char full[KEEL_MAX_PATH];
    if (!MakeDiskPathForOpening(full, path)) return false;
    if (!forWriting) return OpenFullPath(full, "rb", false);
    bool exists = false;
    bool isFolder = false;
    exists = os::FileStatus(full, &isFolder, nullptr) && !isFolder;
    // "r+b" keeps the existing content and starts at its beginning, while "wb" creates the missing
    // file.
    return OpenFullPath(full, exists ? "r+b" : "wb", true);
}

bool DiskFile::Create(const char* path) {
    Close();
    char full[KEEL_MAX_PATH];
    if (!MakeDiskPathForCreating(full, path)) return false;
    // "w+b" so that a file being built can be read back before it is closed.
    return OpenFullPath(full, "w+b", true);
}

// The size_ of -1 moves along with the pointers, so a file being written stays in that state here.
// Clearing the pointers in other keeps its destructor from closing the stream or freeing what this
// object now owns.
void DiskFile::TakeFrom(DiskFile& other) {
    Close();
    file_ = other.file_;
    buffer_ = other.buffer_;
    size_ = other.size_;
    writePath_ = other.writePath_;
    replacement_ = other.replacement_;
    writeError_ = other.writeError_;
    other.file_ = nullptr;
    other.buffer_ = nullptr;
    other.size_ = 0;
    other.writePath_ = nullptr;
    other.replacement_ = nullptr;
    other.writeError_ = 0;
}

uint32_t DiskFile::Read(void* buffer, uint32_t count) {
    if (file_ == nullptr || buffer == nullptr) return 0;
    return static_cast<uint32_t>(fread(buffer, 1, count, file_));
}

// Reports all or nothing: count when everything was accepted, else 0. Only the first error is
// kept, as later ones are often just its consequences.
uint32_t DiskFile::Write(const void* buffer, uint32_t count) {
    if (file_ == nullptr || buffer == nullptr) return 0;
    if (os::StreamWrite(file_, buffer, count)) return count;
    if (writeError_ == 0) writeError_ = os::LastError();
    return 0;
}

// Another origin is refused as fseek refuses it: the position stays.
int32_t DiskFile::Seek(int32_t offset, int32_t origin) {
    if (file_ == nullptr) return -1;
    if (origin >= 0 && origin <= 2) fseek(file_, offset, origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET);
    // Returns the position reached, not fseek's result: in a file of 100 bytes, Seek(-10, 2) gives
    // 90. A refused move shows only as an unchanged position.
    return static_cast<int32_t>(ftell(file_));
}

int32_t DiskFile::Tell() {
    if (file_ == nullptr) return -1;
    return static_cast<int32_t>(ftell(file_));
}

uint32_t DiskFile::GetSize() {
    if (buffer_ != nullptr) return static_cast<uint32_t>(size_);
    if (file_ == nullptr) return 0;
    // Measures by moving to the end and back, so the caller's position survives. This also works
    // during writing, when size_ holds -1 and not a length.
    long here = ftell(file_);
    fseek(file_, 0, SEEK_END);
    long end = ftell(file_);
    fseek(file_, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint32_t>(end);
}

// Loads the whole file once and keeps it until the object is closed, so the pointer must not be
// used after that. Returns null for an empty file and for one being written. The first call moves
// the stream position to the end.
const void* DiskFile::GetBuffer() {
    if (buffer_ != nullptr) return buffer_;
    if (file_ == nullptr || size_ == -1) return nullptr;
    uint32_t size = GetSize();
    // The length is kept in size_, a signed 32-bit field, so nothing above 0x7FFFFFFF can be
    // cached.
    if (size == 0 || size > 0x7FFFFFFFu) return nullptr;
    auto* data = static_cast<unsigned char*>(malloc(size));
    if (data == nullptr) return nullptr;
    Seek(0, 0);
    if (Read(data, size) != size) {
        free(data);
        return nullptr;
    }
    buffer_ = data;
    size_ = static_cast<int32_t>(size);
    return buffer_;
}

// A replacement that was not finished is dropped (the target keeps its old
// content); a file written in place is closed with its result checked and a
// failure logged, since Close has no result to give it back.
void DiskFile::Close() {
    // Must be noted before size_ is cleared below, as it decides whether closing has a result
    // worth checking.
    bool writing = size_ == -1;
    size_ = 0;
    free(buffer_);
    buffer_ = nullptr;
    if (file_ != nullptr) {
        if (replacement_ != nullptr) {
            os::AbandonReplacement(replacement_);
        } else if (!writing) {
            fclose(file_);  // read only: nothing can be lost
        } else {
            bool closed = os::CloseStream(file_);
            int error = writeError_ != 0 ? writeError_ : (closed ? 0 : os::LastError());
            if (error != 0) Report(error, nullptr, 0);
        }
        file_ = nullptr;
    }
    DropWriteState();
}

// The object belongs to the cache after this call, so the caller must drop its pointer.
void DiskFile::Release() {
    Close();
    g_diskFileCache.Put(this);
}

IFile* OpenDiskSource(const char* path, int32_t forWriting) {
    // Opening into a local first means a failed open takes no object from the cache. If the cache
    // has none to give, the local's destructor closes the stream.
    DiskFile local;
    if (!local.Open(path, forWriting)) return nullptr;
    DiskFile* file = g_diskFileCache.Get();
    if (file == nullptr) return nullptr;
    file->TakeFrom(local);
    return file;
}

IFile* CreateDiskSource(const char* path) {
    DiskFile local;
    if (!local.Create(path)) return nullptr;
    DiskFile* file = g_diskFileCache.Get();
    if (file == nullptr) return nullptr;
    file->TakeFrom(local);
    return file;
}

void ClearDiskFileCache() { g_diskFileCache.Clear(); }

}  // namespace keel
