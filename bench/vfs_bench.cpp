// Opening, reading and releasing small disk files through the file system,
// against plain fopen/fread/fclose of the same files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"

namespace {

// Times one open, read and release per iteration, cycling through a set of small files, once
// through keel and once through the C library. Both benchmarks take the same set from Files(),
// which writes it on the first call, ahead of the timed loop, so neither the writing nor the
// set-up is measured. Each file's path is kept twice: relative to the root and sub path for keel,
// and in full for fopen.
const int kFiles = 64;

struct SmallFiles {
    SmallFiles() {
        root = std::filesystem::temp_directory_path() / "keel-bench-vfs";
        std::filesystem::create_directories(root / "data" / "maps");
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "data/maps/tile" + std::to_string(i) + ".dat";
            // Sizes run from 512 bytes (i = 0) to 1,520 (i = 63), so one read into the benchmarks'
            // 2,048-byte buffer can take a whole file; with kFiles above 97 it no longer could.
            std::ofstream(root / name, std::ios::binary) << std::string(512 + i * 16, 'x');
            relative.push_back("maps\\tile" + std::to_string(i) + ".dat");
            full.push_back((root / name).string());
        }
        keel::ResetFileSystemForTest();
        keel::SetRootPath(root.string().c_str());
        keel::SetSubPath("data");
    }
    std::filesystem::path root;
    std::vector<std::string> relative, full;
};

SmallFiles& Files() {
    static SmallFiles files;
    return files;
}

void BM_OpenReadRelease_FileSystem(benchmark::State& state) {
    auto& files = Files();
    char buffer[2048];
    size_t i = 0;
    for (auto _ : state) {
        keel::IFile* f = keel::OpenFile(files.relative[i++ % kFiles].c_str(), 0, 0);
        benchmark::DoNotOptimize(f->Read(buffer, sizeof buffer));
        f->Release();
    }
}
BENCHMARK(BM_OpenReadRelease_FileSystem);

void BM_OpenReadRelease_FopenBaseline(benchmark::State& state) {
    auto& files = Files();
    char buffer[2048];
    size_t i = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(files.full[i++ % kFiles].c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
}
BENCHMARK(BM_OpenReadRelease_FopenBaseline);

}  // namespace
