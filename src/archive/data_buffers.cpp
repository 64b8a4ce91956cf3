/*
 * Creates reference-counted content buffers over a slice of a mapped view or over a heap block,
 * and keeps the bits that mark entries as claimed. The create functions check the range and the
 * allocations, so the constructors only store values and take references. A claim is made by the
 * caller before the buffer exists, passes to the buffer on success, and is given up when the
 * buffer is destroyed.
 */
#include "archive/data_buffers.h"

#include <cstdlib>
#include <new>

#include "platform/os/os.h"
#include "platform/ref_counted.h"

namespace keel {

namespace {

class ViewBuffer final : public RefCounted<IDataBuffer> {
public:
    // With null claims the buffer has no claim to give up and entry is unused.
    ViewBuffer(MappedView* view, uint32_t skip, uint32_t size, EntryClaims* claims, uint32_t entry)
        : view_(view), skip_(skip), size_(size), claims_(claims), entry_(entry) {
        view_->AddRef();
        if (claims_ != nullptr) claims_->AddRef();
    }
    uint32_t GetSize() override { return size_; }
    uint8_t* GetData() override { return view_->GetData() + skip_; }

private:
    ~ViewBuffer() override {
        if (claims_ != nullptr) {
            // The claim goes first, because Release may delete the bits it is recorded in.
            claims_->Unclaim(entry_);
            claims_->Release();
        }
        view_->Release();
    }

    MappedView* view_;
    uint32_t skip_;
    uint32_t size_;
    EntryClaims* claims_;
    uint32_t entry_;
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
    // Written as a subtraction because skip + size could wrap in 32 bits. For a view of 100 bytes
    // and skip 40, a size of 60 passes and 61 is refused.
    if (view == nullptr || skip > view->GetSize() || size > view->GetSize() - skip) return nullptr;
    return new (std::nothrow) ViewBuffer(view, skip, size, nullptr, 0);
}

IDataBuffer* CreateClaimedViewBuffer(MappedView* view, uint32_t skip, uint32_t size, EntryClaims* claims,
                                     uint32_t entry) {
    if (view == nullptr || claims == nullptr || skip > view->GetSize() || size > view->GetSize() - skip)
        return nullptr;
    return new (std::nothrow) ViewBuffer(view, skip, size, claims, entry);
}

EntryClaims* EntryClaims::Create(uint32_t count) {
    // The extra word covers a partly filled last one and keeps the request above zero bytes for a
    // count of 0. calloc's zeros mean that every entry starts out free.
    size_t words = static_cast<size_t>(count) / 32 + 1;
    auto* bits = static_cast<volatile int32_t*>(calloc(words, sizeof(int32_t)));
    if (bits == nullptr) return nullptr;
    EntryClaims* claims = new (std::nothrow) EntryClaims(bits);
    if (claims == nullptr) free(const_cast<int32_t*>(bits));
    return claims;
}

EntryClaims::~EntryClaims() { free(const_cast<int32_t*>(words_)); }

bool EntryClaims::Claim(uint32_t entry) {
    volatile int32_t* word = &words_[entry / 32];
    int32_t bit = static_cast<int32_t>(1u << (entry % 32));
    // Swapping 0 for 0 changes nothing and serves as an atomic read.
    int32_t seen = os::AtomicCompareExchange(word, 0, 0);
    for (;;) {
        if ((seen & bit) != 0) return false;
        // One word holds 32 entries (entry 37 is bit 5 of word 1), so a claim on a neighbour can
        // make the swap fail. The loop then tries again from the value just seen.
        int32_t before = os::AtomicCompareExchange(word, seen | bit, seen);
        if (before == seen) return true;
        seen = before;
    }
}

// Clears the bit without asking who set it, so only the holder of the claim may call this.
void EntryClaims::Unclaim(uint32_t entry) {
    volatile int32_t* word = &words_[entry / 32];
    int32_t bit = static_cast<int32_t>(1u << (entry % 32));
    int32_t seen = os::AtomicCompareExchange(word, 0, 0);
    for (;;) {
        int32_t before = os::AtomicCompareExchange(word, seen & ~bit, seen);
        if (before == seen) return;
        seen = before;
    }
}

void EntryClaims::AddRef() { os::AtomicIncrement(&refCount_); }

void EntryClaims::Release() {
    if (os::AtomicDecrement(&refCount_) == 0) delete this;
}

IDataBuffer* CreateMemoryBuffer(uint32_t size) {
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size != 0 ? size : 1));
    if (bytes == nullptr) return nullptr;
    IDataBuffer* buffer = new (std::nothrow) MemoryBuffer(bytes, size);
    if (buffer == nullptr) free(bytes);
    return buffer;
}

}  // namespace keel
