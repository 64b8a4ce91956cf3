// COM-like reference counting shared by the library's counted objects:
// QueryInterface always fails, AddRef and Release change the count with
// interlocked operations, and the object destroys itself when it reaches 0.
#pragma once

#include <cstdint>

#include "platform/os/os.h"

namespace keel {

enum : int32_t { KEEL_E_FAIL = static_cast<int32_t>(0x80004005u) };

// Clears *out (when given) and fails, as every QueryInterface here does.
inline int32_t RefuseInterface(void** out) {
    if (out != nullptr) *out = nullptr;
    return KEEL_E_FAIL;
}

// Implements the three counting operations of Interface; the count starts
// at 1 for the creator's reference.
template <class Interface>
class RefCounted : public Interface {
public:
    int32_t QueryInterface(const void*, void** out) override { return RefuseInterface(out); }
    int32_t AddRef() override { return os::AtomicIncrement(&refCount_); }
    int32_t Release() override {
        int32_t n = os::AtomicDecrement(&refCount_);
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~RefCounted() {}

private:
    volatile int32_t refCount_ = 1;
};

}  // namespace keel
