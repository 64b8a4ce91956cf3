// LogWrite to a file against a plain snprintf and one write() per line: the
// same local-time stamp, the same text, one unbuffered write each. The plain
// loop knows its thread id already, as a program that logs by hand would. At
// exit the ratio of the two times per line is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "keel/platform/log.h"
#include "platform/log_internal.h"
#include "platform/os/os.h"

namespace {

std::filesystem::path BenchFolder() {
    auto folder = std::filesystem::temp_directory_path() / "keel-bench-log";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Nanoseconds per line of each loop, printed with their ratio at exit.
struct LineTimes {
    double logWrite = 0;
    double plain = 0;
    ~LineTimes() {
        if (logWrite <= 0 || plain <= 0) return;
        std::printf("\nlog line to a file: LogWrite %.0f ns, snprintf + write %.0f ns: LogWrite x%.3f the time\n",
                    logWrite, plain, logWrite / plain);
    }
};
LineTimes g_times;

// Keeps in *best the time per iteration since start when it is the fastest
// so far: with --benchmark_repetitions the fastest run counts, as on a shared
// machine the slower ones measure the neighbours.
void KeepFastest(double* best, benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    if (state.iterations() == 0) return;
    const double ns = took.count() / double(state.iterations());
    if (*best <= 0 || ns < *best) *best = ns;
}

void BM_LogWriteToFile(benchmark::State& state) {
    auto folder = BenchFolder();
    keel::LogResetForTest();
    keel::LogParams p = {};
    std::snprintf(p.directory, sizeof p.directory, "%s", folder.string().c_str());
    std::snprintf(p.name, sizeof p.name, "bench");
    p.outputs = keel::LOG_TO_FILE;
    p.maxLinesPerFile = 1 << 30;
    keel::LogInit(&p);
    keel::LogWrite(keel::LOG_LEVEL_INFO, "first line opens the file");
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) keel::LogWrite(keel::LOG_LEVEL_INFO, "player %d entered zone %s at %d,%d", i++, "forest", 120, 455);
    KeepFastest(&g_times.logWrite, state, start);
    keel::LogResetForTest();
}
BENCHMARK(BM_LogWriteToFile);

void BM_SnprintfWriteBaseline(benchmark::State& state) {
    auto folder = BenchFolder();
    int fd = keel::os::OpenAppendFile((folder / "plain.log").string().c_str(), nullptr);
    const unsigned thread = keel::os::CurrentThreadId();
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        char line[1024];
        time_t now = time(nullptr);
        struct tm t;
        keel::os::LocalTime(now, &t);
        int n = std::snprintf(line, sizeof line,
                              "%04d-%02d-%02d %02d:%02d:%02d INFO   [%u] player %d entered zone %s at %d,%d\n",
                              t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                              t.tm_sec, thread, i++, "forest", 120, 455);
        keel::os::FileWrite(fd, line, static_cast<uint32_t>(n));
    }
    KeepFastest(&g_times.plain, state, start);
    keel::os::FileClose(fd);
}
BENCHMARK(BM_SnprintfWriteBaseline);

}  // namespace
