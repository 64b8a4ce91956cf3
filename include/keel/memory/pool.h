// keel memory pools.
//
// A process-wide small-block allocator. Requests of 1 to 262144 bytes are
// served from 408 size classes (4..128 bytes in steps of 4, 160..4096 in
// steps of 32, 5120..262144 in steps of 1024), each a lock-free list of equal
// blocks carved from larger chunks; bigger requests go to the C runtime's
// heap. Memory of the classes is never given back before PoolShutdown.
// Each class remembers how many blocks it had to create; PoolShutdown blends
// that count with earlier runs' into a statistics file (3268 bytes), and the
// next PoolInit pre-allocates four fifths of it in one chunk per class.
//
// Threads: PoolInit and PoolShutdown run while no other thread uses the
// pools. Between them any thread may allocate and free; a block may be freed
// by another thread than the one that allocated it. Each thread keeps a few
// free blocks per class of its own (at most 16 blocks and 64 KiB per class,
// 2 MiB in all), handed back when the thread ends; the common allocation and
// free touch nothing shared. Locks are taken only to add a chunk, on a
// thread's first call, when a thread ends and by PoolGetAllocatedBytes.
//
// Ownership: the caller owns each block until it gives it back, through the
// pair that made it: PoolAlloc/PoolFree, or PoolAllocRaw/PoolFreeRaw/
// PoolRealloc with the size it asked for. Blocks of the classes become
// invalid at PoolShutdown; blocks over 262144 bytes stay valid.
// Alignment: blocks are aligned to at least 4 bytes (to the pointer size on
// 64-bit builds); nothing more may be assumed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keel/export.h"

namespace keel {

enum : int32_t {
    POOL_CLASS_COUNT = 408,
    POOL_MAX_BLOCK_SIZE = 262144,
};

// The size class serving size bytes: 0..407, or -1 for 0 and for sizes above
// 262144.
KEEL_API int32_t PoolSizeClass(uint32_t size);

// Sets up the pools and pre-allocates from the statistics file at statsPath
// (null: no statistics are read or written; at most 259 characters are
// kept). A missing or bad file only means no pre-allocation. Returns 0 when
// the class table cannot be allocated, 1 otherwise.
KEEL_API int PoolInit(const char* statsPath);

// Writes the statistics file, then frees every chunk and the class table.
// Does nothing when the pools are not set up.
KEEL_API void PoolShutdown();

// size usable bytes behind an 8-byte header; null when out of memory or
// when size + 8 does not fit in 32 bits.
KEEL_API void* PoolAlloc(uint32_t size);

// Gives back a PoolAlloc block; null does nothing.
KEEL_API void PoolFree(void* p);

// A block of at least size bytes without a header; null when out of memory
// (size 0 included: it has no class and goes to the C runtime).
KEEL_API void* PoolAllocRaw(uint32_t size);

// Gives back a PoolAllocRaw block with the size it was asked for; null does
// nothing.
KEEL_API void PoolFreeRaw(void* p, uint32_t size);

// The interpreter's allocation function (usable with lua_newstate): newSize
// 0 frees block and returns null; otherwise returns a block of newSize bytes
// holding the first min(oldSize, newSize) bytes of block and frees block.
// Returns null and leaves block valid when out of memory, except that when
// block's size class also serves newSize, block itself is returned.
// userData is ignored. The sizes are size_t to match that function type;
// sizes above 32 bits fail.
KEEL_API void* PoolRealloc(void* userData, void* block, size_t oldSize, size_t newSize);

// The bytes handed out and not given back (class block sizes, or the
// requested size above 262144), summed over every thread; exact whenever no
// allocation or free is under way. Never fails.
KEEL_API int32_t PoolGetAllocatedBytes();

}  // namespace keel
