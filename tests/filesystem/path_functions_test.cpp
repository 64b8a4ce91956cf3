/*
 * Checks the string rules that turn a caller's path into a disk path, a package path or a path
 * relative to the root. Most tests are tables: each row goes through one keel function into a
 * buffer of KEEL_MAX_PATH bytes, and the text left there is compared with the expected one. The
 * root, override and sub path are settings that stay in force between calls, so a test sets them
 * before it builds paths, and the fixture clears them around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"

namespace {

class PathTest : public ::testing::Test {
protected:
    // Resets on both sides of a test: a sub path left over from one test would otherwise appear in
    // the paths that the next one builds.
    void SetUp() override { keel::ResetFileSystemForTest(); }
    void TearDown() override { keel::ResetFileSystemForTest(); }
};

// Returns the result by value so that the tables can compare it directly. A refused path comes
// back as an empty string, because MakeFullPath empties the buffer in that case.
std::string FullPath(const char* root, const char* path) {
    char out[keel::KEEL_MAX_PATH];
    keel::MakeFullPath(out, root, path);
    return out;
}

TEST_F(PathTest, MakeFullPath) {
    keel::SetSubPath("data");
    struct Case { const char* path; const char* expected; } cases[] = {
        {"C:\\abs\\a.txt", "C:\\abs\\a.txt"},            // drive letter: used as it is
        {"\\\\server\\share\\a.txt", "\\\\server\\share\\a.txt"},  // network path
        {"\\maps\\a.txt", "R:\\game\\maps\\a.txt"},      // leading separator: no sub path
        {"/maps/a.txt", "R:\\game/maps/a.txt"},
        {"maps\\a.txt", "R:\\game\\data\\maps\\a.txt"},  // relative: root, sub path, path
        {".\\maps\\a.txt", "R:\\game\\data\\maps\\a.txt"},  // "./" is dropped
        {"./a.txt", "R:\\game\\data\\a.txt"},
        {"..\\a.txt", "R:\\game\\data\\..\\a.txt"},     // only "./" is special here
    };
    for (auto c : cases) EXPECT_EQ(c.expected, FullPath("R:\\game", c.path)) << c.path;

    // The drive in the sub path takes the place of the root, so the result has no "R:\\game" in
    // front.
    keel::SetSubPath("D:\\other\\");  // a sub path that names a drive
    EXPECT_EQ("D:\\other\\a.txt", FullPath("R:\\game", "a.txt"));
}

// The limit counts the terminator: 200 root bytes, one separator and 58 path bytes make 259, and
// the terminator fills byte 260. One more path byte makes the whole result empty, not shortened.
TEST_F(PathTest, MakeFullPathRefusesOverflow) {
    std::string root(200, 'r');
    std::string fits(259 - 201, 'p');   // root + '\' + path = 259 bytes
    std::string over(260 - 201, 'p');   // 260 bytes: no room for the terminator
    EXPECT_EQ(259u, FullPath(root.c_str(), fits.c_str()).size());
    EXPECT_EQ("", FullPath(root.c_str(), over.c_str()));
    EXPECT_EQ("", FullPath(root.c_str(), std::string(5000, 'x').c_str()));
}

// Unlike MakeFullPath, this resolves ".." and turns '/' into '\\'. The sub path is part of what
// ".." can remove: in "..\\..\\..\\a.dat" the first ".." takes "data", and the other two find
// nothing left to take.
TEST_F(PathTest, MakePackagePath) {
    keel::SetSubPath("data\\");
    struct Case { const char* path; const char* expected; } cases[] = {
        {"maps\\a.dat", "data\\maps\\a.dat"},
        {"\\maps\\a.dat", "maps\\a.dat"},               // leading separator: no sub path
        {"maps\\..\\a.dat", "data\\a.dat"},              // ".." takes the folder before it
        {"maps\\.\\town\\a.dat", "data\\maps\\town\\a.dat"},
        {"..\\..\\..\\a.dat", "a.dat"},                  // cannot climb above the top
        {"maps/town/../a.dat", "data\\maps\\a.dat"},
        {"a..b\\c", "data\\a..b\\c"},                    // dots inside a name stay
    };
    for (auto c : cases) {
        char out[keel::KEEL_MAX_PATH];
        keel::MakePackagePath(out, c.path);
        EXPECT_STREQ(c.expected, out) << c.path;
    }
}

// A stored sub path has no leading separator, uses backslashes and ends in one, so a path can be
// appended directly. "/data/x" becomes "data\\x\\". An empty or null sub path stays empty and
// gains no separator.
TEST_F(PathTest, SubPathRules) {
    struct Case { const char* given; const char* stored; } cases[] = {
        {"data", "data\\"}, {"\\data\\", "data\\"}, {"/data/x", "data\\x\\"},
        {"data\\..\\other", "other\\"}, {"", ""}, {nullptr, ""},
    };
    for (auto c : cases) {
        keel::SetSubPath(c.given);
        char out[keel::KEEL_MAX_PATH];
        keel::GetSubPath(out);
        EXPECT_STREQ(c.stored, out) << (c.given ? c.given : "(null)");
    }
}

TEST_F(PathTest, RootsDropOneTrailingSeparator) {
    char out[keel::KEEL_MAX_PATH];
    keel::SetRootPath("C:\\game\\");
    keel::GetRootPath(out);
    EXPECT_STREQ("C:\\game", out);
    // Either kind of separator is dropped from the end. A null override clears the setting, while
    // a null root selects the working folder.
    keel::SetOverridePath("D:\\patch/");
    keel::GetOverridePath(out);
    EXPECT_STREQ("D:\\patch", out);
    keel::SetOverridePath(nullptr);
    keel::GetOverridePath(out);
    EXPECT_STREQ("", out);
    keel::SetRootPath(nullptr);  // the working folder
    keel::GetRootPath(out);
    EXPECT_GT(std::strlen(out), 0u);
    // A root that is nothing but a separator keeps it. Dropping it would leave an empty string,
    // which no longer names the file system's root.
    keel::SetRootPath("/");  // the file system's root, not the working folder
    keel::GetRootPath(out);
    EXPECT_STREQ("/", out);
    keel::SetRootPath("\\");
    keel::GetRootPath(out);
    EXPECT_STREQ("\\", out);
}

// Below the file system's root a path gets one separator, never two (on
// Windows two would make a network path of it).
TEST_F(PathTest, MakeFullPathBelowTheFileSystemsRoot) {
    struct Case { const char* root; const char* sub; const char* path; const char* expected; } cases[] = {
        {"/", "", "home/a.txt", "/home/a.txt"},
        {"/", "", "\\home\\a.txt", "/home\\a.txt"},
        {"/", "data", "a.txt", "/data\\a.txt"},
        {"\\", "", "a.txt", "\\a.txt"},
        {"\\", "", "/a.txt", "\\a.txt"},
    };
    for (auto c : cases) {
        keel::SetSubPath(c.sub);
        EXPECT_EQ(c.expected, FullPath(c.root, c.path)) << c.root << " " << c.path;
    }
}

TEST_F(PathTest, JoinPath) {
    struct Case { const char* folder; const char* name; const char* expected; } cases[] = {
        {"a", "b", "a\\b"}, {"a\\", "b", "a\\b"}, {"a", "\\b", "a\\b"}, {"", "b", "b"},
        {"a/", "b", "a/\\b"},  // only a backslash counts as the folder's end
        {nullptr, "b", ""}, {"a", nullptr, ""},
    };
    for (auto c : cases) {
        // The buffer starts with text in it, so the null rows prove that JoinPath writes an empty
        // string and does not just return early.
        char out[keel::KEEL_MAX_PATH] = "junk";
        keel::JoinPath(c.folder, c.name, out);
        EXPECT_STREQ(c.expected, out);
    }
}

// The dot that counts must lie in the last path part: "dir.x\\a" gains an extension and its folder
// name keeps its dot.
TEST_F(PathTest, SetExtension) {
    struct Case { const char* path; const char* ext; const char* expected; } cases[] = {
        {"a.txt", "dat", "a.dat"}, {"a", "dat", "a.dat"}, {"dir.x\\a", "dat", "dir.x\\a.dat"},
        {"a.b.c", "d", "a.b.d"}, {"a.", "d", "a.d"},
    };
    for (auto c : cases) {
        char path[keel::KEEL_MAX_PATH];
        std::strcpy(path, c.path);
        keel::SetExtension(path, c.ext);
        EXPECT_STREQ(c.expected, path);
    }
    // SetExtension edits its argument in place, so a refusal keeps the old path, where
    // MakeFullPath would leave an empty string.
    char full[keel::KEEL_MAX_PATH];
    std::memset(full, 'a', 257);
    full[257] = '\0';
    keel::SetExtension(full, "dat");  // would need 261 bytes: left unchanged
    EXPECT_EQ(257u, std::strlen(full));
}

// The last separator of either kind splits the path and belongs to neither half. "maps\\"
// therefore has an empty name, and "\\a.dat" an empty folder.
TEST_F(PathTest, FileNameAndFolder) {
    struct Case { const char* path; const char* name; const char* folder; } cases[] = {
        {"maps\\town\\a.dat", "a.dat", "maps\\town"}, {"maps/a.dat", "a.dat", "maps"},
        {"a.dat", "a.dat", ""}, {"\\a.dat", "a.dat", ""}, {"maps\\", "", "maps"},
    };
    for (auto c : cases) {
        char name[keel::KEEL_MAX_PATH], folder[keel::KEEL_MAX_PATH];
        keel::GetFileName(name, c.path);
        keel::GetFolder(folder, c.path);
        EXPECT_STREQ(c.name, name) << c.path;
        EXPECT_STREQ(c.folder, folder) << c.path;
    }
}

// A name that does not fit 260 bytes is refused, never cut.
TEST_F(PathTest, FileNameThatDoesNotFitIsRefused) {
    char name[keel::KEEL_MAX_PATH];
    // 259 characters and the terminator fill the buffer exactly. The folder in front does not
    // count, since only the name is copied.
    std::string longest(259, 'n');
    keel::GetFileName(name, ("maps\\" + longest).c_str());
    EXPECT_EQ(longest, name);
    keel::GetFileName(name, ("maps\\" + std::string(300, 'n')).c_str());
    EXPECT_STREQ("", name);
    keel::GetFileName(name, std::string(260, 'n').c_str());
    EXPECT_STREQ("", name);
}

TEST_F(PathTest, MakeRelativeToRoot) {
    keel::SetRootPath("C:\\Game");
    char out[keel::KEEL_MAX_PATH];
    // The root matches without regard to case, and the separator after it is skipped: "C:\\Game"
    // has 7 characters, so the result starts at index 8.
    EXPECT_EQ(1, keel::MakeRelativeToRoot(out, "c:\\game\\maps\\a.dat"));
    EXPECT_STREQ("maps\\a.dat", out);
    EXPECT_EQ(0, keel::MakeRelativeToRoot(out, "C:\\Game"));  // not longer than the root
    EXPECT_EQ(0, keel::MakeRelativeToRoot(out, "D:\\Game\\a"));
    EXPECT_EQ(0, keel::MakeRelativeToRoot(out, nullptr));
}

}  // namespace
