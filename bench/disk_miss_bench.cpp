// OpenFile of a name that is not on disk, in a folder of 5,000 entries,
// against OpenFile of a file that is there. With the default order (disk
// before packages) every packed file pays for the miss first; on POSIX the
// miss also looks for the name in another letter case.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"

namespace {

const int kEntries = 5000;
const int kNames = 256;  // distinct names opened in turn

struct BigFolder {
    BigFolder() {
        root = std::filesystem::temp_directory_path() / "keel-bench-disk-miss";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "data");
        for (int i = 0; i < kEntries; ++i)
            std::ofstream(root / "data" / ("entry" + std::to_string(i) + ".dat"), std::ios::binary) << "x";
        // A game's folders were written long before it runs: give this one an
        // old modification time, as they have.
        std::filesystem::last_write_time(root / "data",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        for (int i = 0; i < kNames; ++i) {
            present.push_back("data\\entry" + std::to_string(i * 17) + ".dat");
            missing.push_back("data\\packed" + std::to_string(i) + ".dat");
        }
        keel::ResetFileSystemForTest();
        keel::SetRootPath(root.string().c_str());
    }
    std::filesystem::path root;
    std::vector<std::string> present, missing;
};

BigFolder& Folder() {
    static BigFolder folder;
    return folder;
}

void OpenPresent(size_t i) {
    keel::IFile* f = keel::OpenFile(Folder().present[i % kNames].c_str(), 0, 0);
    if (f != nullptr) f->Release();
}

void OpenMissing(size_t i) {
    keel::IFile* f = keel::OpenFile(Folder().missing[i % kNames].c_str(), 0, 0);
    benchmark::DoNotOptimize(f);
}

void BM_OpenExistingFile(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) OpenPresent(i++);
}
BENCHMARK(BM_OpenExistingFile);

void BM_OpenMissingFile(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) OpenMissing(i++);
}
BENCHMARK(BM_OpenMissingFile);

template <class F>
double MicrosecondsPerCall(F call, int calls) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call(static_cast<size_t>(i));
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / calls;
}

// Both in one run, interleaved in rounds, and the ratio of the totals.
void BM_DiskMissRatio(benchmark::State& state) {
    Folder();
    for (auto _ : state) {
        double present = 0, missing = 0;
        for (int round = 0; round < 10; ++round) {
            present += MicrosecondsPerCall(OpenPresent, 500);
            missing += MicrosecondsPerCall(OpenMissing, 500);
        }
        state.counters["ratio"] = missing / present;
        std::printf("OpenFile in a folder of %d entries: existing %.2f us, missing %.2f us, "
                    "ratio %.2f (goal: at most 3)\n",
                    kEntries, present / 10, missing / 10, missing / present);
    }
}
BENCHMARK(BM_DiskMissRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
