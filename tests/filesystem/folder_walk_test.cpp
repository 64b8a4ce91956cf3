/*
 * Walks small folder trees and checks the order, form and completeness of the paths handed to a
 * callback. Take collects the paths in a Visit passed through the user pointer and can end the
 * walk early by returning 0. WalkFolder is true only for a walk that ran to its end, so a stopped
 * walk and a missing folder both give false.
 */
#include "keel/filesystem/folder_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"
#include "temp_folder.h"

namespace {

class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::SetRootPath(folder.str().c_str());
    }
    void TearDown() override { keel::ResetFileSystemForTest(); }

    struct Visit {
        std::vector<std::string> paths;
        size_t stopAfter = 0;  // 0: never stop
    };
    // Returns 1 to go on. The path is stored before the test, so stopAfter = 1 still collects one
    // path and then returns 0.
    static int Take(const char* relativePath, void* user) {
        Visit* visit = static_cast<Visit*>(user);
        visit->paths.push_back(relativePath);
        return visit->stopAfter == 0 || visit->paths.size() < visit->stopAfter ? 1 : 0;
    }

    keel_test::TempFolder folder;
};

// Written in an order of their own; visited in byte order of the whole path
// with '\' between the parts, hidden items left out.
TEST_F(FolderWalkTest, FilesComeInByteOrderOfTheirPaths) {
    const char* written[] = {"tree/z.bin", "tree/a/x.txt", "tree/a.txt", "tree/B.txt", "tree/a-b/c.txt",
                             "tree/.hidden", "tree/.git/config", "tree/b/c/d/e.txt", "tree/a0", "tree/a/.keep"};
    for (const char* path : written) folder.Write(path, "x");
    Visit visit;
    ASSERT_TRUE(keel::WalkFolder("tree", &Take, &visit));
    // The bytes after "a" decide: '-' (0x2D), '.' (0x2E), '0' (0x30), '\\' (0x5C). So a.txt and a0
    // come before the content of folder a, and an upper-case B comes before them all.
    const std::vector<std::string> expected = {"B.txt", "a-b\\c.txt", "a.txt", "a0", "a\\x.txt",
                                               "b\\c\\d\\e.txt", "z.bin"};
    EXPECT_EQ(visit.paths, expected);

    // "." is the root itself; a path with a trailing separator is the same folder.
    Visit whole;
    ASSERT_TRUE(keel::WalkFolder(".", &Take, &whole));
    ASSERT_EQ(whole.paths.size(), expected.size());
    EXPECT_EQ(whole.paths.front(), "tree\\B.txt");
    Visit slash;
    ASSERT_TRUE(keel::WalkFolder("tree\\", &Take, &slash));
    EXPECT_EQ(slash.paths, expected);
}

TEST_F(FolderWalkTest, StopsWhenAskedAndFailsOnAMissingFolder) {
    folder.Write("tree/a.txt", "a");
    folder.Write("tree/b.txt", "b");
    Visit visit;
    visit.stopAfter = 1;
    EXPECT_FALSE(keel::WalkFolder("tree", &Take, &visit));
    // b.txt must not appear: the walk ends at the callback's 0 and does not just report it.
    EXPECT_EQ(visit.paths, std::vector<std::string>{"a.txt"});
    Visit none;
    EXPECT_FALSE(keel::WalkFolder("missing", &Take, &none));
    EXPECT_TRUE(none.paths.empty());
}

}  // namespace
