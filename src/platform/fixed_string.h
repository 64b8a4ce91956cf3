// Copies into the library's fixed-size text buffers. Every copy goes through
// these helpers: they always terminate and never write past capacity bytes.
#pragma once

#include <cstddef>

namespace keel {

// Copies src into dest (capacity bytes, capacity > 0). Returns true when all
// of src fit; otherwise dest holds the cut text, still terminated. A null src
// gives an empty dest.
bool CopyText(char* dest, size_t capacity, const char* src);

// Appends src behind the text already in dest, with the same rules.
bool AppendText(char* dest, size_t capacity, const char* src);

template <size_t N>
inline bool CopyText(char (&dest)[N], const char* src) {
    return CopyText(dest, N, src);
}

template <size_t N>
inline bool AppendText(char (&dest)[N], const char* src) {
    return AppendText(dest, N, src);
}

}  // namespace keel
