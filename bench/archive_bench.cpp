// Archive set throughput: open + read whole + release through the file
// system of 10,000 small files served from archives (plain and zlib
// entries), against bare inflate of the same entries, and lookups in sets of
// 1 and 64 archives.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/vfs_internal.h"
#include "keel/archive/archive_writer.h"
#include "keel/archive/second_package_system.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/log.h"
#include "keel/platform/path_hash.h"
#include "platform/path_hash_internal.h"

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
        std::string name = (folder / ("a" + std::to_string(a) + ".zvpk")).string();
        keel::ArchiveWriter writer;
        writer.Create(name.c_str(), 1, 2);
        for (int i = a; i < kFiles; i += archives) {
            std::string content = FileContent(i);
            writer.AddEntry(PathOf(i).c_str(), content.data(), static_cast<uint32_t>(content.size()), method);
        }
        writer.Finish();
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
    for (int i = 0; i < kFiles; ++i) {
        std::string content = FileContent(i);
        uLongf room = compressBound(static_cast<uLong>(content.size()));
        std::string out(room, '\0');
        compress2(reinterpret_cast<Bytef*>(&out[0]), &room, reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION);
        out.resize(room);
        packed.push_back(out);
    }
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

namespace {

// The two hashes of one lookup (key and check kinds) over archive paths:
// HashPath as it runs, and the general multibyte conversion it skips for
// printable ASCII.
void BM_HashPathPair(benchmark::State& state) {
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back(PathOf(i));
    for (auto _ : state) {
        for (const auto& path : paths) {
            uint32_t key = 0, check = 0;
            keel::HashPath(1, path.c_str(), &key);
            keel::HashPath(2, path.c_str(), &check);
            benchmark::DoNotOptimize(key + check);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_HashPathPair);

void BM_HashPathPairGeneralConversion(benchmark::State& state) {
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back(PathOf(i));
    wchar_t wide[keel::PATH_WIDE_UNITS];
    for (auto _ : state) {
        for (const auto& path : paths) {
            uint32_t key = 0, check = 0;
            keel::NormalisePathWide(path.c_str(), wide);
            keel::HashWideString(1, wide, &key);
            keel::NormalisePathWide(path.c_str(), wide);
            keel::HashWideString(2, wide, &check);
            benchmark::DoNotOptimize(key + check);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_HashPathPairGeneralConversion);

}  // namespace
