// POSIX backend of the ANSI text seam (see src/platform/os/os_text.h): iconv
// between the configured code page and UTF-16LE.
#include "platform/os/os_text.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

#include "platform/os/os.h"

namespace keel {
namespace os {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

volatile int32_t g_codePage = 1252;

void CodePageName(uint32_t codePage, char* out, size_t capacity) {
    std::snprintf(out, capacity, "CP%u", static_cast<unsigned>(codePage));
}

// One pair of converters per thread, reopened when the code page changes, so
// that a conversion does not pay for iconv_open every time.
struct Converters {
    uint32_t codePage = 0;
    iconv_t toWide = kNoConverter;
    iconv_t fromWide = kNoConverter;

    ~Converters() { Close(); }

    void Close() {
        if (toWide != kNoConverter) iconv_close(toWide);
        if (fromWide != kNoConverter) iconv_close(fromWide);
        toWide = fromWide = kNoConverter;
        codePage = 0;
    }

    bool Open(uint32_t page) {
        if (page == codePage && toWide != kNoConverter) return true;
        Close();
        char name[16];
        CodePageName(page, name, sizeof name);
        toWide = iconv_open("UTF-16LE", name);
        fromWide = iconv_open(name, "UTF-16LE");
        if (toWide == kNoConverter || fromWide == kNoConverter) {
            Close();
            return false;
        }
        codePage = page;
        return true;
    }
};

Converters* ThreadConverters(int* error) {
    thread_local Converters converters;
    uint32_t page = static_cast<uint32_t>(g_codePage);
    if (!converters.Open(page)) {
        *error = errno;
        return nullptr;
    }
    return &converters;
}

}  // namespace

bool SetAnsiCodePage(uint32_t codePage) {
    char name[16];
    CodePageName(codePage, name, sizeof name);
    iconv_t probe = iconv_open("UTF-16LE", name);
    if (probe == kNoConverter) return false;
    iconv_close(probe);
    probe = iconv_open(name, "UTF-16LE");
    if (probe == kNoConverter) return false;
    iconv_close(probe);
    AtomicExchange(&g_codePage, static_cast<int32_t>(codePage));
    return true;
}

uint32_t GetAnsiCodePage() { return static_cast<uint32_t>(g_codePage); }

int32_t AnsiToWide(const char* src, int32_t srcBytes, uint16_t* dest, int32_t destUnits, int* error) {
    *error = EINVAL;
    if (src == nullptr || dest == nullptr || srcBytes <= 0 || destUnits <= 0) return 0;
    Converters* conv = ThreadConverters(error);
    if (conv == nullptr) return 0;
    iconv(conv->toWide, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(src);
    size_t inLeft = static_cast<size_t>(srcBytes);
    char* out = reinterpret_cast<char*>(dest);
    size_t outLeft = static_cast<size_t>(destUnits) * 2;
    if (iconv(conv->toWide, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
        *error = errno;
        return 0;
    }
    int32_t units = static_cast<int32_t>((static_cast<size_t>(destUnits) * 2 - outLeft) / 2);
    // The bytes are little-endian; make each unit native in place.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(dest);
    for (int32_t i = 0; i < units; ++i) {
        dest[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    *error = 0;
    return units;
}

namespace {

// Converts one chunk; returns false when dest is full. A unit the code page
// lacks becomes '?' as Windows' default character would.
bool ConvertChunk(iconv_t cd, const uint16_t* src, int32_t units, char** out, size_t* outLeft) {
    unsigned char bytes[512];
    for (int32_t i = 0; i < units; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(src[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(src[i] >> 8);
    }
    char* in = reinterpret_cast<char*>(bytes);
    size_t inLeft = static_cast<size_t>(units) * 2;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, out, outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG || *outLeft == 0) return false;
        // EILSEQ or a lone surrogate at the chunk's end (EINVAL): skip one unit.
        *(*out)++ = '?';
        --*outLeft;
        in += 2;
        inLeft = inLeft >= 2 ? inLeft - 2 : 0;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

}  // namespace

int32_t WideToAnsi(const uint16_t* src, int32_t srcUnits, char* dest, int32_t destBytes, int* error) {
    *error = EINVAL;
    if (src == nullptr || dest == nullptr || srcUnits <= 0 || destBytes <= 0) return 0;
    Converters* conv = ThreadConverters(error);
    if (conv == nullptr) return 0;
    iconv(conv->fromWide, nullptr, nullptr, nullptr, nullptr);
    char* out = dest;
    size_t outLeft = static_cast<size_t>(destBytes);
    for (int32_t done = 0; done < srcUnits;) {
        int32_t chunk = srcUnits - done < 256 ? srcUnits - done : 256;
        // Keep a surrogate pair inside one chunk.
        if (chunk == 256 && src[done + chunk - 1] >= 0xD800 && src[done + chunk - 1] < 0xDC00) --chunk;
        if (!ConvertChunk(conv->fromWide, src + done, chunk, &out, &outLeft)) {
            *error = E2BIG;
            return 0;
        }
        done += chunk;
    }
    *error = 0;
    return static_cast<int32_t>(out - dest);
}

}  // namespace os
}  // namespace keel
