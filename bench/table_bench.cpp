// Table loading and look-ups: a 20,000 x 30 table (about 10 MB) opened with
// OpenTabFile against a plain loader that reads the file whole and splits it
// into a vector of vectors of strings; every cell looked up by row and
// column name; one cell edited outside the name row and column; and a table
// grown row by row (SetString / SetInteger on new rows) as TabFile and as
// the list-based text table, whose time for the same loop is the baseline
// (BM_GrowRowByRow prints TabFile's time over the text table's; goal: at
// most 2 at 100,000 rows, and TabFile's time growing linearly).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "keel/filesystem/vfs.h"
#include "keel/table/tab_file.h"
#include "keel/table/text_table.h"

namespace {

const int kRows = 20000;
const int kColumns = 30;

std::string RowName(int r) { return "row" + std::to_string(r); }
std::string ColumnName(int c) { return "column" + std::to_string(c); }

// Writes the table once and points the file system at its folder.
const std::string& TablePath() {
    static const std::string path = [] {
        auto folder = std::filesystem::temp_directory_path() / "keel_table_bench";
        std::filesystem::create_directories(folder);
        keel::SetRootPath(folder.string().c_str());
        std::string text = "id";
        for (int c = 2; c <= kColumns; ++c) text += "\t" + ColumnName(c);
        text += "\r\n";
        for (int r = 2; r <= kRows; ++r) {
            text += RowName(r);
            for (int c = 2; c <= kColumns; ++c) text += "\titem_value_" + std::to_string(r * 31 + c);
            text += "\r\n";
        }
        std::ofstream((folder / "big.txt").string(), std::ios::binary) << text;
        return std::string("big.txt");
    }();
    return path;
}

std::vector<std::vector<std::string>> PlainLoad() {
    std::ifstream in((std::filesystem::temp_directory_path() / "keel_table_bench" / "big.txt").string(),
                     std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    for (char c : text) {
        if (c == '\t') {
            row.push_back(std::move(cell));
            cell.clear();
        } else if (c == '\n') {
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else if (c != '\r') {
            cell += c;
        }
    }
    return rows;
}

void BM_OpenTabFile(benchmark::State& state) {
    const std::string& path = TablePath();
    for (auto _ : state) {
        keel::ITabFile* file = keel::OpenTabFile(path.c_str(), 1, 0);
        benchmark::DoNotOptimize(file);
        file->Release();
    }
}
BENCHMARK(BM_OpenTabFile)->Unit(benchmark::kMillisecond);

void BM_PlainLoader(benchmark::State& state) {
    TablePath();
    for (auto _ : state) benchmark::DoNotOptimize(PlainLoad());
}
BENCHMARK(BM_PlainLoader)->Unit(benchmark::kMillisecond);

// One run of each, and the ratio of the two.
void BM_LoadRatio(benchmark::State& state) {
    const std::string& path = TablePath();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        keel::ITabFile* file = keel::OpenTabFile(path.c_str(), 1, 0);
        auto middle = std::chrono::steady_clock::now();
        auto plain = PlainLoad();
        auto end = std::chrono::steady_clock::now();
        file->Release();
        double ours = std::chrono::duration<double>(middle - start).count();
        double theirs = std::chrono::duration<double>(end - middle).count();
        state.counters["ratio"] = ours / theirs;
        std::printf("OpenTabFile %.1f ms, plain loader %.1f ms, ratio %.2f (goal: at most 2)\n", ours * 1e3,
                    theirs * 1e3, ours / theirs);
    }
}
BENCHMARK(BM_LoadRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LookUpEveryCellByName(benchmark::State& state) {
    keel::ITabFile* file = keel::OpenTabFile(TablePath().c_str(), 1, 0);
    std::vector<std::string> rows, columns;
    for (int r = 2; r <= kRows; ++r) rows.push_back(RowName(r));
    for (int c = 2; c <= kColumns; ++c) columns.push_back(ColumnName(c));
    char buffer[64];
    for (auto _ : state) {
        for (const std::string& row : rows)
            for (const std::string& column : columns)
                benchmark::DoNotOptimize(file->GetString(row.c_str(), column.c_str(), "", buffer, sizeof buffer));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size() * columns.size()));
    file->Release();
}
BENCHMARK(BM_LookUpEveryCellByName)->Unit(benchmark::kMillisecond);

void BM_EditOneCell(benchmark::State& state) {
    keel::ITabFile* file = keel::OpenTabFile(TablePath().c_str(), 1, 0);
    int32_t value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(file->SetInteger(kRows / 2, kColumns / 2, ++value));
    file->Release();
}
BENCHMARK(BM_EditOneCell);

}  // namespace

namespace {

// The loop of a tool that builds a table: a header row, then each new row
// gets its name, two numbers and a text; by number, so no name is looked up.
void GrowRows(keel::ITabFile* file, int32_t rows) {
    file->SetString(1, 1, "id", 0);
    file->SetString(1, 2, "count", 0);
    file->SetString(1, 3, "weight", 0);
    file->SetString(1, 4, "note", 0);
    char name[32];
    for (int32_t r = 2; r <= rows; ++r) {
        std::snprintf(name, sizeof name, "row%d", static_cast<int>(r));
        file->SetString(r, 1, name, 0);
        file->SetInteger(r, 2, r);
        file->SetInteger(r, 3, r * 3);
        file->SetString(r, 4, "some text", 0);
    }
}

double SecondsToGrow(keel::ITabFile* file, int32_t rows) {
    auto start = std::chrono::steady_clock::now();
    GrowRows(file, rows);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    file->Release();
    return seconds;
}

void BM_GrowRowByRow(benchmark::State& state) {
    int32_t rows = static_cast<int32_t>(state.range(0));
    double tab = 0, text = 0;
    for (auto _ : state) {
        tab = SecondsToGrow(keel::CreateTabFile(), rows);
        text = SecondsToGrow(keel::CreateTextTable(), rows);
    }
    state.counters["tab_file_ms"] = tab * 1e3;
    state.counters["text_table_ms"] = text * 1e3;
    state.counters["ratio"] = tab / text;
    std::printf("grown row by row, %6d rows: TabFile %9.1f ms, text table %9.1f ms, ratio %.5f\n",
                static_cast<int>(rows), tab * 1e3, text * 1e3, tab / text);
}
BENCHMARK(BM_GrowRowByRow)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
