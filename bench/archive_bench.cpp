// Archive set throughput: open + read whole + release through the file
// system of 10,000 small files served from archives (plain and zlib
// entries), against bare inflate of the same entries, and lookups in sets of
// 1 and 64 archives.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/archive_writer.h"
#include "filesystem/vfs_internal.h"
#include "keel/archive/second_package_system.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/log.h"

namespace {

const int kFiles = 10000;

std::string FileContent(int i) {
    std::string s;
    while (s.size() < 600) s += "entry " + std::to_string(i) + " of the benchmark set; ";
    return s;
}

std::string PathOf(int i) { return "data\\dir" + std::to_string(i % 50) + "\\file" + std::to_string(i) + ".txt"; }

// Writes the files into `archives` archives of one method and opens them as
// the second package system.
std::string OpenSet(uint8_t method, int archives) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("keel-archive-bench-" + std::to_string(method) + "-" + std::to_string(archives));
    std::filesystem::create_directories(folder);
    std::string list;
    for (int a = 0; a < archives; ++a) {
        std::vector<keel_test::ArchiveEntrySpec> specs;
        for (int i = a; i < kFiles; i += archives) specs.push_back({PathOf(i), FileContent(i), method});
        std::string name = (folder / ("a" + std::to_string(a) + ".zvpk")).string();
        keel_test::WriteArchive(specs, 1).Save(name);
        list += name + "\n";
    }
    std::string listPath = (folder / "list.txt").string();
    std::ofstream(listPath, std::ios::binary) << list;
    keel::LogSetLevelMask(0);
    keel::ResetFileSystemForTest();
    keel::OpenSecondPackageSystem(listPath.c_str(), 4, 2);
    keel::SetSecondPackageSystemInUse(1);
    return folder.string();
}

void ReadAll(benchmark::State& state, uint8_t method, int archives) {
    std::string folder = OpenSet(method, archives);
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) paths.push_back(PathOf(i));
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& path : paths) {
            keel::IFile* file = keel::OpenPackedFile(path.c_str());
            if (file == nullptr) {
                state.SkipWithError("missing file");
                break;
            }
            benchmark::DoNotOptimize(file->GetBuffer());
            bytes += file->GetSize();
            file->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    keel::CloseSecondPackageSystem();
    std::filesystem::remove_all(folder);
}

void BM_ArchivePlain(benchmark::State& state) { ReadAll(state, 0, static_cast<int>(state.range(0))); }
void BM_ArchiveZlib(benchmark::State& state) { ReadAll(state, 1, static_cast<int>(state.range(0))); }
BENCHMARK(BM_ArchivePlain)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveZlib)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

// The same entries inflated straight from memory, without the file system.
void BM_BareInflate(benchmark::State& state) {
    std::vector<std::string> packed;
    for (int i = 0; i < kFiles; ++i) packed.push_back(keel_test::CompressForArchive(FileContent(i), 1));
    std::vector<uint8_t> out(4096);
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            uLongf n = static_cast<uLongf>(out.size());
            uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(packed[i].data()),
                       static_cast<uLong>(packed[i].size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond);

// The CRC the plain entries pay for, over 64 KiB.
void BM_Crc32(benchmark::State& state) {
    std::vector<uint8_t> data(65536, 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Crc32);

}  // namespace
