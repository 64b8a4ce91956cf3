#include "package/pack_file.h"

#include <cstring>
#include <new>

#include "platform/os/os.h"
#include "platform/os/os_file_control.h"
#include "platform/os/os_file_lock.h"

namespace keel {

// Keeps the path for messages.
static void KeepPath(char* out, size_t capacity, const char* path) {
    size_t n = strlen(path);
    if (n >= capacity) n = capacity - 1;
    memcpy(out, path, n);
    out[n] = '\0';
}

const char* PackFile::LastReason() {
    os::ErrorText(os::LastError(), reason_, sizeof reason_);
    return reason_;
}

// A package being written gets a larger buffer than the stream's default
// (a block of the disk), so that the many small entries of a build go to the
// system in a few large writes. Set before the stream's first read or write.
void PackFile::UseWriteBuffer() {
    if (writeBuffer_ == nullptr) writeBuffer_.reset(new (std::nothrow) char[kWriteBufferSize]);
    if (writeBuffer_ != nullptr) setvbuf(stream_, writeBuffer_.get(), _IOFBF, kWriteBufferSize);
}

PackOpenResult PackFile::OpenExisting(const char* fullPath) {
    Close();
    KeepPath(path_, sizeof path_, fullPath);
    stream_ = os::OpenStream(fullPath, "r+b");
    writeEnd_ = -1;
    if (stream_ == nullptr) return PackOpenResult::Failed;
    writable_ = true;
    UseWriteBuffer();
    os::LockResult locked = os::LockStreamExclusive(stream_);
    if (locked == os::LockResult::Locked) return PackOpenResult::Opened;
    Close();
    return locked == os::LockResult::Busy ? PackOpenResult::Busy : PackOpenResult::Failed;
}

bool PackFile::OpenReadOnly(const char* fullPath) {
    Close();
    KeepPath(path_, sizeof path_, fullPath);
    stream_ = os::OpenStream(fullPath, "rb");
    writeEnd_ = -1;
    return stream_ != nullptr;
}

PackOpenResult PackFile::CreateReplacing(const char* fullPath) {
    Close();
    KeepPath(path_, sizeof path_, fullPath);
    bool isFolder = false;
    if (os::FileStatus(fullPath, &isFolder, nullptr) && !isFolder) {
        guard_ = os::OpenStream(fullPath, "rb");
        os::LockResult locked =
            guard_ != nullptr ? os::LockStreamExclusive(guard_) : os::LockResult::Failed;
        if (locked != os::LockResult::Locked) {
            Close();
            return locked == os::LockResult::Busy ? PackOpenResult::Busy : PackOpenResult::Failed;
        }
    }
    os::ReplaceResult begun = os::BeginReplacement(fullPath, &building_);
    if (begun != os::ReplaceResult::Ready) {
        Close();
        return begun == os::ReplaceResult::Busy ? PackOpenResult::Busy : PackOpenResult::Failed;
    }
    stream_ = building_.stream;
    UseWriteBuffer();
    writeEnd_ = -1;
    return PackOpenResult::Opened;
}

bool PackFile::Close(int* error) {
    bool closed = true;
    if (building_.stream != nullptr) {
        os::AbandonReplacement(&building_);
    } else if (stream_ != nullptr) {
        // A session kept on purpose ends through Finish; here it failed, and
        // the close still flushes what it last wrote (the old header put
        // back over a new one, say).
        closed = fclose(stream_) == 0 || !writable_;
        if (!closed && error != nullptr) *error = os::LastError();
    }
    stream_ = nullptr;
    writable_ = false;
    if (guard_ != nullptr) fclose(guard_);  // opened for reading only
    guard_ = nullptr;
    writtenEnd_ = 0;
    path_[0] = '\0';
    return closed;
}

bool PackFile::Finish(int* error) {
    if (stream_ == nullptr) return false;
    // Where the old file cannot be replaced while open, its lock goes first.
    if (guard_ != nullptr && os::OpenFilesBlockReplacement()) {
        fclose(guard_);  // opened for reading only
        guard_ = nullptr;
    }
    // Every write of a session that ends here went through Sync (or the
    // truncation's flush) already, so the close only gives the handle back.
    bool ok = building_.stream != nullptr ? os::CommitReplacement(&building_) : fclose(stream_) == 0;
    if (!ok && error != nullptr) *error = os::LastError();
    stream_ = nullptr;
    Close();
    return ok;
}

bool PackFile::ReadAt(uint32_t offset, void* buffer, uint32_t count) {
    if (stream_ == nullptr || (buffer == nullptr && count != 0)) return false;
    writeEnd_ = -1;
    if (!os::SeekStreamTo(stream_, offset)) return false;
    return fread(buffer, 1, count, stream_) == count;
}

bool PackFile::WriteAt(uint32_t offset, const void* buffer, uint32_t count) {
    if (stream_ == nullptr || (buffer == nullptr && count != 0)) return false;
    // A write right after the previous one needs no seek (which would empty
    // the stream's buffer and read in the block it lands in).
    if (writeEnd_ != static_cast<int64_t>(offset) && !os::SeekStreamTo(stream_, offset)) {
        writeEnd_ = -1;
        return false;
    }
    if (!os::StreamWrite(stream_, buffer, count)) {
        writeEnd_ = -1;
        return false;
    }
    uint64_t end = static_cast<uint64_t>(offset) + count;
    if (end > writtenEnd_) writtenEnd_ = end;
    writeEnd_ = static_cast<int64_t>(end);
    return true;
}

bool PackFile::Sync() { return stream_ != nullptr && os::SyncStream(stream_); }

bool PackFile::Truncate(uint64_t length) {
    writeEnd_ = -1;
    return stream_ != nullptr && os::TruncateStream(stream_, length);
}

int64_t PackFile::Length() {
    writeEnd_ = -1;
    return os::StreamLength(stream_);
}

}  // namespace keel
