// Loading settings files and reading every key back by name: one file of 100
// sections x 100 keys and one of a single section of 20,000 keys. Loading is
// compared with the plain inih C parser on the same files (built in when the
// build links inih and defines KEEL_BENCH_INIH); the library is meant to stay
// within 2x of it. Look-ups go through a hash index, so the time per key of
// loading and look-up stays flat as sections grow (BM_LoadSingleSection);
// it rises only once the tables outgrow the processor's caches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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
