// The pools' raw interface against the C runtime's allocator and, when it is
// available, mimalloc: immediate alloc+free pairs and batches of 1,000 live
// blocks, sizes 8 to 4,096 bytes, on 1, 4 and 8 threads. At exit a table
// prints each allocator's pairs per second and the pools' ratio to them.
//
// When mimalloc is linked into the process it replaces malloc, so the C
// runtime's own allocator is reached through glibc's __libc_malloc.
#include "keel/memory/pool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#if defined(KEEL_BENCH_MIMALLOC) && __has_include(<mimalloc.h>)
#include <mimalloc.h>
// Two templates, Pair and Batch, run the same loops over small structs that give each allocator
// one static Alloc and Free shape. Sizes come from one shared table filled before main, so every
// allocator sees the same requests. Each run hands its time to Record, which stores a rate in the
// global g_results, and that object's destructor prints the table at process exit. The allocator
// names given to KEEL_POOL_BENCH tie the runs to the printed columns.
#define KEEL_HAVE_MIMALLOC 1
#endif

#if defined(__GLIBC__)
// The usual headers do not declare these symbols, so they are declared here, with C linkage to
// match their unmangled names.
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* p);
#endif

namespace {

constexpr int kBatch = 1000;
constexpr int kSizeCount = 1024;

// Filled by a fixed generator, so each run uses the same sizes without drawing random numbers
// inside a timed loop.
struct Sizes {
    uint32_t value[kSizeCount];
    Sizes() {
        uint32_t x = 12345;
        for (uint32_t& v : value) {
            x = x * 1103515245u + 12345u;
            // The shift drops the low bits, which repeat with short periods in such a generator.
            // The remainder is 0 to 4088, giving sizes from 8 to 4096.
            v = 8 + (x >> 8) % (4096 - 8 + 1);
        }
    }
};
const Sizes g_sizes;

// The pool takes the block's size again on free, so the shared shape of Free carries it; the other
// allocators ignore it.
struct PoolApi {
    static void* Alloc(uint32_t size) { return keel::PoolAllocRaw(size); }
    static void Free(void* p, uint32_t size) { keel::PoolFreeRaw(p, size); }
};

// Without glibc this falls back to the ordinary malloc, while the results keep the label "glibc".
struct LibcApi {
#if defined(__GLIBC__)
    static void* Alloc(uint32_t size) { return __libc_malloc(size); }
    static void Free(void* p, uint32_t) { __libc_free(p); }
#else
    static void* Alloc(uint32_t size) { return std::malloc(size); }
    static void Free(void* p, uint32_t) { std::free(p); }
#endif
};

#if defined(KEEL_HAVE_MIMALLOC)
struct MimallocApi {
    static void* Alloc(uint32_t size) { return mi_malloc(size); }
    static void Free(void* p, uint32_t) { mi_free(p); }
};
#endif

void EnsurePools() {
    // A function-local static is initialised once even when several benchmark threads arrive
    // together; the others wait until it is done.
    static const int ready = keel::PoolInit(nullptr);
    (void)ready;
}

// Pairs per second of each (test, allocator, threads), as thread 0 saw them
// over all threads; printed with ratios when the process ends.
struct Results {
    std::mutex lock;
    std::map<std::tuple<std::string, int, std::string>, double> pairsPerSecond;
    ~Results();
};
Results g_results;

Results::~Results() {
    static const char* const kOthers[] = {"glibc", "mimalloc"};
    std::printf("\npool pairs/s and ratios (higher is better for the pools)\n");
    for (const auto& entry : pairsPerSecond) {
        const auto& [test, threads, allocator] = entry.first;
        // The pool's entries lead the rows and the others are looked up for the same test and
        // thread count. An allocator without results is left out of the row.
        if (allocator != "pool") continue;
        std::printf("%-6s %d thread(s): pool %.1f M/s", test.c_str(), threads, entry.second / 1e6);
        for (const char* other : kOthers) {
            auto it = pairsPerSecond.find({test, threads, other});
            if (it == pairsPerSecond.end()) continue;
            // 200 M/s for the pool against 50 M/s prints x4.00.
            std::printf("  %s %.1f M/s (pool x%.2f)", other, it->second / 1e6, entry.second / it->second);
        }
        std::printf("\n");
    }
}

void Record(benchmark::State& state, const char* test, const char* allocator, double seconds,
            double pairs) {
    // One thread speaks for all: its pairs times the thread count over its own time. 1,000,000
    // pairs in 0.1 s on 8 threads count as 80 M/s. The framework may call a benchmark several
    // times while it looks for an iteration count, and the last call's value stays.
    if (state.thread_index() != 0 || seconds <= 0) return;
    std::lock_guard<std::mutex> guard(g_results.lock);
    g_results.pairsPerSecond[{test, state.threads(), allocator}] = pairs * state.threads() / seconds;
}

template <class Api>
void Pair(benchmark::State& state, const char* allocator) {
    EnsurePools();
    // Starts each thread at another place in the table, so the threads do not ask for the same
    // sizes in step. The counter may wrap, since 1024 divides 2^32.
    uint32_t i = uint32_t(state.thread_index()) * 97;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const uint32_t size = g_sizes.value[i++ % kSizeCount];
        void* p = Api::Alloc(size);
        // Makes the pointer count as used, so the compiler cannot drop the allocation and its free
        // as a pair.
        benchmark::DoNotOptimize(p);
        Api::Free(p, size);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(int64_t(state.iterations()));
    Record(state, "pair", allocator, took.count(), double(state.iterations()));
}

template <class Api>
void Batch(benchmark::State& state, const char* allocator) {
    EnsurePools();
    void* live[kBatch];
    uint32_t offset = uint32_t(state.thread_index()) * 97;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) live[k] = Api::Alloc(g_sizes.value[(offset + k) % kSizeCount]);
        benchmark::DoNotOptimize(live);
        // Uses the same index as the allocating loop, because the pool must get back the size it
        // was asked for. So offset may change only after this loop. Blocks are freed in the order
        // they were allocated.
        for (int k = 0; k < kBatch; ++k) Api::Free(live[k], g_sizes.value[(offset + k) % kSizeCount]);
        offset += 7;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    Record(state, "batch", allocator, took.count(), double(state.iterations()) * kBatch);
}

// The last argument becomes both part of the function name and the allocator label, so it must be
// one of the strings the results table looks for: pool, glibc or mimalloc. Real time is used
// because the work is spread over threads.
#define KEEL_POOL_BENCH(kind, Api, name)                                               \
    void BM_##kind##_##name(benchmark::State& state) { kind<Api>(state, #name); } \
    BENCHMARK(BM_##kind##_##name)->Threads(1)->Threads(4)->Threads(8)->UseRealTime()

KEEL_POOL_BENCH(Pair, PoolApi, pool);
KEEL_POOL_BENCH(Pair, LibcApi, glibc);
KEEL_POOL_BENCH(Batch, PoolApi, pool);
KEEL_POOL_BENCH(Batch, LibcApi, glibc);
#if defined(KEEL_HAVE_MIMALLOC)
KEEL_POOL_BENCH(Pair, MimallocApi, mimalloc);
KEEL_POOL_BENCH(Batch, MimallocApi, mimalloc);
#endif

}  // namespace
