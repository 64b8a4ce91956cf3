// Text filter throughput: 200-character chat lines against 2,000 patterns,
// and the slowest single line against a list built to be as costly as the
// matcher allows.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "keel/platform/log.h"
#include "keel/text/text_filter.h"

namespace {

std::string Word(std::mt19937& rng, int minLength, int maxLength) {
    int n = minLength + static_cast<int>(rng() % static_cast<unsigned>(maxLength - minLength + 1));
    std::string w;
    for (int i = 0; i < n; ++i) w += static_cast<char>('a' + rng() % 26);
    return w;
}

// 2,000 patterns: mostly "*word*", some with '?' or an inner '*'.
keel::TextFilter* ChatFilter() {
    std::mt19937 rng(1);
    keel::TextFilter* f = keel::CreateTextFilter(1);
    for (int i = 0; i < 2000; ++i) {
        std::string w = Word(rng, 4, 8);
        if (i % 10 == 1) w.insert(2, "?");
        if (i % 10 == 2) w.insert(2, "*");
        f->AddPattern(("*" + w + "*").c_str());
    }
    return f;
}

std::vector<std::string> ChatLines() {
    std::mt19937 rng(2);
    std::vector<std::string> lines;
    for (int i = 0; i < 256; ++i) {
        std::string line;
        while (line.size() < 200) line += Word(rng, 2, 7) + (rng() % 8 == 0 ? ", " : " ");
        line.resize(200);
        lines.push_back(line);
    }
    return lines;
}

void BM_IsCleanChatLines(benchmark::State& state) {
    keel::LogSetLevelMask(0);
    keel::TextFilter* f = ChatFilter();
    std::vector<std::string> lines = ChatLines();
    size_t i = 0;
    int64_t dirty = 0;
    for (auto _ : state) dirty += f->IsClean(lines[i++ % lines.size()].c_str()) == 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["dirty%"] = 100.0 * static_cast<double>(dirty) / static_cast<double>(state.iterations());
    f->Release();
}
BENCHMARK(BM_IsCleanChatLines);

void BM_FilterChatLines(benchmark::State& state) {
    keel::LogSetLevelMask(0);
    keel::TextFilter* f = ChatFilter();
    std::vector<std::string> lines = ChatLines();
    size_t i = 0;
    std::string buffer;
    for (auto _ : state) {
        buffer = lines[i++ % lines.size()];
        benchmark::DoNotOptimize(f->Filter(&buffer[0]));
    }
    state.SetItemsProcessed(state.iterations());
    f->Release();
}
BENCHMARK(BM_FilterChatLines);

// The hardest list found: 2,000 different patterns of many stars whose literal
// runs all occur in order in the text, so neither prefilter rules them out,
// and a '?' tail that fails only at the end, so each one is searched through.
keel::TextFilter* HardFilter(int stars) {
    keel::TextFilter* f = keel::CreateTextFilter(1);
    for (int i = 0; i < 2000; ++i) {
        std::string p = "*";
        for (int k = 0; k < stars + i % 7; ++k) p += "a*";
        p += std::string(static_cast<size_t>(1 + i / 7 % 40), 'b') + "?c";
        f->AddPattern(p.c_str());
    }
    return f;
}

void BM_WorstLine(benchmark::State& state) {
    keel::LogSetLevelMask(0);
    keel::TextFilter* f = HardFilter(static_cast<int>(state.range(0)));
    std::string text = std::string(980, 'a') + std::string(40, 'b') + "xxc";  // 1,023 units
    for (auto _ : state) benchmark::DoNotOptimize(f->IsClean(text.c_str()));
    f->Release();
}
BENCHMARK(BM_WorstLine)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
