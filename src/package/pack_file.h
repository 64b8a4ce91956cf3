// The disk file of one open package: reads and writes at absolute offsets
// anywhere in the 32-bit range of the format, a sync that puts written bytes
// on the disk before the header that refers to them is written, the writer's
// lock, and the temporary a new package is built in. A write that starts
// where the previous one ended (entries appended one after the other) goes
// to the stream without a seek.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/os/os_replace.h"

namespace keel {

enum class PackOpenResult { Opened, Busy, Failed };

class PackFile {
public:
    PackFile() = default;
    ~PackFile() { Close(); }
    PackFile(const PackFile&) = delete;
    PackFile& operator=(const PackFile&) = delete;

    // Opens an existing file for reading and writing, without truncation,
    // and takes the writer's lock: Busy when another writer holds it.
    PackOpenResult OpenExisting(const char* fullPath);
    // Opens an existing file for reading only; takes no lock.
    bool OpenReadOnly(const char* fullPath);
    // Starts a new package that replaces fullPath at Commit: it is built
    // under a temporary name beside it, and an existing file of that name
    // is locked meanwhile. Busy when another writer holds either.
    PackOpenResult CreateReplacing(const char* fullPath);
    // Drops everything: a package being created is removed, the target
    // stays as it was. Nothing written is kept for sure. False when an
    // existing package opened for writing could not be closed cleanly: bytes
    // still in the stream's buffer may not have reached the file (*error,
    // when given, then gets the system's reason).
    bool Close(int* error = nullptr);
    bool IsOpen() const { return stream_ != nullptr; }
    bool IsNew() const { return building_.stream != nullptr; }

    // All count bytes at offset, or false.
    bool ReadAt(uint32_t offset, void* buffer, uint32_t count);
    bool WriteAt(uint32_t offset, const void* buffer, uint32_t count);
    // Flushes and asks the system to put the data on the disk.
    bool Sync();
    // Cuts the file to length bytes.
    bool Truncate(uint64_t length);
    // The length of the file, -1 on failure.
    int64_t Length();
    // The end of the furthest write since opening (0 when nothing was written).
    uint64_t WrittenEnd() const { return writtenEnd_; }
    // The path given when opening, for messages ("" when closed).
    const char* Path() const { return path_; }
    // The system's reason for the last failed operation, as text.
    const char* LastReason();

    // Ends a session whose writes all succeeded: a new package is synced and
    // renamed over its target, an existing one closed with the result
    // checked. False on failure (*error gets the system's reason); a new
    // package's target is then as it was. The file is closed either way.
    bool Finish(int* error);

private:
    static constexpr size_t kWriteBufferSize = 64 * 1024;
    void UseWriteBuffer();

    FILE* stream_ = nullptr;
    bool writable_ = false;  // stream_ is an existing package opened for writing
    FILE* guard_ = nullptr;  // the locked old file a new package replaces
    os::Replacement building_;
    uint64_t writtenEnd_ = 0;
    char path_[os::REPLACEMENT_PATH_SIZE] = "";
    char reason_[256] = "";
    // Where the last write ended, when nothing but writes happened since
    // the last seek; -1 otherwise.
    int64_t writeEnd_ = -1;
    // The buffer of a stream opened for writing; outlives every stream,
    // which Close (also run by the destructor, first) closes.
    std::unique_ptr<char[]> writeBuffer_;
};

}  // namespace keel
