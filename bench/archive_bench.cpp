// Archive set throughput: open + read whole + release through the file
// system of 10,000 small files (1 to 16 KiB) served from archive sets of 1,
// 64 and (plain) 256 archives, plain and zlib entries, against their baselines in the
// same run: PhysicsFS reading the same plain files from a stored zip (when
// built with KEEL_BENCH_PHYSFS) and bare inflate of the same zlib streams
// from memory. The passes are interleaved over several rounds and the
// median of the per-round ratios is printed, since the machine is shared.
// Then the opening of sets of 2,000 and 10,000 archives, the CRC-32 every
// opening pays and the two path hashes of a lookup.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game_text.h"
#include "filesystem/vfs_internal.h"
#include "keel/archive/archive_set.h"
#include "keel/archive/archive_writer.h"
#include "keel/archive/second_package_system.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/log.h"
#include "keel/platform/path_hash.h"
#include "platform/path_hash_internal.h"

#ifdef KEEL_BENCH_PHYSFS
#include <physfs.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kFiles = 10000;
const int kRounds = 7;

std::string Text(size_t size, std::mt19937& rng) { return keel_bench::GameText(size, rng); }

std::string Noise(size_t size, std::mt19937& rng) {
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string PathOf(int i) { return "data/dir" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".dat"; }

struct World {
    fs::path root;
    std::vector<std::string> paths;
    std::vector<std::string> plain;   // noise, stored plain
    std::vector<std::string> text;    // text, stored with zlib
    std::vector<std::string> zlib;    // the zlib streams of text, for bare inflate
};

World& TheWorld() {
    static World* world = nullptr;
    if (world != nullptr) return *world;
    world = new World;
    world->root = fs::temp_directory_path() / "keel-archive-bench";
    fs::remove_all(world->root);
    fs::create_directories(world->root);
    std::mt19937 rng(7);
    for (int i = 0; i < kFiles; ++i) {
        size_t size = 1024 + rng() % (15 * 1024 + 1);
        world->paths.push_back(PathOf(i));
        world->plain.push_back(Noise(size, rng));
        world->text.push_back(Text(size, rng));
        const std::string& t = world->text.back();
        uLongf room = compressBound(static_cast<uLong>(t.size()));
        std::string out(room, '\0');
        compress2(reinterpret_cast<Bytef*>(&out[0]), &room, reinterpret_cast<const Bytef*>(t.data()),
                  static_cast<uLong>(t.size()), Z_DEFAULT_COMPRESSION);
        out.resize(room);
        world->zlib.push_back(out);
    }
    keel::LogSetLevelMask(0);
    return *world;
}

// Writes the files into `archives` archives of one method; the list's path.
std::string WriteSet(uint8_t method, int archives) {
    World& w = TheWorld();
    fs::path folder = w.root / ("set-" + std::to_string(method) + "-" + std::to_string(archives));
    fs::create_directories(folder);
    const std::vector<std::string>& contents = method == 0 ? w.plain : w.text;
    std::string list;
    for (int a = 0; a < archives; ++a) {
        std::string name = (folder / ("a" + std::to_string(a) + ".zvpk")).string();
        keel::ArchiveWriter writer;
        writer.Create(name.c_str(), 1, 2);
        for (int i = a; i < kFiles; i += archives)
            writer.AddEntry(w.paths[i].c_str(), contents[i].data(), static_cast<uint32_t>(contents[i].size()), method);
        writer.Finish();
        list += name + "\n";
    }
    std::string listPath = (folder / "list.txt").string();
    std::ofstream(listPath, std::ios::binary) << list;
    return listPath;
}

// One pass of open + read whole + release over every file; ns per file.
double PassOverArchives(std::vector<char>& buffer) {
    const World& w = TheWorld();
    uint64_t bytes = 0;
    auto start = Clock::now();
    for (const std::string& path : w.paths) {
        keel::IFile* file = keel::OpenPackedFile(path.c_str());
        if (file == nullptr) {
            std::fprintf(stderr, "missing %s\n", path.c_str());
            std::exit(1);
        }
        bytes += file->Read(buffer.data(), file->GetSize());
        file->Release();
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    benchmark::DoNotOptimize(bytes);
    return ns / kFiles;
}

// A measured pass: opens what it needs, warms once, times one pass.
struct Pass {
    std::string label;
    std::function<void()> open;
    std::function<double(std::vector<char>&)> run;
    std::function<void()> close;
};

Pass ArchivePass(const char* label, uint8_t method, int archives) {
    std::string list = WriteSet(method, archives);
    return Pass{label,
                [list] {
                    keel::ResetFileSystemForTest();
                    keel::OpenSecondPackageSystem(list.c_str(), 4, 2);
                    keel::SetSecondPackageSystemInUse(1);
                },
                PassOverArchives, [] { keel::CloseSecondPackageSystem(); }};
}

double PassBareInflate(std::vector<char>& buffer) {
    const World& w = TheWorld();
    auto start = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
        uLongf n = static_cast<uLongf>(buffer.size());
        uncompress(reinterpret_cast<Bytef*>(buffer.data()), &n, reinterpret_cast<const Bytef*>(w.zlib[i].data()),
                   static_cast<uLong>(w.zlib[i].size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kFiles;
}

#ifdef KEEL_BENCH_PHYSFS
// The plain files in a stored zip written by the zip tool.
std::string WriteStoredZip() {
    World& w = TheWorld();
    fs::path loose = w.root / "loose";
    for (int i = 0; i < kFiles; ++i) {
        fs::path p = loose / w.paths[i];
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(w.plain[i].data(), static_cast<std::streamsize>(w.plain[i].size()));
    }
    std::string zip = (w.root / "plain.zip").string();
    std::string command = "cd '" + loose.string() + "' && zip -q -r -0 '" + zip + "' data";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "zip failed\n");
    return zip;
}

double PassPhysfs(std::vector<char>& buffer) {
    const World& w = TheWorld();
    uint64_t bytes = 0;
    auto start = Clock::now();
    for (const std::string& path : w.paths) {
        PHYSFS_File* f = PHYSFS_openRead(path.c_str());
        if (f == nullptr) {
            std::fprintf(stderr, "physfs missing %s\n", path.c_str());
            std::exit(1);
        }
        bytes += static_cast<uint64_t>(
            PHYSFS_readBytes(f, buffer.data(), static_cast<PHYSFS_uint64>(PHYSFS_fileLength(f))));
        PHYSFS_close(f);
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    benchmark::DoNotOptimize(bytes);
    return ns / kFiles;
}

Pass PhysfsPass() {
    std::string zip = WriteStoredZip();
    return Pass{"physfs stored zip",
                [zip] {
                    if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
                    PHYSFS_mount(zip.c_str(), nullptr, 0);
                },
                PassPhysfs, [zip] { PHYSFS_unmount(zip.c_str()); }};
}
#endif

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Every pass in turn, kRounds times; then the medians and their ratios.
void BM_ArchiveSetRatios(benchmark::State& state) {
    std::vector<Pass> passes;
    passes.push_back(ArchivePass("archive plain, 1", 0, 1));
    passes.push_back(ArchivePass("archive plain, 64", 0, 64));
    // Beyond the archives that keep their descriptors, each opening checks
    // the file's length through its path.
    passes.push_back(ArchivePass("archive plain, 256", 0, 256));
    passes.push_back(ArchivePass("archive zlib, 1", 1, 1));
    passes.push_back(ArchivePass("archive zlib, 64", 1, 64));
    passes.push_back(Pass{"bare inflate", [] {}, PassBareInflate, [] {}});
#ifdef KEEL_BENCH_PHYSFS
    passes.push_back(PhysfsPass());
#endif
    std::vector<char> buffer(17 * 1024);
    std::map<std::string, std::vector<double>> times;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (Pass& pass : passes) {
                pass.open();
                pass.run(buffer);  // warm: pages faulted in, caches filled
                times[pass.label].push_back(pass.run(buffer));
                pass.close();
            }
        }
    }
    // Per-round ratios, so that a slow moment of the machine hits both sides.
    auto ratio = [&](const char* a, const char* b, bool speed, const char* goal) {
        if (times.count(a) == 0 || times.count(b) == 0) return;
        std::vector<double> r;
        for (size_t i = 0; i < times[a].size(); ++i)
            r.push_back(speed ? times[b][i] / times[a][i] : times[a][i] / times[b][i]);
        std::printf("  %-18s vs %-18s %5.2fx %-5s (%.2f us vs %.2f us per file; goal %s)\n", a, b, Median(r),
                    speed ? "speed" : "time", Median(times[a]) / 1000, Median(times[b]) / 1000, goal);
    };
    std::printf("\narchive set ratios (median of %d interleaved rounds):\n", kRounds);
    ratio("archive plain, 1", "physfs stored zip", true, ">= 1.5x speed");
    ratio("archive plain, 64", "physfs stored zip", true, ">= 1.5x speed");
    ratio("archive plain, 256", "physfs stored zip", true, ">= 1.5x speed");
    ratio("archive zlib, 1", "bare inflate", false, "<= 1.15x time");
    ratio("archive zlib, 64", "bare inflate", false, "<= 1.15x time");
    state.SetItemsProcessed(static_cast<int64_t>(kRounds) * kFiles * static_cast<int64_t>(passes.size()));
}
BENCHMARK(BM_ArchiveSetRatios)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opening a set of many archives (each opening merges its index into the
// set's table): 2,000 archives of 100 entries.
void BM_OpenManyArchives(benchmark::State& state) {
    const int archives = static_cast<int>(state.range(0)), entries = 100;
    fs::path folder = TheWorld().root / ("many-" + std::to_string(archives));
    fs::create_directories(folder);
    std::string list;
    for (int a = 0; a < archives; ++a) {
        std::string name = (folder / ("m" + std::to_string(a) + ".zvpk")).string();
        keel::ArchiveWriter writer;
        writer.Create(name.c_str(), 1, 2);
        for (int i = 0; i < entries; ++i) {
            std::string path = "many/" + std::to_string(a) + "/" + std::to_string(i);
            writer.AddEntry(path.c_str(), path.data(), static_cast<uint32_t>(path.size()), 0);
        }
        writer.Finish();
        list += name + "\n";
    }
    std::string listPath = (folder / "list.txt").string();
    std::ofstream(listPath, std::ios::binary) << list;
    keel::ArchiveSetSettings settings = {};
    settings.searchMode = 4;
    for (auto _ : state) {
        keel::IFileProvider* set = nullptr;
        if (!keel::CreateArchiveSet(listPath.c_str(), &settings, &set)) {
            state.SkipWithError("set did not open");
            break;
        }
        set->Release();
    }
    state.SetItemsProcessed(state.iterations() * archives * entries);
}
BENCHMARK(BM_OpenManyArchives)->Arg(2000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The CRC the plain entries pay for, over 64 KiB.
void BM_Crc32(benchmark::State& state) {
    std::vector<uint8_t> data(65536, 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Crc32);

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
