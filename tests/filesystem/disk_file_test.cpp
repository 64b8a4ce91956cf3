/*
 * Drives DiskFile directly against real files in a temporary folder, checking both the values its
 * methods return and the bytes that end up on disk. The fixture makes that folder the root of the
 * file system, so the tests open files by relative names, and it resets that shared state around
 * each test. Tests that inspect written bytes close the file before reading it back through the
 * folder.
 */
#include "filesystem/disk_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filesystem/vfs_internal.h"
#include "temp_folder.h"

namespace {

class DiskFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::SetRootPath(folder.str().c_str());
    }
    void TearDown() override { keel::ResetFileSystemForTest(); }
    keel_test::TempFolder folder;
};

TEST_F(DiskFileTest, ClosedFileGivesNeutralValues) {
    keel::DiskFile f;
    char buffer[4];
    EXPECT_EQ(0u, f.Read(buffer, 4));
    EXPECT_EQ(0u, f.Write(buffer, 4));
    EXPECT_EQ(nullptr, f.GetBuffer());
    EXPECT_EQ(-1, f.Seek(0, 0));
    EXPECT_EQ(-1, f.Tell());
    EXPECT_EQ(0u, f.GetSize());
    EXPECT_EQ(0, f.IsInPackage());
    EXPECT_EQ(0, f.IsBlockStored());
    EXPECT_FALSE(f.Open("missing.txt", 0));
}

TEST_F(DiskFileTest, BufferIsCachedAndSizeAnswersFromIt) {
    folder.Write("a.txt", "hello world");
    keel::DiskFile f;
    ASSERT_TRUE(f.Open("a.txt", 0));
    const void* data = f.GetBuffer();
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0, std::memcmp(data, "hello world", 11));
    EXPECT_EQ(data, f.GetBuffer());  // loaded once
    // The new text has 18 bytes, so a size of 11 can only come from the buffer already loaded.
    folder.Write("a.txt", "longer content now");  // the stream is not asked again
    EXPECT_EQ(11u, f.GetSize());
}

TEST_F(DiskFileTest, NoBufferForEmptyOrWritingFiles) {
    folder.Write("empty.txt", "");
    folder.Write("w.txt", "data");
    keel::DiskFile f;
    ASSERT_TRUE(f.Open("empty.txt", 0));
    EXPECT_EQ(nullptr, f.GetBuffer());
    // Reopens the same object without a Close. The file holds four bytes, so the null buffer comes
    // from the writing mode, not from an empty file.
    ASSERT_TRUE(f.Open("w.txt", 1));
    EXPECT_EQ(nullptr, f.GetBuffer());
}

TEST_F(DiskFileTest, OpenForWritingKeepsExistingContent) {
    folder.Write("w.txt", "abcdef");
    keel::DiskFile f;
    ASSERT_TRUE(f.Open("w.txt", 1));
    // Writing starts at offset 0 without truncating: two bytes replace "ab" and "cdef" stays.
    EXPECT_EQ(2u, f.Write("XY", 2));
    f.Close();
    EXPECT_EQ("XYcdef", folder.Read("w.txt"));

    ASSERT_TRUE(f.Open("new.txt", 1));  // a missing file is created
    f.Write("n", 1);
    f.Close();
    EXPECT_EQ("n", folder.Read("new.txt"));
}

TEST_F(DiskFileTest, CreateTruncatesAndCanReadBack) {
    folder.Write("c.txt", "old content");
    keel::DiskFile f;
    ASSERT_TRUE(f.Create("c.txt"));
    f.Write("new", 3);
    // The write left the position at 3, the end of the file; without going back, the read would
    // find nothing.
    EXPECT_EQ(0, f.Seek(0, 0));
    char back[4] = {};
    EXPECT_EQ(3u, f.Read(back, 3));
    EXPECT_STREQ("new", back);
    f.Close();
    EXPECT_EQ("new", folder.Read("c.txt"));
}

TEST_F(DiskFileTest, SeekFollowsTheRuntime) {
    folder.Write("s.txt", "0123456789");
    keel::DiskFile f;
    ASSERT_TRUE(f.Open("s.txt", 0));
    EXPECT_EQ(4, f.Seek(4, 0));
    EXPECT_EQ(6, f.Seek(2, 1));
    // Origins 0, 1 and 2 count from the start, the current position and the end: 4, then 4 + 2 =
    // 6, then 10 - 3 = 7.
    EXPECT_EQ(7, f.Seek(-3, 2));
    EXPECT_EQ(25, f.Seek(15, 2));  // past the end is allowed
    EXPECT_EQ(25, f.Tell());
    EXPECT_EQ(10u, f.GetSize());
    EXPECT_EQ(25, f.Tell());  // GetSize puts the position back
    char c;
    EXPECT_EQ(0u, f.Read(&c, 1));
}

TEST_F(DiskFileTest, SeekRefusesAnUnknownOrigin) {
    folder.Write("s.txt", "0123456789");
    keel::DiskFile f;
    ASSERT_TRUE(f.Open("s.txt", 0));
    EXPECT_EQ(6, f.Seek(6, 0));
    for (int32_t origin : {3, -1, 100}) {
        // A refused seek returns the unchanged position, not -1. Taken as a known origin, offset 2
        // would give 2, 8 or 12.
        EXPECT_EQ(6, f.Seek(2, origin)) << origin;
        EXPECT_EQ(6, f.Tell()) << origin;
    }
    char c = 0;
    EXPECT_EQ(1u, f.Read(&c, 1));
    EXPECT_EQ('6', c);
}

TEST_F(DiskFileTest, TakeFromMovesTheOpenState) {
    folder.Write("m.txt", "moved");
    keel::DiskFile local, target;
    ASSERT_TRUE(local.Open("m.txt", 0));
    target.TakeFrom(local);
    // The source now answers like a file that was never opened, while the target reads on from the
    // start.
    EXPECT_EQ(-1, local.Tell());
    char back[6] = {};
    EXPECT_EQ(5u, target.Read(back, 5));
    EXPECT_STREQ("moved", back);
}

}  // namespace
