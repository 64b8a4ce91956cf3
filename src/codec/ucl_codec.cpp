#include "codec/ucl_codec.h"

#include <ucl/ucl.h>

#include <cstdlib>
#include <cstring>

#include "platform/check.h"

namespace keel {

namespace {

// The allocation functions UCL had before UclStartUp routed its work memory
// here; allocations outside a UclWorkArea go to them.
ucl_malloc_hook_t g_nextMalloc = nullptr;
ucl_free_hook_t g_nextFree = nullptr;

// The area of the compression running on this thread, or null.
thread_local UclWorkArea* t_area = nullptr;

void* NextMalloc(ucl_uint n) { return g_nextMalloc != nullptr ? g_nextMalloc(n) : malloc(n); }

void NextFree(void* p) {
    if (g_nextFree != nullptr) g_nextFree(p);
    else free(p);
}

}  // namespace

// Makes an area the current one of this thread for one compression. The
// compressor's allocations are carved from the area's block one after the
// other (it frees them all before it returns); what does not fit goes to the
// ordinary allocator and is counted, and at the end of the call the block is
// replaced by one large enough for everything that was asked for.
class UclAreaScope {
public:
    explicit UclAreaScope(UclWorkArea* area) : area_(area), previous_(t_area) { t_area = area; }
    ~UclAreaScope() {
        if (area_ != nullptr) Finish(*area_);
        t_area = previous_;
    }
    UclAreaScope(const UclAreaScope&) = delete;
    UclAreaScope& operator=(const UclAreaScope&) = delete;

    static ucl_voidp __UCL_CDECL Allocate(ucl_uint n) {
        UclWorkArea* a = t_area;
        if (a == nullptr || n == 0) return NextMalloc(n);
        size_t need = (static_cast<size_t>(n) + 15) & ~static_cast<size_t>(15);
        a->wanted_ += need;
        if (a->base_ == nullptr || need > a->capacity_ - a->used_) return NextMalloc(n);
        uint8_t* p = a->base_ + a->used_;
        a->used_ += need;
        return p;
    }

    static void __UCL_CDECL Free(ucl_voidp p) {
        UclWorkArea* a = t_area;
        auto* bytes = static_cast<uint8_t*>(p);
        if (a != nullptr && a->base_ != nullptr && bytes >= a->base_ &&
            bytes < a->base_ + a->capacity_)
            return;
        NextFree(p);
    }

    static void Release(UclWorkArea& a) {
        free(a.base_);
        a.base_ = nullptr;
        a.capacity_ = 0;
    }

private:
    // The block at least doubles when it grows, so that inputs growing a
    // little at a time (the compressor's tables follow the input length up
    // to a limit) do not replace it again and again.
    static void Finish(UclWorkArea& a) {
        if (a.wanted_ > a.capacity_) {
            size_t grown = a.capacity_ * 2 > a.wanted_ ? a.capacity_ * 2 : a.wanted_;
            Release(a);
            a.base_ = static_cast<uint8_t*>(malloc(grown));
            if (a.base_ != nullptr) a.capacity_ = grown;
        }
        a.used_ = 0;
        a.wanted_ = 0;
    }

    UclWorkArea* area_;
    UclWorkArea* previous_;
};

UclWorkArea::~UclWorkArea() { UclAreaScope::Release(*this); }

namespace {

bool StartLibrary() {
    if (ucl_init() != UCL_E_OK) return false;
    ucl_get_malloc_hooks(&g_nextMalloc, &g_nextFree);
    ucl_set_malloc_hooks(&UclAreaScope::Allocate, &UclAreaScope::Free);
    return true;
}

}  // namespace

bool UclStartUp() {
    static const bool started = StartLibrary();
    return started;
}

size_t UclCompressBound(uint32_t length) {
    return static_cast<size_t>(length) + length / 8 + 256;
}

bool UclCompress(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outLength,
                 UclWorkArea* area) {
    KEEL_CHECK(input != nullptr && output != nullptr && outLength != nullptr, false);
    ucl_uint produced = 0;
    int rc;
    {
        UclAreaScope scope(area);
        rc = ucl_nrv2b_99_compress(input, length, output, &produced, nullptr, UCL_COMPRESSION_LEVEL,
                                   nullptr, nullptr);
    }
    if (rc != UCL_E_OK) return false;
    *outLength = static_cast<uint32_t>(produced);
    return true;
}

bool UclDecodeExact(uint8_t* input, uint32_t length, size_t capacity, uint8_t* output,
                    uint32_t expected) {
    KEEL_CHECK(input != nullptr && capacity >= static_cast<size_t>(length) + UCL_INPUT_SLACK,
               false);
    KEEL_CHECK(output != nullptr || expected == 0, false);
    memset(input + length, 0, UCL_INPUT_SLACK);
    ucl_uint produced = expected;
    int rc = ucl_nrv2b_decompress_safe_8(input, length, output, &produced, nullptr);
    return rc == UCL_E_OK && produced == expected;
}

}  // namespace keel
