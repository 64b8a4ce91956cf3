#include "archive/data_buffers.h"

#include <cstdlib>
#include <new>

#include "platform/os.h"

namespace keel {

namespace {

const int32_t kFail = static_cast<int32_t>(0x80004005u);  // E_FAIL

// Reference counting shared by both buffers; Free runs at the last Release.
class CountedBuffer : public IDataBuffer {
public:
    int32_t QueryInterface(const void*, void** out) override {
        if (out != nullptr) *out = nullptr;
        return kFail;
    }
    int32_t AddRef() override { return os::AtomicIncrement(&refCount_); }
    int32_t Release() override {
        int32_t n = os::AtomicDecrement(&refCount_);
        if (n == 0) delete this;
        return n;
    }

private:
    volatile int32_t refCount_ = 1;
};

class ViewBuffer final : public CountedBuffer {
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

class MemoryBuffer final : public CountedBuffer {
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
