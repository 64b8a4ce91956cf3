/*
 * Compresses content in a single call into a vector that is first sized for the worst case and
 * then cut to the length produced. After a failure the vector may hold leftovers, so its bytes
 * count only when the result is true.
 */
#include "archive/entry_encoder.h"

#include <zlib.h>

#include <new>

#include "keel/archive/archive_format.h"
#include "codec/ucl_codec.h"

namespace keel {

namespace {

// Sizes the output buffer; false when room does not fit in 32 bits or memory runs out.
bool MakeRoom(uint64_t room, std::vector<uint8_t>* payload) {
    if (room > 0xFFFFFFFFu) return false;
    try {
        // Replaces what an earlier entry left in the vector.
        payload->assign(static_cast<size_t>(room != 0 ? room : 1), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool EncodeZlib(const uint8_t* content, uint32_t size, std::vector<uint8_t>* payload) {
    // compressBound stays below this, computed without overflowing a 32-bit uLong.
    uint64_t room = static_cast<uint64_t>(size) + size / 256 + 64;
    if (!MakeRoom(room, payload)) return false;
    // Passed in as the capacity and returned as the compressed length.
    uLongf produced = static_cast<uLongf>(room);
    if (compress2(payload->data(), &produced, content, size, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    payload->resize(produced);
    return true;
}

bool EncodeUcl(const uint8_t* content, uint32_t size, std::vector<uint8_t>* payload) {
    if (!UclStartUp()) return false;
    // Content of 8000 bytes gets 8000 + 1000 + 256 = 9256. UclCompress is not told the capacity,
    // so the room must suffice beforehand.
    uint64_t room = static_cast<uint64_t>(size) + size / 8 + 256;  // as UclCompressBound
    if (!MakeRoom(room, payload)) return false;
    uint32_t produced = 0;
    if (!UclCompress(content, size, payload->data(), &produced)) return false;
    payload->resize(produced);
    return true;
}

}  // namespace

bool EncodeArchivePayload(uint8_t method, const uint8_t* content, uint32_t size,
                          std::vector<uint8_t>* payload) {
    if (payload == nullptr || (content == nullptr && size != 0)) return false;
    // Gives the compressors a real address when empty content comes as null.
    static const uint8_t kNothing = 0;
    if (content == nullptr) content = &kNothing;
    switch (method) {
    case ARCHIVE_METHOD_ZLIB: return EncodeZlib(content, size, payload);
    case ARCHIVE_METHOD_UCL: return EncodeUcl(content, size, payload);
    default: return false;
    }
}

}  // namespace keel
