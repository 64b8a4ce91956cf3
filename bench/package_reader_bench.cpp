// Packed file reads against their neighbours: open + read whole + release of
// 10,000 small files (1 to 16 KiB) from a package, plain and UCL-compressed,
// next to the same files read loose with fopen/fread, read by PhysicsFS from
// a stored and a deflate zip (when built with KEEL_BENCH_PHYSFS), and UCL
// decoding the same stored entries from memory (the floor of compressed
// reads). Then single frames of a block-stored 20 MiB sprite, whose cost
// follows the frame's length, not the entry's. Ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game_text.h"
#include "filesystem/vfs_internal.h"
#include "keel/filesystem/package_source.h"
#include "keel/package/package_set.h"
#include "codec/ucl_codec.h"

#ifdef KEEL_BENCH_PHYSFS
#include <physfs.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// TheWorld builds a folder tree, three packages, raw UCL streams and, with PhysicsFS, two zips,
// once, on the first call from whichever benchmark runs first. The whole-file benchmarks pass a
// small reader function to RunFiles, which times it over a Set's names; the decode benchmark times
// itself on streams held in memory. Both leave nanoseconds per file in World::nsPerFile under a
// text label. BM_PrintRatios divides those entries, so it has to run after the others. The frame
// benchmark stands apart and reports through the framework alone.
const int kFiles = 10000;

std::string Text(size_t size, std::mt19937& rng) { return keel_bench::GameText(size, rng); }

// Takes the low 8 bits of each draw, so the bytes are close to uniform and a compressor gains
// nothing on them. That suits the plain set, whose reads should measure access and not decoding.
std::string Noise(size_t size, std::mt19937& rng) {
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

struct Set {
    std::vector<std::string> names;  // relative to the folder of the kind
    // Runs parallel to sizes: stored[i] unpacks to sizes[i] bytes. Neither is indexed like names,
    // because CollectStored skips entries.
    std::vector<std::vector<uint8_t>> stored;  // UCL streams (compressed set only)
    std::vector<uint32_t> sizes;
};

struct World {
    fs::path root;
    Set plain, packed;
    // Keyed by the label a benchmark passes to RunFiles, or "ucl decode". BM_PrintRatios looks up
    // the same strings, so a label changed in one place must change in the other.
    std::map<std::string, double> nsPerFile;
};

// Creates the parent folders first, since fopen does not. Binary mode keeps the byte count equal
// to content.size() on platforms that translate line ends.
void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    FILE* f = std::fopen(path.string().c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// The package name and the folder are relative, so SetRootPath must have run and the folder must
// already be filled.
void BuildPackage(const char* kind) {
    keel::PackageSet* set = keel::CreatePackageSet();
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    // 0x100000 is 1 MiB: the sprite, at about 20 MiB, lies above it and the files of at most 16
    // KiB lie below.
    set->SetOption(keel::PACK_OPTION_SPRITE_THRESHOLD, 0x100000);
    int32_t slot = set->Open((std::string(kind) + ".pak").c_str(), 0, 1);
    set->SetBaseFolder(".");
    set->AddFolder(slot, kind, nullptr);
    set->Close(slot);
    set->Release();
}

// The stored UCL stream of every compressed file, for the decode floor.
void CollectStored(Set& set, const char* kind) {
    keel::PackageSet* packages = keel::CreatePackageSet();
    packages->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    int32_t slot = packages->Open((std::string(kind) + ".pak").c_str(), 1, 1);
    for (const std::string& name : set.names) {
        keel::PackFileInfo info;
        // The lookup name gets a leading backslash in front of the relative name, as in
        // \packed/d0/f0.dat. A name that is not found is passed over.
        if (!packages->FindFileByName(("\\" + name).c_str(), &info)) continue;
        // Entries with other flags hold no plain UCL stream to decode, so the decode benchmark may
        // cover fewer files than names lists.
        if (info.flags != keel::PACK_FLAG_UCL) continue;
        std::vector<uint8_t> bytes(info.storedSize + keel::UCL_INPUT_SLACK);
        packages->ReadRawEntry(slot, info.index, bytes.data(), info.storedSize);
        // The slack was room for the read alone. Trimming it makes stored[i].size() the exact
        // stream length, which the decoder is given later.
        bytes.resize(info.storedSize);
        set.stored.push_back(std::move(bytes));
        set.sizes.push_back(info.size);
    }
    packages->Release();
}

// The first call does all the work and later calls return the same object, which is never deleted,
// so references to it stay valid until exit. Callers fetch it before their timing starts, which
// keeps the build out of the figures.
World& TheWorld() {
    static World* world = nullptr;
    if (world != nullptr) return *world;
    world = new World;
    world->root = fs::temp_directory_path() / "keel-package-reader-bench";
    // Leftovers of an earlier run would otherwise be packed too, and zip would add to an existing
    // archive instead of starting a new one.
    fs::remove_all(world->root);
    // A fixed seed gives the same number sequence on every run, so results can be compared between
    // runs. Adding or moving a draw changes all the data after it.
    std::mt19937 rng(7);
    for (int i = 0; i < kFiles; ++i) {
        // File 1234 becomes d34/f1234.dat, which spreads the files over 100 folders of 100 each.
        std::string name = "d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".dat";
        // The remainder runs from 0 to 15360, so sizes run from 1024 to 16384 bytes and fit the 17
        // KiB read buffers.
        size_t size = 1024 + rng() % (15 * 1024 + 1);
        // The name keeps its plain/ or packed/ prefix, so one string serves as the path below the
        // root, the package name and the zip entry.
        world->plain.names.push_back("plain/" + name);
        world->packed.names.push_back("packed/" + name);
        WriteFile(world->root / world->plain.names.back(), Noise(size, rng));
        WriteFile(world->root / world->packed.names.back(), Text(size, rng));
    }
    // A 20 MiB sprite: frames of 16 KiB, 256 KiB and 2 MiB among 1 MiB ones.
    std::vector<uint32_t> frames = {16384, 262144, 2097152};
    while (frames.size() < 21) frames.push_back(1048576);
    // Header of 32 zero bytes with the signature at 0, the frame count (21) at 12 and the colour
    // count (16) at 14. Then come 48 palette bytes and 21 pairs of offset and length, so frame
    // data begins at byte 32 + 48 + 168 = 248.
    std::string sprite(32, '\0');
    memcpy(&sprite[0], "SPR\0", 4);
    uint16_t n = static_cast<uint16_t>(frames.size()), colours = 16;
    memcpy(&sprite[12], &n, 2);
    memcpy(&sprite[14], &colours, 2);
    sprite += std::string(3 * colours, '\x22');
    // Offsets count from the start of the frame data, not of the file: the first four are 0,
    // 16384, 278528 and 2375680.
    uint32_t offset = 0;
    for (uint32_t length : frames) {
        sprite.append(reinterpret_cast<const char*>(&offset), 4);
        sprite.append(reinterpret_cast<const char*>(&length), 4);
        offset += length;
    }
    for (uint32_t length : frames) sprite += Text(length, rng);
    WriteFile(world->root / "sprite" / "big.spr", sprite);

    keel::ResetFileSystemForTest();
    // The packages are built, and later opened, by names relative to this root, so it is set
    // before either.
    keel::SetRootPath(world->root.string().c_str());
    BuildPackage("plain");
    BuildPackage("packed");
    BuildPackage("sprite");
    // Needs packed.pak finished, so it follows BuildPackage.
    CollectStored(world->packed, "packed");
#ifdef KEEL_BENCH_PHYSFS
    std::string cd = "cd '" + world->root.string() + "/";
    // The archive is made from inside the root, so entries start with plain/ or packed/ and match
    // the Set names. -0 stores without compressing and -9 is the strongest deflate. The quotes
    // keep a root path with spaces in one piece.
    std::system((cd + "' && zip -q -r -0 plain.zip plain").c_str());
    std::system((cd + "' && zip -q -r -9 packed.zip packed").c_str());
#endif
    WriteFile(world->root / "list.ini",
              "[Packages]\n0=plain.pak\n1=packed.pak\n2=sprite.pak\n");
    keel::OpenPackages("list.ini", "Packages");
    return *world;
}

// Runs passes of open + read + release over all files per iteration
// batch, recording the time per file under label.
template <class ReadOne>
void RunFiles(benchmark::State& state, const char* label, const Set& set, ReadOne readOne) {
    // Larger than the biggest file of 16 KiB. The readers rely on this size, and ReadLoose repeats
    // it as its read limit.
    std::vector<char> buffer(17 * 1024);
    uint64_t bytes = 0;
    // An untimed pass first, so the timed ones find the files in the system's cache and do not
    // measure the disk.
    for (const std::string& name : set.names) bytes += readOne(name, buffer.data());  // warm
    auto start = Clock::now();
    int64_t files = 0;
    for (auto _ : state) {
        for (const std::string& name : set.names) bytes += readOne(name, buffer.data());
        files += static_cast<int64_t>(set.names.size());
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    // With 3 iterations over 10,000 names the divisor is 30,000. A repeated run overwrites the
    // earlier value.
    TheWorld().nsPerFile[label] = ns / static_cast<double>(files);
    state.SetItemsProcessed(files);
    benchmark::DoNotOptimize(bytes);
}

// The length comes from the file and not from the buffer, so the caller must provide room for the
// whole file. A file that cannot be opened yields 0 bytes.
uint32_t ReadPacked(const std::string& path, char* buffer) {
    keel::IFile* file = keel::OpenPackedFile(path.c_str());
    if (file == nullptr) return 0;
    uint32_t n = file->Read(buffer, file->GetSize());
    file->Release();
    return n;
}

// Asks for the full buffer and takes what fread returns as the size, which saves a separate size
// query.
uint32_t ReadLoose(const std::string& path, char* buffer) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    size_t n = std::fread(buffer, 1, 17 * 1024, f);
    std::fclose(f);
    return static_cast<uint32_t>(n);
}

void BM_PackedPlainFiles(benchmark::State& state) {
    RunFiles(state, "package plain", TheWorld().plain,
             [](const std::string& name, char* b) { return ReadPacked(name, b); });
}

void BM_PackedCompressedFiles(benchmark::State& state) {
    RunFiles(state, "package compressed", TheWorld().packed,
             [](const std::string& name, char* b) { return ReadPacked(name, b); });
}

void BM_LoosePlainFiles(benchmark::State& state) {
    std::string root = TheWorld().root.string() + "/";
    RunFiles(state, "loose plain", TheWorld().plain,
             [&](const std::string& name, char* b) { return ReadLoose(root + name, b); });
}

void BM_UclDecodeFromMemory(benchmark::State& state) {
    Set& set = TheWorld().packed;
    std::vector<uint8_t> out(17 * 1024);
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto& s : set.stored) {
        inputs.push_back(s);
        // Copying a vector copies its contents but not its spare capacity, so the slack behind the
        // stream has to be added again here. The decoder gets both lengths: the stream's own and
        // the buffer's with slack.
        inputs.back().resize(s.size() + keel::UCL_INPUT_SLACK);
    }
    auto start = Clock::now();
    int64_t files = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < inputs.size(); ++i)
            benchmark::DoNotOptimize(keel::UclDecodeExact(inputs[i].data(), static_cast<uint32_t>(set.stored[i].size()),
                                                          inputs[i].size(), out.data(), set.sizes[i]));
        // Counts the streams decoded, not the names, so the time per file stays right when entries
        // were skipped.
        files += static_cast<int64_t>(inputs.size());
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    TheWorld().nsPerFile["ucl decode"] = ns / static_cast<double>(files);
    state.SetItemsProcessed(files);
}

#ifdef KEEL_BENCH_PHYSFS
uint32_t ReadPhysfs(const std::string& name, char* buffer) {
    PHYSFS_File* f = PHYSFS_openRead(name.c_str());
    if (f == nullptr) return 0;
    PHYSFS_sint64 n = PHYSFS_readBytes(f, buffer, static_cast<PHYSFS_uint64>(PHYSFS_fileLength(f)));
    PHYSFS_close(f);
    return static_cast<uint32_t>(n);
}

void RunPhysfs(benchmark::State& state, const char* zip, const char* label, const Set& set) {
    // Both zip benchmarks come through here, and PhysicsFS is to be initialised once per process.
    if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
    std::string path = (TheWorld().root / zip).string();
    // A null mount point places the archive at the root of the search tree, so Set names resolve
    // as they are. It is unmounted afterwards so that the next benchmark searches its own archive
    // alone.
    PHYSFS_mount(path.c_str(), nullptr, 0);
    RunFiles(state, label, set, [](const std::string& name, char* b) { return ReadPhysfs(name, b); });
    PHYSFS_unmount(path.c_str());
}

void BM_PhysfsStoredZip(benchmark::State& state) {
    RunPhysfs(state, "plain.zip", "physfs stored", TheWorld().plain);
}
void BM_PhysfsDeflateZip(benchmark::State& state) {
    RunPhysfs(state, "packed.zip", "physfs deflate", TheWorld().packed);
}
#endif

// One frame of the 20 MiB block-stored sprite (frame k is block k + 2).
void BM_ReadOneFrame(benchmark::State& state) {
    // Called for its effect: the packages must be open before the sprite can be found.
    TheWorld();
    keel::IFile* file = keel::OpenPackedFile("sprite/big.spr");
    if (file == nullptr) {
        state.SkipWithError("no sprite");
        return;
    }
    // Arguments 0 to 3 select blocks 2 to 5, the frames of 16 KiB, 256 KiB, 2 MiB and 1 MiB.
    int32_t block = static_cast<int32_t>(state.range(0)) + 2;
    // Sized for this one block and allocated ahead of the loop, so the allocation is not timed.
    void* buffer = malloc(file->GetBlockSize(block));
    for (auto _ : state) benchmark::DoNotOptimize(file->ReadBlock(block, &buffer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file->GetBlockSize(block));
    free(buffer);
    file->Release();
}

void BM_PrintRatios(benchmark::State& state) {
    // The framework expects the state to be iterated, so the loop runs empty and the printing
    // follows it.
    for (auto _ : state) {
    }
    auto& t = TheWorld().nsPerFile;
    auto ratio = [&](const char* a, const char* b) {
        // Operator [] would insert a zero for a missing label and spoil the division. A benchmark
        // that was filtered out or not built just drops its line.
        if (t.count(a) == 0 || t.count(b) == 0) return;
        // Above 1 means the first is slower: 12000 ns against 8000 ns prints 1.50 (12.0 us vs 8.0
        // us).
        std::printf("  %-20s / %-20s = %.2f  (%.1f us vs %.1f us per file)\n", a, b, t[a] / t[b],
                    t[a] / 1000, t[b] / 1000);
    };
    std::printf("\npackage reader ratios (time per file):\n");
    ratio("package plain", "loose plain");
    ratio("package plain", "physfs stored");
    ratio("package compressed", "ucl decode");
    ratio("package compressed", "physfs deflate");
}

}  // namespace

BENCHMARK(BM_PackedPlainFiles)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoosePlainFiles)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedCompressedFiles)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UclDecodeFromMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
#ifdef KEEL_BENCH_PHYSFS
BENCHMARK(BM_PhysfsStoredZip)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysfsDeflateZip)->Iterations(3)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ReadOneFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
// Registered last because benchmarks run in registration order and this one reads what the others
// recorded.
BENCHMARK(BM_PrintRatios)->Iterations(1);
