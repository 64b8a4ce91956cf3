// A few idle objects of one class, kept for reuse so that openings do not
// allocate. Taken and returned with atomic exchanges only: any thread may Get
// and Put at the same time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/os/os.h"

namespace keel {

enum ObjectCacheMode : int32_t {
    OBJECT_CACHE_RAW = 0,      // malloc'ed, not constructed; freed with free
    OBJECT_CACHE_NEW = 1,      // made with new, destroyed through the virtual destructor
    OBJECT_CACHE_RELEASE = 2,  // made with new, destroyed by calling Release
};

template <class T, int Slots = 4>
class ObjectCache {
public:
    explicit ObjectCache(int32_t mode) : mode_(mode) {
        for (auto& slot : slots_) slot = nullptr;
    }
    ~ObjectCache() { Clear(); }
    ObjectCache(const ObjectCache&) = delete;
    ObjectCache& operator=(const ObjectCache&) = delete;

    // An idle object from a slot, or a new one (null only when memory runs out).
    T* Get() {
        for (auto& slot : slots_) {
            if (os::AtomicLoadPointer(&slot) == nullptr) continue;
            void* taken = os::AtomicExchangePointer(&slot, nullptr);
            if (taken != nullptr) return static_cast<T*>(taken);
        }
        return Make();
    }

    // Stores object in a free slot; an object left over after the last slot is
    // destroyed.
    void Put(T* object) {
        void* held = object;
        for (auto& slot : slots_) {
            if (held == nullptr) return;
            if (os::AtomicLoadPointer(&slot) != nullptr) continue;
            held = os::AtomicExchangePointer(&slot, held);
        }
        if (held != nullptr) Destroy(static_cast<T*>(held));
    }

    // Destroys every cached object.
    void Clear() {
        for (auto& slot : slots_) {
            void* taken = os::AtomicExchangePointer(&slot, nullptr);
            if (taken != nullptr) Destroy(static_cast<T*>(taken));
        }
    }

private:
    T* Make() {
        if (mode_ == OBJECT_CACHE_RAW) return static_cast<T*>(calloc(1, sizeof(T)));
        return new (std::nothrow) T();
    }

    void Destroy(T* object) {
        switch (mode_) {
        case OBJECT_CACHE_RAW: free(object); break;
        case OBJECT_CACHE_NEW: delete object; break;
        default: DestroyByRelease(object); break;
        }
    }

    // Mode 2 objects destroy themselves in Release (reference counted).
    static void DestroyByRelease(T* object) {
        if constexpr (HasRelease<T>::value) {
            object->Release();
        } else {
            free(object);
        }
    }

    template <class U, class = void>
    struct HasRelease : std::false_type {};
    template <class U>
    struct HasRelease<U, std::void_t<decltype(std::declval<U*>()->Release())>> : std::true_type {};

    void* volatile slots_[Slots];
    int32_t mode_;
};

}  // namespace keel
