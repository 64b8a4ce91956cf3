// Memory-mapped files and views over the OS seam's file mapping.
#include "keel/platform/mapped_file.h"

#include <new>

#include "platform/os/os.h"
#include "platform/ref_counted.h"
#include "platform/os/os_mapping.h"

namespace keel {

namespace {

volatile int32_t g_mappedViewBytes = 0;

void AddMappedBytes(int32_t n) { os::AtomicAdd(&g_mappedViewBytes, n); }
void SubMappedBytes(int32_t n) { os::AtomicAdd(&g_mappedViewBytes, -n); }

class FileImpl final : public RefCounted<MappedFile> {
public:
    FileImpl(const os::FileMapping& mapping, uint32_t access) : mapping_(mapping), access_(access) {}

    int MapView(uint32_t offset, uint32_t size, MappedView** out) override;
    int GetSize(uint32_t* out) override;

private:
    ~FileImpl() override { os::CloseMappedFileHandle(&mapping_); }

    os::FileMapping mapping_;
    uint32_t access_;
};

class ViewImpl final : public RefCounted<MappedView> {
public:
    ViewImpl(MappedFile* file, uint8_t* base, uint32_t skip, uint32_t size)
        : file_(file), data_(base + skip), size_(size), base_(base), mappedLength_(skip + size) {
        file_->AddRef();
    }

    uint32_t GetSize() override { return size_; }
    uint8_t* GetData() override { return data_; }

private:
    ~ViewImpl() override {
        size_ = 0;
        data_ = nullptr;
        os::UnmapFileView(base_, mappedLength_);
        SubMappedBytes(static_cast<int32_t>(mappedLength_));
        file_->Release();
        file_ = nullptr;
    }

    MappedFile* file_;
    uint8_t* data_;
    uint32_t size_;
    uint8_t* base_;
    uint32_t mappedLength_;
};

int FileImpl::GetSize(uint32_t* out) {
    int64_t length = 0;
    if (out == nullptr || !os::MappedFileLength(mapping_, &length)) return 0;
    // Sizes are 32-bit: the low half of a longer length would be a wrong size.
    if (length < 0 || length > 0xFFFFFFFFll) return 0;
    *out = static_cast<uint32_t>(length);
    return 1;
}

int FileImpl::MapView(uint32_t offset, uint32_t size, MappedView** out) {
    if (out == nullptr) return 0;
    if (size == 0) {
        uint32_t fileSize = 0;
        if (!GetSize(&fileSize) || offset >= fileSize) return 0;
        size = fileSize - offset;
    }
    uint32_t granularity = os::MappingGranularity();
    uint32_t alignedOffset = offset - offset % granularity;
    uint32_t skip = offset - alignedOffset;
    // The view's length must fit in 32 bits, as must the end of the range.
    if (size > 0xFFFFFFFFu - skip || size > 0xFFFFFFFFu - offset) return 0;
    uint32_t mappedLength = skip + size;
    if (mappedLength > 0x7FFFFFFFu) return 0;  // the byte counter is signed 32-bit
    void* base = os::MapFileView(mapping_, access_, alignedOffset, mappedLength);
    if (base == nullptr) return 0;
    AddMappedBytes(static_cast<int32_t>(mappedLength));
    ViewImpl* view = new (std::nothrow) ViewImpl(this, static_cast<uint8_t*>(base), skip, size);
    if (view == nullptr) {
        os::UnmapFileView(base, mappedLength);
        SubMappedBytes(static_cast<int32_t>(mappedLength));
        return 0;
    }
    *out = view;
    return 1;
}

}  // namespace

int OpenMappedFile(const char* path, uint32_t access, MappedFile** out) {
    if (path == nullptr || out == nullptr) return 0;
    uint32_t mode = access & 7;
    if (mode != MAPPED_COPY_ON_WRITE && mode != MAPPED_READ_WRITE && mode != MAPPED_READ_ONLY)
        return 0;
    os::FileMapping mapping = {-1, nullptr, 0};
    if (!os::OpenMappedFileHandle(path, access, &mapping)) return 0;
    FileImpl* file = new (std::nothrow) FileImpl(mapping, access);
    if (file == nullptr) {
        os::CloseMappedFileHandle(&mapping);
        return 0;
    }
    *out = file;
    return 1;
}

int32_t MappedViewBytes() { return os::AtomicAdd(&g_mappedViewBytes, 0); }

}  // namespace keel
