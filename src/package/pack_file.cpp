#include "package/pack_file.h"

#include "platform/os/os.h"
#include "platform/os/os_file_control.h"

namespace keel {

bool PackFile::Opened(FILE* stream) {
    stream_ = stream;
    writeEnd_ = -1;
    return stream_ != nullptr;
}

bool PackFile::OpenExisting(const char* fullPath) {
    Close();
    return Opened(os::OpenStream(fullPath, "r+b"));
}

bool PackFile::OpenReadOnly(const char* fullPath) {
    Close();
    return Opened(os::OpenStream(fullPath, "rb"));
}

bool PackFile::Create(const char* fullPath) {
    Close();
    return Opened(os::OpenStream(fullPath, "w+b"));
}

void PackFile::Close() {
    if (stream_ != nullptr) fclose(stream_);
    stream_ = nullptr;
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
    bool ok = fwrite(buffer, 1, count, stream_) == count;
    writeEnd_ = ok ? static_cast<int64_t>(offset) + count : -1;
    return ok;
}

bool PackFile::Sync() { return stream_ != nullptr && os::SyncStream(stream_); }

int64_t PackFile::Length() {
    writeEnd_ = -1;
    return os::StreamLength(stream_);
}

}  // namespace keel
