// The MD5 digest (RFC 1321) of a byte range, for callers inside the library
// whose input may hold zero bytes (the machine fingerprint).
#pragma once

#include <cstddef>
#include <cstdint>

namespace keel {

// Writes the 16-byte digest of size bytes at data into out.
void Md5OfBytes(const void* data, size_t size, uint8_t out[16]);

}  // namespace keel
