/*
 * Exercises the table of open files and the counter of held bytes: records are added, looked up,
 * counted, removed and reported under plain number keys, with no real file behind them. The table
 * is shared by the whole process, so the fixture empties it before and after each test. Calls
 * expected to complain run inside LogOf, whose text is then searched for the message.
 */
#include "keel/archive/open_file_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/open_file_registry_internal.h"
#include "archive_test_util.h"

namespace {

using keel_test::HasAssert;
using keel_test::LogOf;

class OpenFileRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { keel::ResetOpenFilesForTest(); }
    void TearDown() override { keel::ResetOpenFilesForTest(); }
};

TEST_F(OpenFileRegistryTest, RegisteringTwiceKeepsTheFirstRecord) {
    EXPECT_TRUE(keel::RegisterOpenFile(0x1000, "first", 10));
    std::string log = LogOf([] { EXPECT_FALSE(keel::RegisterOpenFile(0x1000, "second", 20)); });
    EXPECT_TRUE(HasAssert(log));
    keel::OpenFileRecord record;
    ASSERT_TRUE(keel::FindOpenFile(0x1000, &record));
    EXPECT_STREQ(record.path, "first");
    EXPECT_EQ(record.size, 10u);
    EXPECT_EQ(keel::OpenFileCount(), 1u);
}

TEST_F(OpenFileRegistryTest, BadKeysAndPathsAreReported) {
    std::string log = LogOf([] {
        EXPECT_FALSE(keel::RegisterOpenFile(0, "zero", 1));
        EXPECT_FALSE(keel::RegisterOpenFile(0x10, nullptr, 1));
        EXPECT_FALSE(keel::UnregisterOpenFile(0));
        EXPECT_FALSE(keel::UnregisterOpenFile(0x20));
    });
    EXPECT_NE(log.find("key != 0"), std::string::npos);
    EXPECT_NE(log.find("erase"), std::string::npos);
    EXPECT_EQ(keel::OpenFileCount(), 0u);
}

TEST_F(OpenFileRegistryTest, LongPathsAreKeptCut) {
    std::string path(300, 'p');
    EXPECT_TRUE(keel::RegisterOpenFile(0x30, path.c_str(), 1));
    keel::OpenFileRecord record;
    ASSERT_TRUE(keel::FindOpenFile(0x30, &record));
    // Of the 300 letters the record keeps the first 259; the call still succeeds.
    EXPECT_EQ(std::string(record.path), path.substr(0, 259));
    EXPECT_TRUE(keel::UnregisterOpenFile(0x30));
    // Passes no record, since only the answer matters here.
    EXPECT_FALSE(keel::FindOpenFile(0x30, nullptr));
}

TEST_F(OpenFileRegistryTest, ReportListsFilesInKeyOrderAndSums) {
    std::string log = LogOf([] { EXPECT_TRUE(keel::ReportOpenFiles()); });
    EXPECT_EQ(log.find("ERROR"), std::string::npos);
    EXPECT_NE(log.find("open files: 0, 0 bytes"), std::string::npos) << log;

    // Registered with the higher key first, so the order in the report can only come from sorting
    // by key. The sums are 5 + 7 = 12 bytes open and 40 - 6 = 34 held.
    keel::RegisterOpenFile(0x200, "later.txt", 5);
    keel::RegisterOpenFile(0x100, "earlier.txt", 7);
    keel::AddHeldBytes(40);
    keel::SubHeldBytes(6);
    log = LogOf([] { keel::ReportOpenFiles(); });
    size_t earlier = log.find("earlier.txt, 7 bytes");
    size_t later = log.find("later.txt, 5 bytes");
    ASSERT_NE(earlier, std::string::npos) << log;
    ASSERT_NE(later, std::string::npos);
    EXPECT_LT(earlier, later);
    EXPECT_NE(log.find("open files: 2, 12 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("held bytes 34"), std::string::npos) << log;
}

}  // namespace
