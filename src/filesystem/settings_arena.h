// The memory of the keys that a settings object reads from a file: records
// are cut from large chunks instead of one allocation each, and all of it is
// given back at once when the object is cleared. Only loading allocates here,
// so what an object holds in its arena is bounded by the files it loaded; keys
// set later by callers are separate allocations that their removal frees.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace keel {

class SettingsArena {
public:
    SettingsArena() = default;
    ~SettingsArena() { Reset(); }
    SettingsArena(const SettingsArena&) = delete;
    SettingsArena& operator=(const SettingsArena&) = delete;

    // size bytes aligned for any record; null when memory runs out.
    void* Allocate(size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > left_ && !AddChunk(size)) return nullptr;
        char* p = next_;
        next_ += size;
        left_ -= size;
        return p;
    }

    // Frees every chunk.
    void Reset() {
        while (chunks_ != nullptr) {
            Chunk* next = chunks_->next;
            free(chunks_);
            chunks_ = next;
        }
        next_ = nullptr;
        left_ = 0;
        chunkSize_ = kFirstChunk;
    }

private:
    struct Chunk {
        Chunk* next;
        size_t pad;  // keeps the data behind the header aligned
    };
    static const size_t kAlign = 16;
    // Chunks double from 16 KiB up to 1 MiB, so small files take little and
    // large ones few allocations.
    static const size_t kFirstChunk = 16 * 1024;
    static const size_t kLargestChunk = 1024 * 1024;

    bool AddChunk(size_t size) {
        size_t bytes = chunkSize_ > size ? chunkSize_ : size;
        Chunk* chunk = static_cast<Chunk*>(malloc(sizeof(Chunk) + bytes));
        if (chunk == nullptr) return false;
        chunk->next = chunks_;
        chunks_ = chunk;
        next_ = reinterpret_cast<char*>(chunk + 1);
        left_ = bytes;
        if (chunkSize_ < kLargestChunk) chunkSize_ *= 2;
        return true;
    }

    Chunk* chunks_ = nullptr;
    char* next_ = nullptr;
    size_t left_ = 0;
    size_t chunkSize_ = kFirstChunk;
};

}  // namespace keel
