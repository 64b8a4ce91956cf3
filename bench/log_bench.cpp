// LogWrite to a file against a plain snprintf and one write() per line.
#include <benchmark/benchmark.h>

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

void BM_LogWriteToFile(benchmark::State& state) {
    auto folder = BenchFolder();
    keel::LogResetForTest();
    keel::LogParams p = {};
    std::snprintf(p.directory, sizeof p.directory, "%s", folder.string().c_str());
    std::snprintf(p.name, sizeof p.name, "bench");
    p.outputs = keel::LOG_TO_FILE;
    p.maxLinesPerFile = 1 << 30;
    keel::LogInit(&p);
    int i = 0;
    for (auto _ : state) keel::LogWrite(keel::LOG_LEVEL_INFO, "player %d entered zone %s at %d,%d", i++, "forest", 120, 455);
    keel::LogResetForTest();
}
BENCHMARK(BM_LogWriteToFile);

void BM_SnprintfWriteBaseline(benchmark::State& state) {
    auto folder = BenchFolder();
    int fd = keel::os::OpenAppendFile((folder / "plain.log").string().c_str(), nullptr);
    int i = 0;
    for (auto _ : state) {
        char line[1024];
        time_t now = time(nullptr);
        struct tm t;
        keel::os::LocalTime(now, &t);
        int n = std::snprintf(line, sizeof line,
                              "%04d-%02d-%02d %02d:%02d:%02d INFO   [%u] player %d entered zone %s at %d,%d\n",
                              t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                              t.tm_sec, keel::os::CurrentThreadId(), i++, "forest", 120, 455);
        keel::os::FileWrite(fd, line, static_cast<uint32_t>(n));
    }
    keel::os::FileClose(fd);
}
BENCHMARK(BM_SnprintfWriteBaseline);

}  // namespace
