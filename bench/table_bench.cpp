// Table loading and look-ups: a 20,000 x 30 table (about 10 MB) opened with
// OpenTabFile against a plain loader that reads the file whole and splits it
// into a vector of vectors of strings; every cell looked up by row and
// column name; one cell edited outside the name row and column.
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
