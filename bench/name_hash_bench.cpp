// HashFileName over typical package paths, against a plain loop written here
// that does the same arithmetic (fold, signed byte, compare-and-subtract
// remainder). The library version is meant to stay within 1.5x of the loop.
#include "keel/hash/name_hash.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// Repeats the segments and cuts them to length. At 16 the path is \maps\town\Marke, with a capital
// to fold but no slash; from 32 on it has both.
std::string MakePath(size_t length) {
    static const char kSegments[] = "\\maps\\town\\Market\\stall_03/Wares\\apple_red.dds";
    std::string path;
    while (path.size() < length) path += kSegments;
    path.resize(length);
    return path;
}

uint32_t ReferenceHashFileName(const char* text) {
    uint32_t h = 0;
    for (uint32_t i = 0; text[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 32);
        } else if (c == '/') {
            c = '\\';
        }
        // Bytes from 0x80 up count as negative whatever the platform's char is: 0xE9 becomes -23.
        int32_t v = c < 0x80 ? int32_t(c) : int32_t(c) - 256;
        uint32_t x = (i + 1) * uint32_t(v) + h;
        // One subtraction gives the full remainder, since twice the divisor exceeds 32 bits. For
        // "A", folded to 97, x stays 97 and h wraps to 0xFFFFF98F; the final XOR makes 0xEDCBAFF7.
        if (x >= 0x8000000Bu) x -= 0x8000000Bu;
        h = 0u - 17u * x;
    }
    return h ^ 0x12345678u;
}

void BM_HashFileName(benchmark::State& state) {
    const std::string path = MakePath(size_t(state.range(0)));
    for (auto _ : state) {
        const char* p = path.c_str();
        // Makes the pointer opaque to the compiler, so the hash cannot be computed once and moved
        // out of the loop.
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(keel::HashFileName(p));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ReferenceHashFileName(benchmark::State& state) {
    const std::string path = MakePath(size_t(state.range(0)));
    // Times are comparable only if both compute the same hash, so a mismatch ends the run before
    // timing.
    if (ReferenceHashFileName(path.c_str()) != keel::HashFileName(path.c_str())) {
        state.SkipWithError("reference loop and library disagree");
        return;
    }
    for (auto _ : state) {
        const char* p = path.c_str();
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(ReferenceHashFileName(p));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_HashFileName)->Arg(16)->Arg(32)->Arg(64)->Arg(128);
BENCHMARK(BM_ReferenceHashFileName)->Arg(16)->Arg(32)->Arg(64)->Arg(128);

}  // namespace
