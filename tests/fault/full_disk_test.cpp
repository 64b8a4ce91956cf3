// Every saver on a nearly full disk: the save either succeeds and the file
// holds the new contents whole, or fails and the older file is as it was,
// with no fragment and no temporary file left behind.
//
// The disk is a small file system that scripts/fault-harness.sh mounts and
// names in KEEL_FULL_DISK, with the bytes to leave free in
// KEEL_FULL_DISK_FREE; without them the test is skipped (the harness runs
// it in CI).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "keel/archive/archive_writer.h"
#include "keel/filesystem/settings.h"
#include "keel/filesystem/vfs.h"
#include "keel/memory/pool.h"
#include "keel/table/tab_file.h"
#include "keel/table/text_table.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Contents of a given size in a saver's own terms: version 0 is the older
// file, version 1 the newer, larger one.
std::string Text(int version, int i) {
    return (version == 0 ? "old value " : "a newer and longer value ") + std::to_string(i);
}
int Items(int version) { return version == 0 ? 200 : 6000; }

bool SaveSettings(const char* name, int version) {
    keel::ISettings* s = keel::CreateSettings();
    if (s == nullptr) return false;
    for (int i = 0; i < Items(version); ++i)
        s->SetString("section", ("key" + std::to_string(i)).c_str(), Text(version, i).c_str());
    bool ok = s->Save(name);
    s->Release();
    return ok;
}

bool SaveTable(keel::ITabFile* t, const char* name, int version) {
    if (t == nullptr) return false;
    for (int i = 0; i < Items(version) / 4; ++i)
        for (int c = 1; c <= 4; ++c) {
            std::string text = Text(version, i * 4 + c);
            t->SetString(i + 1, c, text.c_str(), static_cast<int32_t>(text.size()));
        }
    bool ok = t->Save(name);
    t->Release();
    return ok;
}

// Paths of the savers that take one from outside the file system: the
// disk's own full path.
std::string g_disk;

bool SaveArchive(const char* name, int version) {
    keel::ArchiveWriter writer;
    if (!writer.Create((g_disk + "/" + name).c_str(), 1, 2)) return false;
    bool ok = true;
    for (int i = 0; i < Items(version) / 10; ++i) {
        std::string path = "data\\" + std::to_string(i) + ".txt";
        std::string text = Text(version, i) + std::string(static_cast<size_t>(i % 7) * 40, 'x');
        ok = writer.AddEntry(path.c_str(), text.data(), static_cast<uint32_t>(text.size()), 0) && ok;
    }
    return writer.Finish() && ok;
}

// The pool statistics file is written at shut-down from the blocks used.
bool SavePoolStatistics(const char* name, int version) {
    std::string path = g_disk + "/" + name;
    if (keel::PoolInit(path.c_str()) != 1) return false;
    std::vector<void*> blocks;
    for (int size = 16; size <= 65536; size *= 2)
        for (int i = 0; i < (version == 0 ? 2 : 40); ++i) blocks.push_back(keel::PoolAlloc(static_cast<uint32_t>(size)));
    for (void* b : blocks) keel::PoolFree(b);
    keel::PoolShutdown();
    return true;  // shut-down reports nothing; the file says what happened
}

struct Saver {
    const char* name;
    const char* file;
    std::function<bool(const char*, int)> save;
    bool reportsFailure;  // whether the saver has a result to check
};

const std::vector<Saver>& Savers() {
    static const std::vector<Saver> savers = {
        {"settings", "game.ini", SaveSettings, true},
        {"tab file", "items.txt", [](const char* f, int v) { return SaveTable(keel::CreateTabFile(), f, v); }, true},
        {"text table", "strings.txt", [](const char* f, int v) { return SaveTable(keel::CreateTextTable(), f, v); }, true},
        {"archive", "game.zvpk", SaveArchive, true},
        {"pool statistics", "pool.stats", SavePoolStatistics, false},
    };
    return savers;
}

// Fills the disk until free bytes are left (to the file system's block).
void Fill(const fs::path& disk, uintmax_t free) {
    std::ofstream filler(disk / "filler.bin", std::ios::binary | std::ios::trunc);
    std::string chunk(4096, 'f');
    for (;;) {
        uintmax_t available = fs::space(disk).available;
        if (available <= free) break;
        uintmax_t step = available - free < chunk.size() ? available - free : chunk.size();
        filler.write(chunk.data(), static_cast<std::streamsize>(step));
        filler.flush();
        if (!filler) break;
    }
}

std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        const char* disk = std::getenv("KEEL_FULL_DISK");
        const char* free = std::getenv("KEEL_FULL_DISK_FREE");
        if (disk == nullptr || free == nullptr) GTEST_SKIP() << "KEEL_FULL_DISK is not set (scripts/fault-harness.sh sets it)";
        disk_ = disk;
        free_ = std::strtoull(free, nullptr, 10);
        g_disk = disk_.string();
    }

    fs::path disk_;
    uintmax_t free_ = 0;
};

TEST_F(FullDisk, EverySaveIsWholeOrLeavesTheOldFile) {
    for (const Saver& saver : Savers()) {
        SCOPED_TRACE(saver.name);
        for (const auto& e : fs::directory_iterator(disk_)) fs::remove_all(e.path());
        // What the newer save writes over the older file, made on a disk with
        // room (pool statistics blend in the counts of the file they replace).
        keel_test::TempFolder roomy;
        g_disk = roomy.str();
        keel::SetRootPath(roomy.str().c_str());
        ASSERT_TRUE(saver.save(saver.file, 0));
        ASSERT_TRUE(saver.save(saver.file, 1));
        const std::string newer = ReadAll(roomy.path() / saver.file);
        // The older file on the small disk, then the disk filled up.
        g_disk = disk_.string();
        keel::SetRootPath(disk_.string().c_str());
        ASSERT_TRUE(saver.save(saver.file, 0));
        const std::string older = ReadAll(disk_ / saver.file);
        ASSERT_FALSE(older.empty());
        ASSERT_TRUE(older != newer);
        Fill(disk_, free_);
        bool saved = saver.save(saver.file, 1);
        const std::string now = ReadAll(disk_ / saver.file);
        if (now == newer) {
            EXPECT_TRUE(saved || !saver.reportsFailure) << "the file is whole but the save said it failed";
        } else {
            EXPECT_TRUE(now == older) << "neither the old file (" << older.size() << " bytes) nor the new one ("
                                      << newer.size() << " bytes): " << now.size() << " bytes";
            EXPECT_FALSE(saved && saver.reportsFailure) << "a failed save reported success";
        }
        std::set<std::string> expected = {saver.file, "filler.bin"};
        EXPECT_EQ(FilesIn(disk_), expected) << "a temporary file was left behind";
    }
}

}  // namespace
