/*
 * Does the bounded copying for fixed-size text buffers: CopyText empties dest and leaves the rest
 * to AppendText, which cuts what does not fit.
 */
#include "platform/fixed_string.h"

#include <cstring>

namespace keel {

bool CopyText(char* dest, size_t capacity, const char* src) {
    if (dest == nullptr || capacity == 0) return false;
    dest[0] = '\0';
    return AppendText(dest, capacity, src);
}

bool AppendText(char* dest, size_t capacity, const char* src) {
    if (dest == nullptr || capacity == 0) return false;
    size_t used = strnlen(dest, capacity);
    if (used >= capacity) {
        dest[capacity - 1] = '\0';
        return false;
    }
    if (src == nullptr) return true;
    size_t n = strlen(src);
    bool fits = used + n < capacity;
    // With capacity 8 and 5 bytes used, 2 are copied and the last byte is kept for the terminator.
    if (!fits) n = capacity - 1 - used;
    memcpy(dest + used, src, n);
    dest[used + n] = '\0';
    return fits;
}

}  // namespace keel
