#include "archive/data_buffers.h"

#include <cstdlib>
#include <new>

#include "platform/os/os.h"
#include "platform/ref_counted.h"

namespace keel {

namespace {

class ViewBuffer final : public RefCounted<IDataBuffer> {
public:
    ViewBuffer(MappedView* view, uint32_t skip, uint32_t size) : view_(view), skip_(skip), size_(size) {
        view_->AddRef();
    }
    uint32_t GetSize() override { return size_; }
    uint8_t* GetData() override { return view_->GetData() + skip_; }

private:
    ~ViewBuffer() override { view_->Release(); }

    MappedView* view_;
    uint32_t skip_;
    uint32_t size_;
};

class MemoryBuffer final : public RefCounted<IDataBuffer> {
public:
    MemoryBuffer(uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}
    uint32_t GetSize() override { return size_; }
    uint8_t* GetData() override { return bytes_; }

private:
    ~MemoryBuffer() override { free(bytes_); }

    uint8_t* bytes_;
    uint32_t size_;
};

}  // namespace

IDataBuffer* CreateViewBuffer(MappedView* view, uint32_t skip, uint32_t size) {
    if (view == nullptr || skip > view->GetSize() || size > view->GetSize() - skip) return nullptr;
    return new (std::nothrow) ViewBuffer(view, skip, size);
}

IDataBuffer* CreateMemoryBuffer(uint32_t size) {
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size != 0 ? size : 1));
    if (bytes == nullptr) return nullptr;
    IDataBuffer* buffer = new (std::nothrow) MemoryBuffer(bytes, size);
    if (buffer == nullptr) free(bytes);
    return buffer;
}

}  // namespace keel
