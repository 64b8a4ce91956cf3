// The size-class table: 4..128 in steps of 4 (classes 0..31), 160..4096 in
// steps of 32 (32..155), 5120..262144 in steps of 1024 (156..407).
#include "memory/pool_internal.h"

namespace keel {

int32_t PoolSizeClass(uint32_t size) { return PoolClassIndex(size); }

uint32_t PoolClassBlockSize(int32_t cls) {
    if (cls < 32) return uint32_t(cls + 1) * 4;
    if (cls < 156) return uint32_t(cls - 32) * 32 + 160;
    return uint32_t(cls - 156) * 1024 + 5120;
}

}  // namespace keel
