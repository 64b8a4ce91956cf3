// Binary search of records sorted by a 32-bit hash field (package indexes and
// name lists share the same order: unsigned, strictly increasing).
#pragma once

#include <cstdint>

namespace keel {

// True when a record with hash is found (*position is its place); false
// otherwise, with *position where such a record would be inserted. A null
// array is empty.
template <typename Record, typename Count>
bool FindByHash(const Record* records, Count count, uint32_t hash, Count* position) {
    Count low = 0;
    Count high = records != nullptr ? count : 0;
    while (low < high) {
        Count middle = low + (high - low) / 2;
        uint32_t h = records[middle].hash;
        if (h == hash) {
            if (position != nullptr) *position = middle;
            return true;
        }
        if (h < hash) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (position != nullptr) *position = low;
    return false;
}

}  // namespace keel
