// Package creation against its floor: building a package from a folder with
// PackageSet (what `keel-pack create` does) next to UCL level 5 compressing
// the same bytes in the same way, so the difference is the cost of walking,
// reading, hashing, index insertion, the name list and writing; and the same
// build on several compressing threads against the build on one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ucl/ucl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "game_text.h"
#include "filesystem/vfs_internal.h"
#include "keel/package/package_set.h"
#include "codec/ucl_codec.h"

namespace {

namespace fs = std::filesystem;

std::string Content(size_t size, std::mt19937& rng) { return keel_bench::GameText(size, rng); }

struct Tree {
    fs::path root;
    std::vector<std::string> contents;
    uint64_t bytes = 0;
};

const Tree& MakeTree(const char* name, int files, size_t minSize, size_t maxSize) {
    static std::vector<std::unique_ptr<Tree>> trees;
    for (auto& t : trees)
        if (t->root.filename() == name) return *t;
    auto tree = std::make_unique<Tree>();
    tree->root = fs::temp_directory_path() / name;
    fs::remove_all(tree->root);
    std::mt19937 rng(42);
    for (int i = 0; i < files; ++i) {
        size_t size = minSize + rng() % (maxSize - minSize + 1);
        fs::path file = tree->root / "src" / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".dat");
        fs::create_directories(file.parent_path());
        tree->contents.push_back(Content(size, rng));
        FILE* f = std::fopen(file.string().c_str(), "wb");
        std::fwrite(tree->contents.back().data(), 1, size, f);
        std::fclose(f);
        tree->bytes += size;
    }
    trees.push_back(std::move(tree));
    return *trees.back();
}

// Minor page faults of the process so far (0 where /proc is not there).
uint64_t MinorFaults() {
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return 0;
    char line[1024] = "";
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    const char* p = std::strrchr(line, ')');
    unsigned long long faults = 0;
    // After the command's ")": state ppid pgrp session tty tpgid flags minflt.
    if (p == nullptr || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %llu", &faults) != 1) return 0;
    return faults;
}

void BuildOnce(int32_t threads) {
    keel::PackageSet* set = keel::CreatePackageSet();
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    set->SetOption(keel::PACK_OPTION_THREADS, threads);
    int32_t slot = set->Open("bench.pak", 0, 0);
    set->SetBaseFolder("src");
    if (slot >= 0) set->AddFolder(slot, ".", nullptr);
    set->Close(slot);
    set->Release();
}

// UCL over the same bytes, cut as the writer cuts them (2 MiB blocks), on
// one thread: as UCL does it on its own (its work memory allocated and
// freed in every call), or with the library's kept work area.
void CompressOnce(const Tree& tree, std::vector<uint8_t>& out, keel::UclWorkArea* area) {
    uint64_t total = 0;
    for (const std::string& c : tree.contents) {
        for (size_t at = 0; at < c.size(); at += keel::PACK_BLOCK_SIZE) {
            size_t n = std::min<size_t>(keel::PACK_BLOCK_SIZE, c.size() - at);
            const auto* input = reinterpret_cast<const uint8_t*>(c.data() + at);
            if (area != nullptr) {
                uint32_t packed = 0;
                keel::UclCompress(input, static_cast<uint32_t>(n), out.data(), &packed, area);
                total += packed;
            } else {
                ucl_uint packed = 0;
                ucl_nrv2b_99_compress(input, static_cast<ucl_uint>(n), out.data(), &packed, nullptr,
                                      keel::PACK_UCL_LEVEL, nullptr, nullptr);
                total += packed;
            }
        }
    }
    benchmark::DoNotOptimize(total);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The compressing threads of the many-core build: KEEL_BENCH_THREADS, or 5
// (run under `taskset -c 0-4` so that the one-thread runs and UCL have one
// core each and the threaded build five).
int32_t BenchThreads() {
    const char* text = std::getenv("KEEL_BENCH_THREADS");
    int n = text != nullptr ? std::atoi(text) : 5;
    return n > 0 ? n : 5;
}

// Each iteration times, in turn, UCL alone, UCL with a kept work area, the
// build on one thread and the build on BenchThreads threads, so that all
// four see the same machine load; the counters are medians over the
// iterations of the per-iteration ratios:
//   vs_ucl       build on one thread / UCL's own compression (goal <= 1.10)
//   vs_ucl_kept  build on one thread / UCL with a kept work area
//   many_vs_one  build on BenchThreads threads / build on one (goal <= 0.3)
//   many_vs_ucl  build on BenchThreads threads / UCL's own compression
//   cpu_vs_ucl   vs_ucl in processor time instead of wall time, which other
//                load on the machine disturbs less (the build's wait for
//                the disk at its final sync is left out)
// and faults_one is the minor page faults of one single-thread build.
void CreateAgainstUcl(benchmark::State& state, const Tree& tree) {
    using Clock = std::chrono::steady_clock;
    keel::UclStartUp();
    keel::SetRootPath(tree.root.string().c_str());
    std::vector<uint8_t> out(keel::UclCompressBound(keel::PACK_BLOCK_SIZE));
    keel::UclWorkArea area;
    int32_t threads = BenchThreads();
    std::vector<double> ucl, kept, one, many, vsUcl, vsKept, manyVsOne, manyVsUcl, cpuVsUcl;
    uint64_t faults = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::clock_t c0 = std::clock();
        CompressOnce(tree, out, nullptr);
        std::clock_t c1 = std::clock();
        auto t1 = Clock::now();
        CompressOnce(tree, out, &area);
        auto t2 = Clock::now();
        uint64_t f0 = MinorFaults();
        std::clock_t c2 = std::clock();
        BuildOnce(1);
        std::clock_t c3 = std::clock();
        faults = MinorFaults() - f0;
        auto t3 = Clock::now();
        BuildOnce(threads);
        auto t4 = Clock::now();
        ucl.push_back(std::chrono::duration<double>(t1 - t0).count());
        kept.push_back(std::chrono::duration<double>(t2 - t1).count());
        one.push_back(std::chrono::duration<double>(t3 - t2).count());
        many.push_back(std::chrono::duration<double>(t4 - t3).count());
        vsUcl.push_back(one.back() / ucl.back());
        vsKept.push_back(one.back() / kept.back());
        manyVsOne.push_back(many.back() / one.back());
        manyVsUcl.push_back(many.back() / ucl.back());
        cpuVsUcl.push_back(static_cast<double>(c3 - c2) / static_cast<double>(c1 - c0));
        state.SetIterationTime(one.back());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.bytes));
    state.counters["ucl_ms"] = 1000 * Median(ucl);
    state.counters["ucl_kept_ms"] = 1000 * Median(kept);
    state.counters["many_ms"] = 1000 * Median(many);
    state.counters["threads"] = threads;
    state.counters["vs_ucl"] = Median(vsUcl);
    state.counters["vs_ucl_kept"] = Median(vsKept);
    state.counters["many_vs_one"] = Median(manyVsOne);
    state.counters["many_vs_ucl"] = Median(manyVsUcl);
    state.counters["cpu_vs_ucl"] = Median(cpuVsUcl);
    state.counters["faults_one"] = static_cast<double>(faults);
    keel::ResetFileSystemForTest();
}

const Tree& SmallFiles() { return MakeTree("keel_bench_small", 10000, 1024, 16384); }
const Tree& LargeFiles() { return MakeTree("keel_bench_large", 16, 4u << 20, 4u << 20); }

void BM_CreateSmallFiles(benchmark::State& s) { CreateAgainstUcl(s, SmallFiles()); }
void BM_CreateLargeFiles(benchmark::State& s) { CreateAgainstUcl(s, LargeFiles()); }

}  // namespace

BENCHMARK(BM_CreateSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_CreateLargeFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
