// Package creation against its floor: building a package from a folder with
// PackageSet (what `keel-pack create` does) next to UCL level 5 compressing
// the same bytes in the same way, so the difference is the cost of walking,
// hashing, index insertion, the name list and writing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "filesystem/vfs_internal.h"
#include "keel/package/package_set.h"
#include "codec/ucl_codec.h"

namespace {

namespace fs = std::filesystem;

// Game-like content: text with repeats and a share of noise, so that UCL
// has real work and most files shrink.
std::string Content(size_t size, std::mt19937& rng) {
    static const char* words[] = {"sword", "shield", "town", "river", "gold ", "map", "\t12\t", "npc_"};
    std::string s;
    s.reserve(size);
    while (s.size() < size) {
        if (rng() % 8 == 0) {
            for (int i = 0; i < 16; ++i) s += static_cast<char>(rng() & 0xFF);
        } else {
            s += words[rng() % 8];
            s += std::to_string(rng() % 1000);
        }
    }
    s.resize(size);
    return s;
}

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

void BuildOnce() {
    keel::PackageSet* set = keel::CreatePackageSet();
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    int32_t slot = set->Open("bench.pak", 0, 0);
    set->SetBaseFolder("src");
    if (slot >= 0) set->AddFolder(slot, ".", nullptr);
    set->Close(slot);
    set->Release();
}

// UCL alone over the same bytes, cut as the writer cuts them (2 MiB blocks).
void CompressOnce(const Tree& tree, std::vector<uint8_t>& out) {
    uint64_t total = 0;
    for (const std::string& c : tree.contents) {
        for (size_t at = 0; at < c.size(); at += keel::PACK_BLOCK_SIZE) {
            size_t n = std::min<size_t>(keel::PACK_BLOCK_SIZE, c.size() - at);
            uint32_t packed = 0;
            keel::UclCompress(reinterpret_cast<const uint8_t*>(c.data() + at),
                              static_cast<uint32_t>(n), out.data(), &packed);
            total += packed;
        }
    }
    benchmark::DoNotOptimize(total);
}

// Each iteration compresses the bytes with UCL alone and then builds the
// package, so both see the same machine load; the time reported is the
// build's, and overhead_pct is how much longer than UCL alone it took.
void CreateAgainstUcl(benchmark::State& state, const Tree& tree) {
    using Clock = std::chrono::steady_clock;
    keel::UclStartUp();
    keel::SetRootPath(tree.root.string().c_str());
    std::vector<uint8_t> out(keel::UclCompressBound(keel::PACK_BLOCK_SIZE));
    double uclSeconds = 0;
    double createSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        CompressOnce(tree, out);
        auto t1 = Clock::now();
        BuildOnce();
        auto t2 = Clock::now();
        uclSeconds += std::chrono::duration<double>(t1 - t0).count();
        double create = std::chrono::duration<double>(t2 - t1).count();
        createSeconds += create;
        state.SetIterationTime(create);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.bytes));
    state.counters["ucl_ms"] = 1000 * uclSeconds / static_cast<double>(state.iterations());
    state.counters["overhead_pct"] = 100 * (createSeconds / uclSeconds - 1);
    keel::ResetFileSystemForTest();
}

const Tree& SmallFiles() { return MakeTree("keel_bench_small", 10000, 1024, 16384); }
const Tree& LargeFiles() { return MakeTree("keel_bench_large", 16, 4u << 20, 4u << 20); }

void BM_CreateSmallFiles(benchmark::State& s) { CreateAgainstUcl(s, SmallFiles()); }
void BM_CreateLargeFiles(benchmark::State& s) { CreateAgainstUcl(s, LargeFiles()); }

}  // namespace

BENCHMARK(BM_CreateSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_CreateLargeFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
