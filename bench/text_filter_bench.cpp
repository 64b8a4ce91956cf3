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
BENCHMARK(BM_WorstLine)->Arg(2)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

std::string Repeat(const char* unit, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += unit;
    return s;
}

// Patterns of nearly 1,023 units with a '?' after every literal: all literal
// runs occur in order, and the tail fails only at the text's end.
keel::TextFilter* LongOptionalFilter() {
    keel::TextFilter* f = keel::CreateTextFilter(1);
    for (int i = 0; i < 2000; ++i) {
        std::string p = "*" + Repeat("a?", 440 + i % 50) + std::string(static_cast<size_t>(1 + i / 50 % 40), 'b') + "?c";
        f->AddPattern(p.c_str());
    }
    return f;
}

void BM_WorstLineLongPatterns(benchmark::State& state) {
    keel::LogSetLevelMask(0);
    keel::TextFilter* f = LongOptionalFilter();
    std::string text = std::string(980, 'a') + std::string(40, 'b') + "xxc";
    for (auto _ : state) benchmark::DoNotOptimize(f->IsClean(text.c_str()));
    f->Release();
}
BENCHMARK(BM_WorstLineLongPatterns)->Unit(benchmark::kMillisecond);

// Long patterns that fail only at their start: "??b" and then a chain of
// "*a" (range 0), "*ab" (1) or "*a?b" (2), against a text whose only 'b'
// early enough for the chain comes too late for the leading '?'s. Building
// the sets from the pattern's end finds that out only at its first units.
keel::TextFilter* FrontFailFilter(int kind) {
    const char* units[] = {"*a", "*ab", "*a?b"};
    const int counts[] = {200, 130, 100};
    keel::TextFilter* f = keel::CreateTextFilter(1);
    for (int i = 0; i < 2000; ++i) {
        std::string p = std::string(static_cast<size_t>(1 + i / 300), '?') + "b" + Repeat(units[kind], counts[kind] + i % 200);
        f->AddPattern(p.c_str());
    }
    return f;
}

void BM_WorstLineFrontFail(benchmark::State& state) {
    keel::LogSetLevelMask(0);
    int kind = static_cast<int>(state.range(0));
    std::string text = std::string(9, 'a') + "b" + (kind == 0 ? std::string(1013, 'a') : "a" + Repeat("ab", 506));
    keel::TextFilter* f = FrontFailFilter(kind);
    for (auto _ : state) benchmark::DoNotOptimize(f->IsClean(text.c_str()));
    f->Release();
}
BENCHMARK(BM_WorstLineFrontFail)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same chains failing in the middle: "*ccc" and then "*ab" (range 0) or
// "*a?b" (1), against a text whose 'c's have too few "ab" behind them for
// the chain: the search from either end runs through most of the chain.
keel::TextFilter* MiddleFailFilter(int kind) {
    const char* units[] = {"*ab", "*a?b"};
    keel::TextFilter* f = keel::CreateTextFilter(1);
    for (int i = 0; i < 2000; ++i) {
        std::string p = "*" + std::string(static_cast<size_t>(1 + i / 200), 'c') + Repeat(units[kind], 130 + i % 200);
        f->AddPattern(p.c_str());
    }
    return f;
}

void BM_WorstLineMiddleFail(benchmark::State& state) {
    keel::LogSetLevelMask(0);
    keel::TextFilter* f = MiddleFailFilter(static_cast<int>(state.range(0)));
    std::string text = "a" + Repeat("ab", 400) + std::string(10, 'c') + Repeat("ab", 106);
    for (auto _ : state) benchmark::DoNotOptimize(f->IsClean(text.c_str()));
    f->Release();
}
BENCHMARK(BM_WorstLineMiddleFail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Filter with a long pattern that matches once per 'a': every pass masks a
// single unit, so the pattern is searched 1,024 times.
keel::TextFilter* RepeatedMatchFilter() {
    keel::TextFilter* f = keel::CreateTextFilter(1);
    for (int i = 0; i < 2000; ++i) {
        std::string p = "*a" + Repeat("?*", 400 + i % 100) + std::string(static_cast<size_t>(i / 100), 'a');
        f->AddPattern(p.c_str());
    }
    return f;
}

void BM_FilterWorstLine(benchmark::State& state) {
    keel::LogSetLevelMask(0);
    keel::TextFilter* f = RepeatedMatchFilter();
    const std::string text(1023, 'a');
    std::string buffer;
    for (auto _ : state) {
        buffer = text;
        benchmark::DoNotOptimize(f->Filter(&buffer[0]));
    }
    f->Release();
}
BENCHMARK(BM_FilterWorstLine)->Unit(benchmark::kMillisecond);

}  // namespace
