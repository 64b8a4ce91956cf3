// The POSIX case-insensitive fallback: files created through another
// spelling of an existing name, and the cache of folder listings behind the
// look-ups (changes by this or another process are seen at the next look-up).
#include <gtest/gtest.h>

#ifndef _WIN32

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/settings.h"
#include "keel/filesystem/vfs.h"
#include "platform/os/posix/folder_names_posix.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class CaseFallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::os::ClearFolderNameCache();
        keel::SetRootPath(root.str().c_str());
    }
    void TearDown() override { keel::ResetFileSystemForTest(); }

    // The folder's entries, as the system spells them.
    std::vector<std::string> Entries(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root.path() / relative))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Written long ago, as a game's folders are: listings of it are kept.
    void MakeOld(const std::string& relative) const {
        fs::last_write_time(root.path() / relative, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }

    static bool Opens(const char* path) {
        keel::IFile* f = keel::OpenFile(path, 1, 0);
        if (f != nullptr) f->Release();
        return f != nullptr;
    }

    keel_test::TempFolder root;
};

TEST_F(CaseFallbackTest, SavingThroughAnotherSpellingReplacesTheExistingFile) {
    root.Write("game.ini", "[Video]\r\nwidth=640\r\n");
    root.Write("Config/user.ini", "[Sound]\r\nvolume=3\r\n");
    struct Case {
        const char* what;
        const char* path;
        const char* section;
        const char* key;
        const char* folder;     // checked to hold only onlyEntry
        const char* onlyEntry;
    } cases[] = {
        {"a file in the root", "GAME.INI", "Video", "width", "", "game.ini"},
        {"folder and file spelled otherwise", "CONFIG\\USER.INI", "Sound", "volume", "Config", "user.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> before = Entries("");
        keel::ISettings* settings = keel::OpenSettingsFile(c.path, 1, 0);
        ASSERT_NE(settings, nullptr);
        settings->SetString(c.section, c.key, "1024");
        ASSERT_TRUE(settings->Save(c.path));
        settings->Release();
        EXPECT_EQ(before, Entries(""));
        if (c.folder[0] != '\0') {
            EXPECT_EQ(std::vector<std::string>{c.onlyEntry}, Entries(c.folder));
        }
        keel::ISettings* again = keel::OpenSettingsFile(c.path, 1, 0);
        ASSERT_NE(again, nullptr);
        char value[16];
        EXPECT_TRUE(again->GetString(c.section, c.key, value, sizeof value));
        EXPECT_STREQ("1024", value);
        again->Release();
    }
}

// Every way of making a file finds the spelling already on disk, for the
// folders and for the file itself; a new name keeps the caller's spelling.
TEST_F(CaseFallbackTest, EveryWayOfCreatingFindsTheExistingSpelling) {
    root.Write("Maps/Town.dat", "old");
    struct Case {
        const char* what;
        const char* path;
        bool create;  // CreateDiskFile; else OpenFile for writing
        const char* onDisk;
    } cases[] = {
        {"created again in upper case", "Maps\\TOWN.DAT", true, "Maps/Town.dat"},
        {"folder and file in upper case", "MAPS\\TOWN.DAT", true, "Maps/Town.dat"},
        {"opened for writing in lower case", "maps\\town.dat", false, "Maps/Town.dat"},
        {"a new file in an existing folder", "MAPS\\Castle.dat", true, "Maps/Castle.dat"},
        {"a new file opened for writing", "maps/Cave.dat", false, "Maps/Cave.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keel::IFile* f = c.create ? keel::CreateDiskFile(c.path) : keel::OpenFile(c.path, 1, 1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(4u, f->Write("new!", 4));
        f->Release();
        EXPECT_EQ("new!", root.Read(c.onDisk));
    }
    EXPECT_EQ(std::vector<std::string>{"Maps"}, Entries(""));
    EXPECT_EQ((std::vector<std::string>{"Castle.dat", "Cave.dat", "Town.dat"}), Entries("Maps"));
    EXPECT_EQ(1, keel::CreateDirectoryPath("MAPS\\Sub"));
    EXPECT_EQ(std::vector<std::string>{"Maps"}, Entries(""));
}

TEST_F(CaseFallbackTest, AFileAnotherProcessCreatesIsFoundAtTheNextLookUp) {
    root.Write("data/a.dat", "a");
    MakeOld("data");
    EXPECT_FALSE(Opens("data\\late.dat"));
    EXPECT_TRUE(Opens("DATA\\A.DAT"));  // the listing is kept now
    std::string late = (root.path() / "data" / "LATE.dat").string();
    ASSERT_EQ(0, std::system(("echo late > '" + late + "'").c_str()));
    EXPECT_TRUE(Opens("data\\late.dat"));
    fs::remove(late);
    EXPECT_FALSE(Opens("data\\late.dat"));
}

// A change within the same tick of the file system's clock leaves the
// folder's time as it was; a listing read while the time was that young is
// never trusted.
TEST_F(CaseFallbackTest, AChangeThatKeepsTheFolderTimeIsStillSeen) {
    root.Write("data/a.dat", "a");
    fs::path folder = root.path() / "data";
    auto time = fs::last_write_time(folder);
    EXPECT_FALSE(Opens("data\\SAME.dat"));
    root.Write("data/same.DAT", "same");
    fs::last_write_time(folder, time);
    EXPECT_TRUE(Opens("data\\SAME.dat"));
}

TEST_F(CaseFallbackTest, ThreadsLookUpWhileFilesAppear) {
    root.Write("data/base.dat", "b");
    MakeOld("data");
    const int kFiles = 40;
    std::vector<std::thread> readers;
    std::atomic<bool> stop{false};
    std::atomic<int> wrongHits{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                if (!Opens("DATA\\BASE.DAT")) ++wrongHits;
                if (Opens("data\\never.dat")) ++wrongHits;
                Opens("data\\new7.dat");
            }
        });
    }
    for (int i = 0; i < kFiles; ++i) root.Write("data/NEW" + std::to_string(i) + ".DAT", "n");
    for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(Opens(("data\\new" + std::to_string(i) + ".dat").c_str()));
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(0, wrongHits.load());
}

}  // namespace

#endif  // _WIN32
