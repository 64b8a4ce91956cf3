// The disk file of one open package: reads and writes at absolute offsets
// anywhere in the 32-bit range of the format, and a sync that puts written
// bytes on the disk before the header that refers to them is written.
// A write that starts where the previous one ended (entries appended one
// after the other) goes to the stream without a seek.
#pragma once

#include <cstdint>
#include <cstdio>

namespace keel {

class PackFile {
public:
    PackFile() = default;
    ~PackFile() { Close(); }
    PackFile(const PackFile&) = delete;
    PackFile& operator=(const PackFile&) = delete;

    // Opens an existing file for reading and writing, without truncation.
    bool OpenExisting(const char* fullPath);
    // Opens an existing file for reading only.
    bool OpenReadOnly(const char* fullPath);
    // Creates or truncates a file for reading and writing.
    bool Create(const char* fullPath);
    void Close();
    bool IsOpen() const { return stream_ != nullptr; }

    // All count bytes at offset, or false.
    bool ReadAt(uint32_t offset, void* buffer, uint32_t count);
    bool WriteAt(uint32_t offset, const void* buffer, uint32_t count);
    // Flushes and asks the system to put the data on the disk.
    bool Sync();
    // The length of the file, -1 on failure.
    int64_t Length();

private:
    bool Opened(FILE* stream);

    FILE* stream_ = nullptr;
    // Where the last write ended, when nothing but writes happened since
    // the last seek; -1 otherwise.
    int64_t writeEnd_ = -1;
};

}  // namespace keel
