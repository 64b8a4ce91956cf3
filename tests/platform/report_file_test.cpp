// Report files: refused arguments, naming and rotation, marks at closing,
// record limits, the summary, and folders that cannot be made.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/identity.h"
#include "keel/platform/report_file.h"
#include "platform/identity_internal.h"
#include "platform/report_file_internal.h"
#include "temp_folder.h"
#include "log_capture.h"
#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

// The time every report sees during a test. It moves only when a test changes it, so file names
// and record prefixes can be compared exactly.
time_t g_now = 0;
time_t FakeClock() { return g_now; }

// Builds the time from local calendar fields, so the expected names hold in any time zone. struct
// tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2; tm_isdst = -1 lets
// mktime work out whether daylight saving applies.
time_t LocalAt(int year, int month, int day, int hour, int minute, int second) {
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Lets a test open a file without writing a record into it.
class OpenableReport : public keel::ReportFile {
public:
    using keel::ReportFile::OpenNewFile;
};

class ReportFileTest : public ::testing::Test {
protected:
    // The root is set after the file system reset, so that relative folders such as "reports" land
    // in this test's temporary folder. The clock returns to noon each time because g_now outlives
    // the fixture.
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::SetRootPath(temp.str().c_str());
        g_now = LocalAt(2024, 3, 15, 12, 0, 0);
        keel::ReportFileSetClockForTest(FakeClock);
    }
    void TearDown() override {
        keel::ReportFileSetClockForTest(nullptr);
        keel::ResetFileSystemForTest();
        keel::ResetIdentityForTest();
    }

    // Names of the files in a folder below the temp folder.
    std::set<std::string> FilesIn(const std::string& relative) const {
        std::set<std::string> names;
        std::error_code ec;
        // The error code makes a folder that cannot be opened give an empty set instead of an
        // exception, so a missing folder and an empty one look alike to callers. The set also
        // makes the order of the directory listing irrelevant.
        for (const auto& e : fs::directory_iterator(temp.path() / relative, ec)) names.insert(e.path().filename().string());
        return names;
    }

    keel_test::TempFolder temp;
};

TEST_F(ReportFileTest, InitRefusesBadArguments) {
    // Lengths on both sides of the limits, 60 bytes for the folder and 63 for the name. The table
    // below keeps only pointers into these strings, so they must outlive it.
    const std::string folder60(60, 'f');
    const std::string folder61(61, 'f');
    const std::string name63(63, 'n');
    const std::string name64(64, 'n');
    struct Case {
        const char* what;
        const char* folder;
        const char* name;
        uint32_t maxSize;
        int result;
    } cases[] = {
        {"plain", "reports", "server", 1000, 1},
        {"empty folder", "", "server", 1000, 1},
        {"maxSize 0", "reports", "server", 0, 0},
        {"60-byte folder", folder60.c_str(), "server", 1000, 1},
        {"61-byte folder", folder61.c_str(), "server", 1000, 0},
        {"percent in name", "reports", "a%sb", 1000, 0},
        {"63-byte name", "reports", name63.c_str(), 1000, 1},
        {"64-byte name", "reports", name64.c_str(), 1000, 0},
        {"null folder", nullptr, "server", 1000, 0},
        {"null name", "reports", nullptr, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keel::ReportFile report;
        EXPECT_EQ(c.result, report.Init(c.folder, c.name, c.maxSize));
    }
    keel::ReportFile report;
    ASSERT_EQ(1, report.Init("reports", "server", 1000));
    // Init stores the folder with a trailing backslash added.
    EXPECT_STREQ("reports\\", report.folder);
    EXPECT_TRUE(fs::is_directory(temp.path() / "reports"));
}

TEST_F(ReportFileTest, RecordsGoIntoTheDayFolderWithPrefixAndLineEnd) {
    {
        keel::ReportFile report;
        ASSERT_EQ(1, report.Init("reports", "server", 100000));
        report.Write(keel::REPORT_LEVEL_NOTE, "hello", -1);
        // Level 7 is none of the named levels: the record is labelled INFO and adds nothing to the
        // levels seen. The length 3 cuts the text to "abc".
        report.Write(7, "abcdef", 3);
        report.Printf(keel::REPORT_LEVEL_NOTE, "%d players", 12);
        report.Write(keel::REPORT_LEVEL_NOTE, nullptr, 40);  // an empty record; nothing is read
        EXPECT_EQ(1, report.Close());
        // With no file open any more, a second Close has nothing to finish and returns 0.
        EXPECT_EQ(0, report.Close());
        EXPECT_EQ(2u, report.GetLevelsSeen());
    }
    EXPECT_EQ(std::set<std::string>{"server_12-00-00.log"}, FilesIn("reports/2024-03-15"));
    EXPECT_EQ("[2024-03-15 12:00:00] NOTE hello\r\n"
              "[2024-03-15 12:00:00] INFO abc\r\n"
              "[2024-03-15 12:00:00] NOTE 12 players\r\n"
              "[2024-03-15 12:00:00] NOTE \r\n",
              temp.Read("reports/2024-03-15/server_12-00-00.log"));
}

// Levels are single bits that are combined: 8, 2 and 4 give 14. Errors add E and warnings add W to
// the name, in that order; notes add no mark, and level 1 is not counted at all, so 4 and 1 give
// just 4.
TEST_F(ReportFileTest, ClosingMarksTheFileByWhatWentIntoIt) {
    struct Case {
        std::vector<int> levels;
        const char* fileName;
        uint32_t levelsSeen;
    } cases[] = {
        {{2, 2}, "r_12-00-00.log", 2},
        {{8, 2, 4}, "r_12-00-00_EW.log", 14},
        {{8}, "r_12-00-00_E.log", 8},
        {{4, 1}, "r_12-00-00_W.log", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        std::error_code ec;
        // The clock stands still, so files left by the previous case would take the name this case
        // expects and show up in its listing.
        fs::remove_all(temp.path() / "m", ec);
        keel::ReportFile report;
        ASSERT_EQ(1, report.Init("m", "r", 100000));
        for (int level : c.levels) report.Write(level, "x", -1);
        EXPECT_EQ(1, report.Close());
        EXPECT_EQ(std::set<std::string>{c.fileName}, FilesIn("m/2024-03-15"));
        EXPECT_EQ(c.levelsSeen, report.GetLevelsSeen());
    }
}

// Init while a file is open finishes that file under its own name; a
// refused Init leaves it open.
TEST_F(ReportFileTest, InitAgainClosesTheOpenFileFirst) {
    keel::ReportFile report;
    ASSERT_EQ(1, report.Init("old", "first", 100000));
    report.Write(keel::REPORT_LEVEL_ERROR, "one", -1);
    EXPECT_EQ(0, report.Init("new", "bad%name", 100000));
    EXPECT_NE(report.file, nullptr);
    // Still goes into the first file, because the refused Init above changed nothing.
    report.Write(keel::REPORT_LEVEL_NOTE, "two", -1);
    ASSERT_EQ(1, report.Init("new", "second", 100000));
    // The accepted Init closed the first file but opens none itself; the next Write does that.
    EXPECT_EQ(report.file, nullptr);
    EXPECT_EQ(std::set<std::string>{"first_12-00-00_E.log"}, FilesIn("old/2024-03-15"));
    report.Write(keel::REPORT_LEVEL_NOTE, "three", -1);
    EXPECT_EQ(1, report.Close());
    EXPECT_EQ("[2024-03-15 12:00:00] ERROR one\r\n[2024-03-15 12:00:00] NOTE two\r\n",
              temp.Read("old/2024-03-15/first_12-00-00_E.log"));
    // Still the same second: the count of its files goes on.
    EXPECT_EQ(std::set<std::string>{"second_12-00-00_1.log"}, FilesIn("new/2024-03-15"));
    EXPECT_EQ("[2024-03-15 12:00:00] NOTE three\r\n", temp.Read("new/2024-03-15/second_12-00-00_1.log"));
}

TEST_F(ReportFileTest, AnEmptyFileIsDeletedAtClosing) {
    OpenableReport report;
    ASSERT_EQ(1, report.Init("e", "r", 1000));
    // The file is on disk from here on, before any record, so the empty listing after Close shows
    // that closing removed it.
    ASSERT_TRUE(report.OpenNewFile());
    EXPECT_EQ(std::set<std::string>{"r_12-00-00.log"}, FilesIn("e/2024-03-15"));
    EXPECT_EQ(1, report.Close());
    EXPECT_TRUE(FilesIn("e/2024-03-15").empty());
}

TEST_F(ReportFileTest, RotatesPastTheSizeLimitAndCountsFilesOfTheSameSecond) {
    keel::ReportFile report;
    ASSERT_EQ(1, report.Init("s", "r", 10));
    // This record takes 35 bytes: 22 for the time and its space, 6 for the level, 5 for the text
    // and 2 for the line end. One record is thus written whole even if it passes the limit, and
    // the next Write starts a new file.
    report.Write(keel::REPORT_LEVEL_ERROR, "first", -1);  // file grows past 10 bytes
    report.Write(keel::REPORT_LEVEL_NOTE, "second", -1);  // same second: index 1
    report.Write(keel::REPORT_LEVEL_WARNING, "third", -1);
    g_now += 1;
    report.Write(keel::REPORT_LEVEL_NOTE, "fourth", -1);  // a new second: no index
    report.Close();
    // Each file is marked only by its own records, so the notes between the error and the warning
    // stay unmarked.
    EXPECT_EQ((std::set<std::string>{"r_12-00-00_E.log", "r_12-00-00_1.log", "r_12-00-00_2_W.log",
                                     "r_12-00-01.log"}),
              FilesIn("s/2024-03-15"));
    EXPECT_EQ(14u, report.GetLevelsSeen());  // across all files since Init
    EXPECT_NE(std::string::npos, temp.Read("s/2024-03-15/r_12-00-00_1.log").find("second"));
}

TEST_F(ReportFileTest, ANewDayStartsANewFileInItsOwnFolder) {
    keel::ReportFile report;
    // The size limit is far out of reach, so only the change of date can start the second file.
    ASSERT_EQ(1, report.Init("d", "r", 100000));
    report.Write(keel::REPORT_LEVEL_NOTE, "before midnight", -1);
    g_now = LocalAt(2024, 3, 16, 0, 0, 5);
    report.Write(keel::REPORT_LEVEL_NOTE, "after midnight", -1);
    report.Close();
    EXPECT_EQ(std::set<std::string>{"r_12-00-00.log"}, FilesIn("d/2024-03-15"));
    EXPECT_EQ(std::set<std::string>{"r_00-00-05.log"}, FilesIn("d/2024-03-16"));
}

TEST_F(ReportFileTest, LongTextsBecomeOneCutRecord) {
    keel::ReportFile report;
    ASSERT_EQ(1, report.Init("l", "r", 100000));
    std::string text(5000, 'a');
    report.Write(keel::REPORT_LEVEL_NOTE, text.c_str(), -1);
    report.Printf(keel::REPORT_LEVEL_NOTE, "%s", text.c_str());
    report.Close();
    std::string content = temp.Read("l/2024-03-15/r_12-00-00.log");
    size_t firstEnd = content.find("\r\n");
    ASSERT_NE(std::string::npos, firstEnd);
    // The prefix takes 27 of the 2044 bytes, which leaves 2017 for the text.
    EXPECT_EQ(2046u, firstEnd + 2);  // 2044 bytes of prefix and text, then CR LF
    std::string second = content.substr(firstEnd + 2);
    // Prefix and formatted text would come to 27 + 2023 = 2050 bytes, so six more are dropped
    // before the line end. The size check also shows that nothing follows this record.
    EXPECT_EQ(2046u, second.size());  // the 2023 formatted bytes are cut to the record limit too
    EXPECT_EQ("\r\n", second.substr(second.size() - 2));
}

// Working files are created, never reopened: a name left by an earlier run,
// held by another object, or taken by a marked file of that name moves on
// to the next index, and what is there stays as it was.
TEST_F(ReportFileTest, ATakenNameMovesToTheNextIndex) {
    temp.Write("c/2024-03-15/r_12-00-00.log", "earlier run\r\n");
    // The plain name with index 1 is free, but its marked form is taken, so index 1 must be
    // skipped as a whole.
    temp.Write("c/2024-03-15/r_12-00-00_1_E.log", "earlier errors\r\n");
    keel::ReportFile report;
    ASSERT_EQ(1, report.Init("c", "r", 100000));
    report.Write(keel::REPORT_LEVEL_NOTE, "now", -1);
    keel::ReportFile other;
    ASSERT_EQ(1, other.Init("c", "r", 100000));
    // The first report still has index 2 open under its working name, so this one moves on to 3
    // and gets its E only at closing.
    other.Write(keel::REPORT_LEVEL_ERROR, "other", -1);
    EXPECT_EQ(1, report.Close());
    EXPECT_EQ(1, other.Close());
    EXPECT_EQ("earlier run\r\n", temp.Read("c/2024-03-15/r_12-00-00.log"));
    EXPECT_EQ("earlier errors\r\n", temp.Read("c/2024-03-15/r_12-00-00_1_E.log"));
    EXPECT_EQ("[2024-03-15 12:00:00] NOTE now\r\n", temp.Read("c/2024-03-15/r_12-00-00_2.log"));
    EXPECT_EQ("[2024-03-15 12:00:00] ERROR other\r\n", temp.Read("c/2024-03-15/r_12-00-00_3_E.log"));
}

TEST_F(ReportFileTest, AFolderThatCannotBeMadeDropsRecords) {
    // A plain file stands where the parent folder would have to be, so nothing can be created
    // below it.
    temp.Write("blocked", "a file where the folder should be");
    keel::ReportFile report;
    // Init succeeds all the same; the trouble shows only when Write finds no file to open.
    EXPECT_EQ(1, report.Init("blocked\\reports", "r", 100000));
    report.Write(keel::REPORT_LEVEL_ERROR, "lost", -1);
    EXPECT_EQ(nullptr, report.file);
    EXPECT_EQ(0, report.Close());
    // A dropped record does not count as seen, even at error level.
    EXPECT_EQ(0u, report.GetLevelsSeen());
    EXPECT_EQ("a file where the folder should be", temp.Read("blocked"));
}

// Collects the text of each message box. It is global because CaptureBox receives nothing but the
// text.
std::vector<std::string> g_boxes;
void CaptureBox(const char* text) { g_boxes.push_back(text); }

TEST_F(ReportFileTest, SummaryNamesTheKindsWritten) {
    keel::SetMessageSinkForTest(CaptureBox);
    // The list outlives a test, so a repeated run would otherwise start with old boxes.
    g_boxes.clear();
    keel::ReportFile report;
    ASSERT_EQ(1, report.Init("y", "loader", 100000));
    report.ShowSummary();
    EXPECT_TRUE(g_boxes.empty());  // nothing written yet
    report.Write(keel::REPORT_LEVEL_NOTE, "n", -1);
    report.Write(keel::REPORT_LEVEL_ERROR, "e", -1);
    report.ShowSummary();
    ASSERT_EQ(1u, g_boxes.size());
    const std::string& box = g_boxes[0];
    size_t errors = box.find("loader: errors");
    size_t notes = box.find("loader: notes");
    EXPECT_NE(std::string::npos, errors);
    EXPECT_NE(std::string::npos, notes);
    // Errors are named before notes although the note was written first, so the order follows the
    // kind and not the time of writing.
    EXPECT_LT(errors, notes);
    EXPECT_EQ(std::string::npos, box.find("warnings"));
}

// A record that cannot reach the disk makes Close fail and is said once in
// the log with the file's name; the file keeps its working name.
TEST_F(ReportFileTest, AFailedWriteIsSaidAndCloseFails) {
    keel::ReportFile report;
    ASSERT_EQ(1, report.Init("f", "r", 100000));
    report.Write(keel::REPORT_LEVEL_ERROR, "lost on a full disk", -1);
    // Set after Write has returned, so that the failure falls within Close.
    keel::os::FailNthFileOperation(1, 0);
    // Close returns 0 or 1, so -1 would show that it never ran.
    int closed = -1;
    std::string log = keel_test::LogOf([&] { closed = report.Close(); });
    // Switched off before the checks, so that later file operations and the cleanup work normally.
    keel::os::FailNthFileOperation(0, 0);
    EXPECT_EQ(0, closed);
    EXPECT_NE(log.find("r_12-00-00.log: "), std::string::npos) << log;
    // The first and the last match coincide, so the message does not appear twice.
    EXPECT_EQ(log.find("cannot write"), log.rfind("cannot write")) << log;  // once
    // A successful Close would have renamed this file to r_12-00-00_E.log, since it was given an
    // error record.
    EXPECT_EQ(FilesIn("f/2024-03-15"), std::set<std::string>{"r_12-00-00.log"});
}

}  // namespace
