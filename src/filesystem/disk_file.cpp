#include "filesystem/disk_file.h"

#include <cstdlib>

#include "filesystem/object_cache.h"
#include "filesystem/vfs_internal.h"
#include "platform/os/os.h"

namespace keel {

namespace {
ObjectCache<DiskFile> g_diskFileCache(OBJECT_CACHE_NEW);
}

DiskFile::~DiskFile() { Close(); }

bool DiskFile::OpenFullPath(const char* fullPath, const char* mode, bool forWriting) {
    Close();
    if (fullPath == nullptr || fullPath[0] == '\0') return false;
    file_ = os::OpenStream(fullPath, mode);
    if (file_ == nullptr) return false;
    if (forWriting) size_ = -1;
    return true;
}

bool DiskFile::Open(const char* path, int32_t forWriting) {
    Close();
    char full[KEEL_MAX_PATH];
    if (!MakeDiskPathForOpening(full, path)) return false;
    if (!forWriting) return OpenFullPath(full, "rb", false);
    bool exists = false;
    bool isFolder = false;
    exists = os::FileStatus(full, &isFolder, nullptr) && !isFolder;
    return OpenFullPath(full, exists ? "r+b" : "wb", true);
}

bool DiskFile::Create(const char* path) {
    Close();
    char full[KEEL_MAX_PATH];
    if (!MakeDiskPathForCreating(full, path)) return false;
    // "w+b" so that a file being built can be read back before it is closed.
    return OpenFullPath(full, "w+b", true);
}

void DiskFile::TakeFrom(DiskFile& other) {
    Close();
    file_ = other.file_;
    buffer_ = other.buffer_;
    size_ = other.size_;
    other.file_ = nullptr;
    other.buffer_ = nullptr;
    other.size_ = 0;
}

uint32_t DiskFile::Read(void* buffer, uint32_t count) {
    if (file_ == nullptr || buffer == nullptr) return 0;
    return static_cast<uint32_t>(fread(buffer, 1, count, file_));
}

uint32_t DiskFile::Write(const void* buffer, uint32_t count) {
    if (file_ == nullptr || buffer == nullptr) return 0;
    return static_cast<uint32_t>(fwrite(buffer, 1, count, file_));
}

// Another origin is refused as fseek refuses it: the position stays.
int32_t DiskFile::Seek(int32_t offset, int32_t origin) {
    if (file_ == nullptr) return -1;
    if (origin >= 0 && origin <= 2) fseek(file_, offset, origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET);
    return static_cast<int32_t>(ftell(file_));
}

int32_t DiskFile::Tell() {
    if (file_ == nullptr) return -1;
    return static_cast<int32_t>(ftell(file_));
}

uint32_t DiskFile::GetSize() {
    if (buffer_ != nullptr) return static_cast<uint32_t>(size_);
    if (file_ == nullptr) return 0;
    long here = ftell(file_);
    fseek(file_, 0, SEEK_END);
    long end = ftell(file_);
    fseek(file_, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint32_t>(end);
}

const void* DiskFile::GetBuffer() {
    if (buffer_ != nullptr) return buffer_;
    if (file_ == nullptr || size_ == -1) return nullptr;
    uint32_t size = GetSize();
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

void DiskFile::Close() {
    size_ = 0;
    free(buffer_);
    buffer_ = nullptr;
    if (file_ != nullptr) {
        fclose(file_);
        file_ = nullptr;
    }
}

void DiskFile::Release() {
    Close();
    g_diskFileCache.Put(this);
}

IFile* OpenDiskSource(const char* path, int32_t forWriting) {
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
