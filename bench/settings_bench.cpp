// Loading settings files and reading every key back by name: one file of 100
// sections x 100 keys and one of a single section of 20,000 keys. Loading is
// compared with the plain inih C parser on the same files (built in when the
// build links inih and defines KEEL_BENCH_INIH): BM_LoadVsInih loads files of
// 1k, 10k, 100k and 1M keys (in sections of 100 keys, and all in one section)
// with both, interleaved, and prints keel's time over inih's per size (goal:
// at most 1 at every size).
// Look-ups go through a hash index, so the time per key of loading and
// look-up stays flat as sections grow (BM_LoadSingleSection).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "keel/filesystem/settings.h"
#include "keel/filesystem/vfs.h"

#if defined(KEEL_BENCH_INIH) && __has_include(<ini.h>)
#include <ini.h>
#define KEEL_BENCH_HAVE_INIH 1
#endif

namespace {

struct SettingsShape {
    int sections;
    int keys;  // per section
};

const SettingsShape kShapes[] = {{100, 100}, {1, 20000}};

std::string FileName(int sections, int keys) {
    return "bench_" + std::to_string(sections) + "x" + std::to_string(keys) + ".ini";
}

// The folder the files are written to, made once per run.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / "keel-settings-bench";
        std::filesystem::create_directories(path);
        keel::SetRootPath(path.string().c_str());
        return path;
    }();
    return folder;
}

std::string SectionName(int s) { return "section_" + std::to_string(s); }
std::string KeyName(int k) { return "key_" + std::to_string(k); }

// Writes the file once and returns its full path.
std::string MakeFile(int sections, int keys) {
    auto path = Folder() / FileName(sections, keys);
    if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        for (int s = 0; s < sections; ++s) {
            out << "[" << SectionName(s) << "]\r\n";
            for (int k = 0; k < keys; ++k) out << KeyName(k) << "=value " << s << "," << k << "\r\n";
            out << "\r\n";
        }
    }
    return path.string();
}

void BM_LoadSettings(benchmark::State& state) {
    const SettingsShape& shape = kShapes[state.range(0)];
    MakeFile(shape.sections, shape.keys);
    std::string name = FileName(shape.sections, shape.keys);
    for (auto _ : state) {
        keel::ISettings* settings = keel::OpenSettingsFile(name.c_str(), 1, 0);
        if (settings == nullptr) {
            state.SkipWithError("cannot load the settings file");
            return;
        }
        benchmark::DoNotOptimize(settings->GetSectionCount());
        settings->Release();
    }
    state.SetItemsProcessed(state.iterations() * shape.sections * shape.keys);
}
BENCHMARK(BM_LoadSettings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#if defined(KEEL_BENCH_HAVE_INIH)
int CountKey(void* user, const char*, const char*, const char*) {
    ++*static_cast<long*>(user);
    return 1;
}

void BM_InihParse(benchmark::State& state) {
    const SettingsShape& shape = kShapes[state.range(0)];
    std::string path = MakeFile(shape.sections, shape.keys);
    for (auto _ : state) {
        long keys = 0;
        if (ini_parse(path.c_str(), CountKey, &keys) != 0) {
            state.SkipWithError("inih cannot parse the file");
            return;
        }
        benchmark::DoNotOptimize(keys);
    }
    state.SetItemsProcessed(state.iterations() * shape.sections * shape.keys);
}
BENCHMARK(BM_InihParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One line per size of BM_LoadVsInih, printed together at the end.
std::map<std::pair<int, int>, std::string>& Summary() {
    static std::map<std::pair<int, int>, std::string> lines;
    return lines;
}

// keel's load and inih's parse of the same file, one after the other in each
// round; the median of the per-round ratios is printed (the machine may be
// shared, and a median of paired rounds is steadier than two separate runs).
void BM_LoadVsInih(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const int perSection = state.range(1) > 0 ? static_cast<int>(state.range(1)) : keys;
    const int sections = keys / perSection;
    std::string path = MakeFile(sections, perSection);
    std::string name = FileName(sections, perSection);
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double keelSeconds = 0, inihSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        keel::ISettings* settings = keel::OpenSettingsFile(name.c_str(), 1, 0);
        if (settings == nullptr) {
            state.SkipWithError("cannot load the settings file");
            return;
        }
        benchmark::DoNotOptimize(settings->GetSectionCount());
        settings->Release();
        auto t1 = Clock::now();
        long counted = 0;
        if (ini_parse(path.c_str(), CountKey, &counted) != 0) {
            state.SkipWithError("inih cannot parse the file");
            return;
        }
        benchmark::DoNotOptimize(counted);
        auto t2 = Clock::now();
        double ours = std::chrono::duration<double>(t1 - t0).count();
        double theirs = std::chrono::duration<double>(t2 - t1).count();
        keelSeconds += ours;
        inihSeconds += theirs;
        ratios.push_back(ours / theirs);
    }
    std::sort(ratios.begin(), ratios.end());
    double median = ratios[ratios.size() / 2];
    double n = static_cast<double>(state.iterations()) * keys;
    state.counters["keel_ns_per_key"] = 1e9 * keelSeconds / n;
    state.counters["inih_ns_per_key"] = 1e9 * inihSeconds / n;
    state.counters["ratio"] = median;
    char line[160];
    std::snprintf(line, sizeof line, "%8d keys, %7d a section: keel %6.1f ns/key, inih %6.1f ns/key, ratio %.2f",
                  keys, perSection, 1e9 * keelSeconds / n, 1e9 * inihSeconds / n, median);
    Summary()[{perSection == keys ? 1 : 0, keys}] = line;
}
BENCHMARK(BM_LoadVsInih)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {100, 0}})
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

void BM_PrintLoadRatios(benchmark::State& state) {
    for (auto _ : state) {
    }
    std::printf("\nsettings load time over inih's (goal: at most 1 at every size):\n");
    for (const auto& entry : Summary()) std::printf("  %s\n", entry.second.c_str());
}
BENCHMARK(BM_PrintLoadRatios)->Iterations(1);
#endif

void BM_LookUpEveryKey(benchmark::State& state) {
    const SettingsShape& shape = kShapes[state.range(0)];
    MakeFile(shape.sections, shape.keys);
    keel::ISettings* settings = keel::OpenSettingsFile(FileName(shape.sections, shape.keys).c_str(), 1, 0);
    if (settings == nullptr) {
        state.SkipWithError("cannot load the settings file");
        return;
    }
    std::vector<std::string> sections, keys;
    for (int s = 0; s < shape.sections; ++s) sections.push_back(SectionName(s));
    for (int k = 0; k < shape.keys; ++k) keys.push_back(KeyName(k));
    char value[64];
    for (auto _ : state) {
        for (const std::string& section : sections) {
            for (const std::string& key : keys) {
                bool found = settings->GetString(section.c_str(), key.c_str(), value, sizeof value);
                benchmark::DoNotOptimize(found);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * shape.sections * shape.keys);
    settings->Release();
}
BENCHMARK(BM_LookUpEveryKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One section of n keys: keys loaded per second, expected to stay flat.
void BM_LoadSingleSection(benchmark::State& state) {
    int keys = static_cast<int>(state.range(0));
    MakeFile(1, keys);
    std::string name = FileName(1, keys);
    for (auto _ : state) {
        keel::ISettings* settings = keel::OpenSettingsFile(name.c_str(), 1, 0);
        if (settings == nullptr) {
            state.SkipWithError("cannot load the settings file");
            return;
        }
        settings->Release();
    }
    state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_LoadSingleSection)->RangeMultiplier(4)->Range(1250, 80000)->Unit(benchmark::kMicrosecond);

}  // namespace
