// Drives the small text helpers with arbitrary bytes: UTF-8 decoding into
// buffers of every small size, the cursor parser until it stops, the name
// and path hashes, the path functions, and the scrambler, whose round trip
// must give any text back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keel/client/utf8.h"
#include "keel/codec/scramble.h"
#include "keel/filesystem/vfs.h"
#include "keel/hash/name_hash.h"
#include "keel/platform/parse.h"
#include "keel/platform/path_hash.h"

namespace {

void DecodeUtf8(const char* text) {
    for (int32_t units : {1, 2, 3, 8, 300}) {
        std::vector<uint16_t> out(static_cast<size_t>(units) + 1, 0xBEEF);
        keel::Utf8ToUtf16(out.data(), units, text);
        if (out[static_cast<size_t>(units)] != 0xBEEF) abort();  // wrote past the room given
    }
}

void Parse(const char* text) {
    const char* cursor = text;
    const char* end = text + strlen(text);
    for (int steps = 0; steps < 4096 && cursor < end; ++steps) {
        const char* before = cursor;
        keel::ReadInt(&cursor, -1);
        keel::ReadSeparator(&cursor, ',');
        if (cursor < text || cursor > end) abort();
        if (cursor == before) ++cursor;  // skip what neither takes
    }
}

void Paths(const char* text) {
    char out[keel::KEEL_MAX_PATH];
    char path[keel::KEEL_MAX_PATH];
    keel::JoinPath(text, text, out);
    keel::MakeFullPath(out, text, text);
    keel::MakePackagePath(out, text);
    keel::GetFileName(out, text);
    keel::GetFolder(out, text);
    size_t length = strlen(text);
    if (length < sizeof path) {
        memcpy(path, text, length + 1);
        keel::SetExtension(path, ".dat");
    }
    for (int kind = 0; kind < 4; ++kind) {
        uint32_t hash = 0;
        keel::HashPath(kind, text, &hash);
    }
    keel::HashString(text);
    keel::HashStringNoCase(text);
    keel::HashFileName(text);
}

// The scrambler maps text bytes (32..254) to text bytes, so the round trip
// is checked on the input folded into that range.
void Scramble(const uint8_t* data, size_t size) {
    std::vector<char> text(size);
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(32 + data[i] % 223);
    std::vector<char> copy = text;
    int32_t length = static_cast<int32_t>(size);
    keel::ScrambleText(copy.data(), length);
    keel::UnscrambleText(copy.data(), length);
    if (copy != text) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* zeroEnded = text.c_str();  // ends at the first zero byte
    DecodeUtf8(zeroEnded);
    Parse(zeroEnded);
    Paths(zeroEnded);
    Scramble(data, size);
    return 0;
}
