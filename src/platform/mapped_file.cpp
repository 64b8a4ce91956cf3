// Memory-mapped files and views over the OS seam's file mapping.
#include "keel/platform/mapped_file.h"

#include <new>

#include "platform/mapped_file_internal.h"
#include "platform/os/os.h"
#include "platform/os/os_mapping.h"
#include "platform/ref_counted.h"

namespace keel {

namespace {

// Kept in 64 bits: archives keep large views mapped, and many of them
// together pass 2 GiB, where a 32-bit sum would turn negative.
volatile int64_t g_mappedViewBytes = 0;

// Adds n atomically and returns the new total; n may be negative, and 0 just reads.
int64_t AddToMappedBytes(int64_t n) {
    // Swapping 0 for 0 changes nothing, which makes this an atomic 64-bit read.
    int64_t seen = os::AtomicCompareExchange64(&g_mappedViewBytes, 0, 0);
    for (;;) {
        int64_t before = os::AtomicCompareExchange64(&g_mappedViewBytes, seen + n, seen);
        if (before == seen) return seen + n;
        // Another thread changed the total in between; retry from the value it left.
        seen = before;
    }
}

void AddMappedBytes(uint32_t n) { AddToMappedBytes(static_cast<int64_t>(n)); }
// Widened before negating, since negating the unsigned value would wrap to a large positive
// number.
void SubMappedBytes(uint32_t n) { AddToMappedBytes(-static_cast<int64_t>(n)); }

// Owns the mapping handle and closes it on destruction. Each view holds a reference, so the handle
// outlives the views made from it.
class FileImpl final : public RefCounted<MappedFile> {
public:
    FileImpl(const os::FileMapping& mapping, uint32_t access) : mapping_(mapping), access_(access) {}

    int MapView(uint32_t offset, uint32_t size, MappedView** out) override;
    int GetSize(uint32_t* out) override;
    bool ReleaseDescriptor() { return os::ReleaseMappingDescriptor(&mapping_); }

private:
    ~FileImpl() override { os::CloseMappedFileHandle(&mapping_); }

    os::FileMapping mapping_;
    uint32_t access_;
};

class ViewImpl final : public RefCounted<MappedView> {
public:
    // base is the aligned start of the mapping and data_ the byte asked for, skip bytes further
    // on.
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
        // Unmapping needs the aligned base and full length, not the data pointer and size the
        // caller sees.
        os::UnmapFileView(base_, mappedLength_);
        SubMappedBytes(mappedLength_);
        // Comes last because it may destroy the file and close its mapping.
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

// Maps size bytes from offset, or everything up to the file's end when size is 0. On failure *out
// is left alone.
int FileImpl::MapView(uint32_t offset, uint32_t size, MappedView** out) {
    if (out == nullptr) return 0;
    if (size == 0) {
        uint32_t fileSize = 0;
        // Refusing an offset at or past the end keeps the subtraction below from wrapping or
        // giving 0.
        if (!GetSize(&fileSize) || offset >= fileSize) return 0;
        size = fileSize - offset;
    }
    uint32_t granularity = os::MappingGranularity();
    // A mapping must start on a multiple of the granularity. With 65536, offset 70000 and size 100
    // map 4564 bytes from 65536, with skip 4464.
    uint32_t alignedOffset = offset - offset % granularity;
    uint32_t skip = offset - alignedOffset;
    // The view's length must fit in 32 bits, as must the end of the range.
    if (size > 0xFFFFFFFFu - skip || size > 0xFFFFFFFFu - offset) return 0;
    uint32_t mappedLength = skip + size;
    void* base = os::MapFileView(mapping_, access_, alignedOffset, mappedLength);
    if (base == nullptr) return 0;
    // Counts the skipped bytes too, matching what the view's destructor subtracts.
    AddMappedBytes(mappedLength);
    ViewImpl* view = new (std::nothrow) ViewImpl(this, static_cast<uint8_t*>(base), skip, size);
    // No view exists to clean up, so the mapping and its count are undone here.
    if (view == nullptr) {
        os::UnmapFileView(base, mappedLength);
        SubMappedBytes(mappedLength);
        return 0;
    }
    *out = view;
    return 1;
}

}  // namespace

int OpenMappedFile(const char* path, uint32_t access, MappedFile** out) {
    if (path == nullptr || out == nullptr) return 0;
    // The low three bits must equal exactly one of the modes; the whole access value is still
    // passed on.
    uint32_t mode = access & 7;
    if (mode != MAPPED_COPY_ON_WRITE && mode != MAPPED_READ_WRITE && mode != MAPPED_READ_ONLY)
        return 0;
    os::FileMapping mapping = {-1, nullptr, 0, nullptr};
    if (!os::OpenMappedFileHandle(path, access, &mapping)) return 0;
    FileImpl* file = new (std::nothrow) FileImpl(mapping, access);
    // Until a FileImpl exists, the handle belongs to this function and must be closed here.
    if (file == nullptr) {
        os::CloseMappedFileHandle(&mapping);
        return 0;
    }
    *out = file;
    return 1;
}

int32_t MappedViewBytes() {
    int64_t bytes = AddToMappedBytes(0);
    // Stops at the 32-bit maximum: 3 GiB of views reports 2147483647.
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes);
}

int64_t MappedViewBytes64() { return AddToMappedBytes(0); }

bool ReleaseMappedFileDescriptor(MappedFile* file) {
    // Every MappedFile is made by OpenMappedFile.
    return file != nullptr && static_cast<FileImpl*>(file)->ReleaseDescriptor();
}

}  // namespace keel
