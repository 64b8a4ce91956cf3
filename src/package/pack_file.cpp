#include "package/pack_file.h"

#include "platform/os/os.h"
#include "platform/os/os_file_control.h"

namespace keel {

bool PackFile::OpenExisting(const char* fullPath) {
    Close();
    stream_ = os::OpenStream(fullPath, "r+b");
    return stream_ != nullptr;
}

bool PackFile::OpenReadOnly(const char* fullPath) {
    Close();
    stream_ = os::OpenStream(fullPath, "rb");
    return stream_ != nullptr;
}

bool PackFile::Create(const char* fullPath) {
    Close();
    stream_ = os::OpenStream(fullPath, "w+b");
    return stream_ != nullptr;
}

void PackFile::Close() {
    if (stream_ != nullptr) fclose(stream_);
    stream_ = nullptr;
}

bool PackFile::ReadAt(uint32_t offset, void* buffer, uint32_t count) {
    if (stream_ == nullptr || (buffer == nullptr && count != 0)) return false;
    if (!os::SeekStreamTo(stream_, offset)) return false;
    return fread(buffer, 1, count, stream_) == count;
}

bool PackFile::WriteAt(uint32_t offset, const void* buffer, uint32_t count) {
    if (stream_ == nullptr || (buffer == nullptr && count != 0)) return false;
    if (!os::SeekStreamTo(stream_, offset)) return false;
    return fwrite(buffer, 1, count, stream_) == count;
}

bool PackFile::Sync() { return stream_ != nullptr && os::SyncStream(stream_); }

int64_t PackFile::Length() { return os::StreamLength(stream_); }

}  // namespace keel
