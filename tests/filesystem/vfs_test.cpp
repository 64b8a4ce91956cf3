/*
 * Checks how the file system turns a path into a disk file or a package entry: separators, letter
 * case, the root, sub path and override folders, length limits, and the order in which disk and
 * packages are asked. Each test starts from reset global state with a fresh temporary folder as
 * root, writes files there directly and opens them through the keel functions. A small package
 * source with a call counter plays the packages, so a test can also prove that they were not
 * asked. The last tests cover reuse of released file objects and opening from many threads.
 */
#include "keel/filesystem/vfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filesystem/vfs_internal.h"
#include "keel/platform/log.h"
#include "platform/log_internal.h"
#include "temp_folder.h"
#include "memory_file.h"

namespace fs = std::filesystem;

namespace {

// A package source that holds one file, "packed.txt" (and counts questions).
int g_packageQuestions = 0;
// Compares the name after MakePackagePath, the form in which packages are searched. The new file
// belongs to the caller, who gives it back with Release.
keel::IFile* OpenPacked(const char* path) {
    ++g_packageQuestions;
    char name[keel::KEEL_MAX_PATH];
    keel::MakePackagePath(name, path);
    return std::strcmp(name, "packed.txt") == 0 ? new keel_test::MemoryFile("from package") : nullptr;
}
// Shares the counter with OpenPacked, so a count of zero rules out both kinds of question.
int32_t PackedExists(const char* path) {
    ++g_packageQuestions;
    char name[keel::KEEL_MAX_PATH];
    keel::MakePackagePath(name, path);
    return std::strcmp(name, "packed.txt") == 0;
}
const keel::FileSource kPackages = {OpenPacked, PackedExists};

class VfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Roots, sources and search order are global, so whatever an earlier test set must go
        // before this test's root is set.
        keel::ResetFileSystemForTest();
        keel::SetRootPath(root.str().c_str());
        g_packageQuestions = 0;
    }
    void TearDown() override { keel::ResetFileSystemForTest(); }

    // Takes over the file and releases it, so an open call can be passed in directly. A failed
    // open gives "(null)", which shows up as a mismatch instead of a crash.
    static std::string Content(keel::IFile* f) {
        if (f == nullptr) return "(null)";
        std::string s(f->GetSize(), '\0');
        f->Read(&s[0], static_cast<uint32_t>(s.size()));
        f->Release();
        return s;
    }

    keel_test::TempFolder root;
};

TEST_F(VfsTest, OpensRelativePathsUnderRootAndSubPath) {
    root.Write("data/maps/town/a.dat", "town");
    keel::SetSubPath("data");
    EXPECT_EQ("town", Content(keel::OpenFile("maps\\town\\a.dat", 0, 0)));
    EXPECT_EQ("town", Content(keel::OpenFile(".\\maps\\town\\a.dat", 0, 0)));
    // A leading backslash starts at the root and leaves out the sub path; otherwise this would
    // look for data/data/maps.
    EXPECT_EQ("town", Content(keel::OpenFile("\\data\\maps\\town\\a.dat", 0, 0)));
    EXPECT_EQ(nullptr, keel::OpenFile("maps\\town\\b.dat", 0, 0));
}

TEST_F(VfsTest, MatchesNamesWithoutRegardToCase) {
    root.Write("maps/town/a.dat", "lower");
    EXPECT_EQ("lower", Content(keel::OpenFile("Maps\\TOWN\\A.dat", 0, 0)));
    EXPECT_EQ("lower", Content(keel::OpenFile("MAPS/town/A.DAT", 1, 0)));
    EXPECT_EQ(1, keel::FileExists("maps\\Town\\a.DAT"));
    // Writing to a differently spelt existing file updates that file.
    keel::IFile* w = keel::OpenFile("MAPS\\Town\\A.DAT", 0, 1);
    ASSERT_NE(nullptr, w);
    w->Write("UP", 2);
    w->Release();
    // Opening for writing keeps the old content: two bytes over "lower" leave "UPwer". Reading by
    // the lower-case name proves that the existing file was changed.
    EXPECT_EQ("UPwer", root.Read("maps/town/a.dat"));
}

TEST_F(VfsTest, AbsolutePathsIgnoreTheRoots) {
    keel_test::TempFolder other;
    other.Write("abs.txt", "absolute");
    // POSIX: the network form "\\tmp\..." names /tmp/...; Windows: a drive path.
    std::string absolute = other.str()[0] == '/' ? "\\\\" + other.str().substr(1) + "\\abs.txt"
                                                 : other.str() + "\\abs.txt";
    // No such folder exists, so the open would fail if the sub path were put in front of an
    // absolute path.
    keel::SetSubPath("sub");
    EXPECT_EQ("absolute", Content(keel::OpenFile(absolute.c_str(), 0, 0)));
}

TEST_F(VfsTest, RejectsNullEmptyAndOverlongPaths) {
    EXPECT_EQ(nullptr, keel::OpenFile(nullptr, 0, 0));
    EXPECT_EQ(nullptr, keel::OpenFile("", 0, 0));
    EXPECT_EQ(nullptr, keel::OpenPackedFile(nullptr));
    EXPECT_EQ(nullptr, keel::CreateDiskFile(nullptr));
    EXPECT_EQ(nullptr, keel::CreateDiskFile(""));
    EXPECT_EQ(0, keel::FileExists(nullptr));
    EXPECT_EQ(0, keel::FileExists(""));
    EXPECT_EQ(0, keel::CreateDirectoryPath(nullptr));
    // Far longer than a path buffer. Such a path must be refused, not cut short, since a cut path
    // could name another file.
    std::string huge(10000, 'a');
    EXPECT_EQ(nullptr, keel::OpenFile(huge.c_str(), 0, 0));
    EXPECT_EQ(nullptr, keel::CreateDiskFile(huge.c_str()));
    EXPECT_EQ(0, keel::FileExists(huge.c_str()));
    EXPECT_EQ(0, keel::CreateDirectoryPath(huge.c_str()));
}

// A folder is no file: opening one fails, whatever its spelling, instead of
// giving a file object whose size is 0xFFFFFFFF (which its readers then try
// to allocate).
TEST_F(VfsTest, AFolderDoesNotOpenAsAFile) {
    root.Write("maps/town/a.txt", "a");
    // Covers the exact spelling, another case, a trailing separator and the root folder itself.
    for (const char* path : {"maps", "MAPS\\Town", "maps/town/", "."}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(nullptr, keel::OpenFile(path, 1, 0));
        EXPECT_EQ(0, keel::FileExists(path));
    }
}

TEST_F(VfsTest, FullPathOfExactly259BytesOpensAnd260IsRefused) {
    // root + '\' + name: make the name so the full path is 259 and 260 bytes.
    size_t rootLength = root.str().size() + 1;
    ASSERT_LT(rootLength + 20, 259u);
    // Pads the name until root, separator and name make the wanted total. With a 20-byte root,
    // rootLength is 21 and a total of 259 leaves 259 - 21 - 100 - 1 = 137 times 'n'. The 100-byte
    // folder keeps the file name itself below the usual limit of 255.
    auto nameOf = [&](size_t total) {
        std::string dir(100, 'd');
        return dir + "/" + std::string(total - rootLength - dir.size() - 1, 'n');
    };
    std::string fits = nameOf(259), over = nameOf(260);
    ASSERT_LT(fs::path(fits).filename().string().size(), 255u);
    root.Write(fits, "fits");
    // This file is written too, so the refusal below comes from the length and not from a missing
    // file.
    root.Write(over, "over");
    EXPECT_EQ("fits", Content(keel::OpenFile(fits.c_str(), 0, 0)));
    EXPECT_EQ(nullptr, keel::OpenFile(over.c_str(), 0, 0));
    EXPECT_EQ(1, keel::FileExists(fits.c_str()));
    EXPECT_EQ(0, keel::FileExists(over.c_str()));
}

TEST_F(VfsTest, SearchOrderFollowsPackagesFirst) {
    root.Write("packed.txt", "from disk");
    keel::SetFileSource(keel::SOURCE_PACKAGES, &kPackages);
    keel::SetPackagesFirst(0);
    EXPECT_EQ("from disk", Content(keel::OpenFile("packed.txt", 0, 0)));
    keel::SetPackagesFirst(1);
    EXPECT_EQ("from package", Content(keel::OpenFile("packed.txt", 0, 0)));
    EXPECT_EQ("from disk", Content(keel::OpenFile("packed.txt", 1, 0)));  // disk only
    // Asks the packages alone, although a disk file of the same name exists.
    EXPECT_EQ("from package", Content(keel::OpenPackedFile("packed.txt")));

    fs::remove(root.path() / "packed.txt");
    keel::SetPackagesFirst(0);
    EXPECT_EQ("from package", Content(keel::OpenFile("packed.txt", 0, 0)));  // falls through
    // The disk copy is gone, so this answer comes from the package source.
    EXPECT_EQ(1, keel::FileExists("packed.txt"));
}

TEST_F(VfsTest, WritingNeverLooksIntoPackages) {
    keel::SetFileSource(keel::SOURCE_PACKAGES, &kPackages);
    // The setting most likely to lead a write astray: packages come first and hold this very name.
    keel::SetPackagesFirst(1);
    keel::IFile* f = keel::OpenFile("packed.txt", 0, 1);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, f->IsInPackage());
    f->Release();
    EXPECT_EQ(0, g_packageQuestions);
    EXPECT_TRUE(fs::exists(root.path() / "packed.txt"));
}

TEST_F(VfsTest, PackedFileOfADiskOnlyFileIsNull) {
    root.Write("loose.txt", "disk");
    EXPECT_EQ(nullptr, keel::OpenPackedFile("loose.txt"));  // no package source at all
    keel::SetFileSource(keel::SOURCE_PACKAGES, &kPackages);
    // The source does not know this name, and there is no fallback to the disk file.
    EXPECT_EQ(nullptr, keel::OpenPackedFile("loose.txt"));
}

// "/" as the root is the file system's root, not the working folder.
TEST_F(VfsTest, TheFileSystemsRootAsRoot) {
#ifdef _WIN32
    GTEST_SKIP() << "a POSIX path names the folder below the root here";
#else
    root.Write("deep/a.txt", "deep");
    keel::SetRootPath("/");
    // Relative to "/", a folder such as /tmp/x is "tmp/x". Joining it to the root must give the
    // absolute path again.
    std::string below = root.str().substr(1);  // the temp folder without its leading '/'
    EXPECT_EQ("deep", Content(keel::OpenFile((below + "/deep/a.txt").c_str(), 1, 0)));
    EXPECT_EQ(1, keel::FileExists((below + "\\deep\\a.txt").c_str()));
    EXPECT_EQ(1, keel::CreateDirectoryPath((below + "\\made\\here").c_str()));
    EXPECT_TRUE(fs::is_directory(root.path() / "made" / "here"));
    keel::IFile* f = keel::CreateDiskFile((below + "/made/b.txt").c_str());
    ASSERT_NE(f, nullptr);
    f->Release();
    EXPECT_TRUE(fs::exists(root.path() / "made" / "b.txt"));
#endif
}

TEST_F(VfsTest, OverrideRoot) {
    keel_test::TempFolder patch;
    root.Write("base.txt", "base");
    root.Write("both.txt", "base version");
    patch.Write("both.txt", "patched");
    // Stays set after the patch folder is removed at the end of the test body; TearDown then
    // resets it.
    keel::SetOverridePath(patch.str().c_str());
    EXPECT_EQ("patched", Content(keel::OpenFile("both.txt", 0, 0)));
    EXPECT_EQ("base", Content(keel::OpenFile("base.txt", 0, 0)));  // falls back to the root
    EXPECT_EQ(0, keel::FileExists("base.txt"));  // the disk check asks the override only
    EXPECT_EQ(1, keel::FileExists("both.txt"));
    // New files go to the override folder, not the root.
    keel::IFile* created = keel::CreateDiskFile("new.txt");
    ASSERT_NE(nullptr, created);
    created->Release();
    EXPECT_TRUE(fs::exists(patch.path() / "new.txt"));
    EXPECT_FALSE(fs::exists(root.path() / "new.txt"));
}

TEST_F(VfsTest, CreateDirectoryPath) {
    EXPECT_EQ(1, keel::CreateDirectoryPath("saves\\slot1/deep"));
    EXPECT_TRUE(fs::is_directory(root.path() / "saves" / "slot1" / "deep"));
    EXPECT_EQ(1, keel::CreateDirectoryPath("saves\\slot1"));  // existing: not an error
    EXPECT_EQ(1, keel::CreateDirectoryPath("\\top\\level"));
    EXPECT_TRUE(fs::is_directory(root.path() / "top" / "level"));
    // A bare drive names no folder to create, so the result is 0.
    for (const char* bare : {"C:", "C:\\", "C:/"}) EXPECT_EQ(0, keel::CreateDirectoryPath(bare));
    root.Write("file", "x");
    // "file" is a regular file and cannot hold a folder.
    EXPECT_EQ(0, keel::CreateDirectoryPath("file\\sub"));
}

TEST_F(VfsTest, ReleasedFilesAreReused) {
    root.Write("a.txt", "a");
    keel::IFile* first = keel::OpenFile("a.txt", 0, 0);
    first->Release();
    keel::IFile* second = keel::OpenFile("a.txt", 0, 0);
    // The first pointer is only compared here, not used: its object went back with Release, and
    // the next open must hand out the same one.
    EXPECT_EQ(first, second);
    second->Release();
}

TEST_F(VfsTest, ManyThreadsOpenAndLog) {
    keel_test::TempFolder logs;
    keel::LogParams p = {};
    std::snprintf(p.directory, sizeof p.directory, "%s", logs.str().c_str());
    std::snprintf(p.name, sizeof p.name, "threads");
    p.outputs = keel::LOG_TO_FILE;
    ASSERT_EQ(1, keel::LogInit(&p));
    // File i holds i + 1 bytes, so its size alone tells which file was opened.
    for (int i = 0; i < 8; ++i) root.Write("f" + std::to_string(i) + ".txt", std::string(i + 1, 'x'));
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 200; ++i) {
                // Threads start at different files and go round all eight: thread 3 in round 6
                // takes 9 % 8 = 1 and must find 2 bytes. The upper-case name forces the search
                // without regard to case.
                int n = (t + i) % 8;
                std::string name = "F" + std::to_string(n) + ".TXT";
                keel::IFile* f = keel::OpenFile(name.c_str(), 0, 0);
                // Failures are counted in an atomic and checked once after all threads have
                // joined.
                if (f == nullptr || f->GetSize() != static_cast<uint32_t>(n + 1)) ++bad;
                if (f != nullptr) f->Release();
                keel::LogWrite(keel::LOG_LEVEL_INFO, "thread %d opened %s", t, name.c_str());
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, bad.load());
    // Resets the log while its folder still exists; the folder is removed when the test body ends.
    keel::LogResetForTest();
}

}  // namespace
