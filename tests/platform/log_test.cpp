/*
 * Runs the logger against a temporary folder and a clock moved by hand, then reads the files back
 * to check names, line format, file changes and refusals. The logger's state is global, so the
 * fixture resets it around each test and sets the time to 10:00:00 on 14 March 2026. A test
 * typically fills its parameters with Params, calls LogInit, writes lines and inspects the result
 * of Files. Time stands still unless a test changes g_now or g_step. File names carry the time to
 * the second, so the clock decides whether a newly opened file gets a name of its own.
 */
#include "keel/platform/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/log_internal.h"
#include "platform/os/os.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A clock the tests move by hand: each reading returns the current value and
// then advances it by g_step seconds.
time_t g_now = 0;
// With a step of 1, how far time moves depends on how often the logger reads the clock, so tests
// using it check counts and not exact times.
time_t g_step = 0;
time_t TestClock() {
    time_t t = g_now;
    g_now += g_step;
    return t;
}

// A local time as a calendar time, for setting the test clock.
time_t LocalCalendar(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets mktime decide about daylight saving time, so the logger's local time shows the same
    // hour in the test's zone.
    t.tm_isdst = -1;
    return mktime(&t);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        keel::LogResetForTest();
        g_now = LocalCalendar(2026, 3, 14, 10, 0, 0);
        g_step = 0;
        keel::LogSetClockForTest(TestClock);
    }
    void TearDown() override { keel::LogResetForTest(); }

    keel::LogParams Params(uint32_t outputs = keel::LOG_TO_FILE, int32_t maxLines = 0) const {
        // Clears all fields, so a test that changes one of them knows the rest.
        keel::LogParams p = {};
        std::snprintf(p.directory, sizeof p.directory, "%s", folder.str().c_str());
        std::snprintf(p.name, sizeof p.name, "game");
        p.outputs = outputs;
        p.maxLinesPerFile = maxLines;
        return p;
    }

    // Every log file below the folder, sorted by path, with its content.
    std::vector<std::pair<std::string, std::string>> Files() const {
        std::vector<std::pair<std::string, std::string>> files;
        // A missing folder counts as no files; the iterator would throw on it.
        if (!fs::exists(folder.path())) return files;
        for (auto& e : fs::recursive_directory_iterator(folder.path()))
            if (e.is_regular_file())
                files.emplace_back(fs::relative(e.path(), folder.path()).generic_string(),
                                   keel_test::TempFolder::ReadFile(e.path()));
        // Directory order is unspecified. Dates and times in the names have leading zeros, so
        // sorting by path also sorts by time.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Counts line feeds, so text after the last one is not counted as a line.
    static int Lines(const std::string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    keel_test::TempFolder folder;
};

TEST_F(LogTest, WritesIntoNameAndDayFolders) {
    auto p = Params();
    ASSERT_EQ(1, keel::LogInit(&p));
    EXPECT_EQ(1, keel::LogWrite(keel::LOG_LEVEL_ERROR, "hello %d", 42));
    auto files = Files();
    ASSERT_EQ(1u, files.size());
    // The path is the log name, then a folder for the day, then the name joined to the date and
    // time at which the file was opened.
    EXPECT_EQ("game/2026-03-14/game2026-03-14_10-00-00.log", files[0].first);
    const std::string thread = "[" + std::to_string(keel::os::CurrentThreadId()) + "] ";
    // The level is padded to six characters and followed by a space, which puts two spaces after
    // the five letters of ERROR.
    EXPECT_EQ("2026-03-14 10:00:00 ERROR  " + thread + "hello 42\n", files[0].second);
    // A name of six characters takes all of the level's column.
    EXPECT_EQ(1, keel::LogWrite(keel::LOG_LEVEL_ASSERT, "x"));
    EXPECT_EQ("2026-03-14 10:00:00 ERROR  " + thread + "hello 42\n2026-03-14 10:00:00 ASSERT " + thread + "x\n",
              Files()[0].second);
}

TEST_F(LogTest, LevelsAreTakenModuloEight) {
    auto p = Params();
    ASSERT_EQ(1, keel::LogInit(&p));
    // Only bit 0 is set, so only levels that leave 0 when divided by 8 are written.
    keel::LogSetLevelMask(1u << 0);
    struct Case { int level; bool written; } cases[] = {
        {0, true}, {8, true}, {15, false}, {-1, false}, {7, false}, {16, true}};
    for (auto c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "level %d", c.level);
        // A level that is masked out still returns 1: leaving a line out on purpose is not a
        // failure.
        EXPECT_EQ(1, keel::LogWrite(c.level, "%s", text));
        auto files = Files();
        std::string all = files.empty() ? "" : files[0].second;
        EXPECT_EQ(c.written, all.find(std::string(text) + "\n") != std::string::npos) << c.level;
    }
}

TEST_F(LogTest, LineEnds) {
    auto p = Params();
    ASSERT_EQ(1, keel::LogInit(&p));
    keel::LogWrite(keel::LOG_LEVEL_INFO, "ends with lf\n");
    keel::LogWrite(keel::LOG_LEVEL_INFO, "ends with cr\r");
    keel::LogWrite(keel::LOG_LEVEL_INFO, "%s", std::string(2000, 'x').c_str());
    auto text = Files().at(0).second;
    EXPECT_NE(std::string::npos, text.find("ends with lf\n2026"));   // no second line feed
    EXPECT_NE(std::string::npos, text.find("ends with cr\r2026"));   // no line feed added
    // The line ending in a carriage return is the only one with that character, so what follows it
    // is the long line alone.
    size_t start = text.find("\r") + 1;
    std::string longLine = text.substr(start);
    // The limit covers the whole line with its date, level and thread. Of 1023 characters, index
    // 1022 is the line feed and index 1021 the last x that fitted.
    EXPECT_EQ(1023u, longLine.size());
    EXPECT_EQ('\n', longLine.back());
    EXPECT_EQ('x', longLine[1021]);
}

TEST_F(LogTest, StartsANewFileAfterMaxLines) {
    // Gives each new file a different second and so a different name; otherwise they would share
    // one.
    g_step = 1;  // every reading of the clock is a second later
    auto p = Params(keel::LOG_TO_FILE, 3);
    ASSERT_EQ(1, keel::LogInit(&p));
    for (int i = 0; i < 7; ++i) keel::LogWrite(keel::LOG_LEVEL_INFO, "line %d", i);
    auto files = Files();
    // Seven lines with a limit of three make files of 3, 3 and 1 lines.
    ASSERT_EQ(3u, files.size());
    EXPECT_EQ(3, Lines(files[0].second));
    EXPECT_EQ(3, Lines(files[1].second));
    EXPECT_EQ(1, Lines(files[2].second));
    EXPECT_NE(std::string::npos, files[2].second.find("line 6"));
}

TEST_F(LogTest, TwoOpeningsInOneSecondKeepEveryLine) {
    // Five lines with a limit of two mean three openings, all under the same name because the
    // clock stands still. Each opening must therefore append, since truncating would lose the
    // earlier lines.
    auto p = Params(keel::LOG_TO_FILE, 2);
    ASSERT_EQ(1, keel::LogInit(&p));
    for (int i = 0; i < 5; ++i) keel::LogWrite(keel::LOG_LEVEL_INFO, "line %d", i);
    auto files = Files();
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(5, Lines(files[0].second));
}

TEST_F(LogTest, NewDayOpensFileInNewDayFolder) {
    g_now = LocalCalendar(2026, 3, 14, 23, 59, 59);
    auto p = Params();
    ASSERT_EQ(1, keel::LogInit(&p));
    keel::LogWrite(keel::LOG_LEVEL_INFO, "before midnight");
    // Only two seconds pass, but the date changes, and that alone must start a new file in a new
    // folder.
    g_now = LocalCalendar(2026, 3, 15, 0, 0, 1);
    keel::LogWrite(keel::LOG_LEVEL_INFO, "after midnight");
    auto files = Files();
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ("game/2026-03-14/game2026-03-14_23-59-59.log", files[0].first);
    EXPECT_EQ("game/2026-03-15/game2026-03-15_00-00-01.log", files[1].first);
}

TEST_F(LogTest, CloseFileStartsANewFile) {
    auto p = Params();
    ASSERT_EQ(1, keel::LogInit(&p));
    keel::LogWrite(keel::LOG_LEVEL_INFO, "first");
    keel::LogCloseFile();
    // Moves the time on so that the next file has another name. In the same second the second line
    // would be appended to the first file.
    g_now += 5;
    keel::LogWrite(keel::LOG_LEVEL_INFO, "second");
    EXPECT_EQ(2u, Files().size());
}

TEST_F(LogTest, NormalisesDirectoryAndName) {
    auto p = Params();
    // A trailing backslash on the directory and a trailing slash on the name must both go, leaving
    // a single '/' between the two parts.
    std::snprintf(p.directory, sizeof p.directory, "%s\\", folder.str().c_str());
    std::snprintf(p.name, sizeof p.name, "game/");
    ASSERT_EQ(1, keel::LogInit(&p));
    EXPECT_EQ(folder.str() + "/game", keel::LogFolderForTest());
    keel::LogWrite(keel::LOG_LEVEL_INFO, "x");
    EXPECT_TRUE(fs::is_directory(folder.path() / "game" / "2026-03-14"));
}

TEST_F(LogTest, ConsoleOnlyCreatesNothing) {
    auto p = Params(keel::LOG_TO_STDOUT | keel::LOG_TO_STDERR);
    ASSERT_EQ(1, keel::LogInit(&p));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    keel::LogWrite(keel::LOG_LEVEL_INFO, "to both consoles");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, out.find("to both consoles\n"));
    EXPECT_NE(std::string::npos, err.find("to both consoles\n"));
    // Without the file output not even the folders for the name and day may be created.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(LogTest, RefusesBadParameters) {
    auto good = Params();
    ASSERT_EQ(1, keel::LogInit(&good));
    // Each refused call below must leave this earlier, valid setting in force.
    std::string before = keel::LogFolderForTest();

    keel::LogParams noName = good;
    noName.name[0] = '\0';
    keel::LogParams noDirectory = good;
    noDirectory.directory[0] = '\0';
    keel::LogParams longDirectory = good;  // 1023 characters: no room for the '/'
    std::memset(longDirectory.directory, 'd', 1023);
    longDirectory.directory[1023] = '\0';
    keel::LogParams unterminated = good;  // 1024 bytes, the last a '/': no terminator
    std::memset(unterminated.directory, 'd', 1023);
    unterminated.directory[1023] = '/';
    keel::LogParams unterminatedName = good;
    // Fills the whole array, so there is no terminator within its bounds.
    std::memset(unterminatedName.name, 'n', sizeof unterminatedName.name);
    for (auto* p : {&noName, &noDirectory, &longDirectory, &unterminated, &unterminatedName}) {
        EXPECT_EQ(0, keel::LogInit(p));
        EXPECT_EQ(before, keel::LogFolderForTest());
    }
    EXPECT_EQ(0, keel::LogInit(nullptr));

    // Each part fits its own field, but 900 and 200 characters together exceed the limit.
    keel::LogParams longFolder = good;  // directory + name beyond 1023 characters
    std::memset(longFolder.directory, 'd', 900);
    longFolder.directory[900] = '\0';
    std::memset(longFolder.name, 'n', 200);
    longFolder.name[200] = '\0';
    EXPECT_EQ(0, keel::LogInit(&longFolder));
}

TEST_F(LogTest, FolderThatCannotBeCreated) {
    folder.Write("blocker", "a file where the log folder should be");
    auto p = Params();
    std::snprintf(p.directory, sizeof p.directory, "%s/blocker/logs", folder.str().c_str());
    // Setting up succeeds because folders are created only when a line is written. The failure
    // shows in the LogWrite below.
    ASSERT_EQ(1, keel::LogInit(&p));
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, keel::LogWrite(keel::LOG_LEVEL_ERROR, "lost"));
    std::string err = testing::internal::GetCapturedStderr();
    // The complaint on standard error must name the path that failed.
    EXPECT_NE(std::string::npos, err.find("blocker"));
    EXPECT_EQ(1u, Files().size());  // only the blocking file: no log file was made
}

TEST_F(LogTest, RefusedWriteDropsTheLineButCountsIt) {
    g_step = 1;
    auto p = Params(keel::LOG_TO_FILE, 2);
    ASSERT_EQ(1, keel::LogInit(&p));
    keel::LogWrite(keel::LOG_LEVEL_INFO, "kept 1");
    keel::os::FailNextWrites(1);
    // Catches the logger's complaint about the failed write and keeps it out of the test output.
    testing::internal::CaptureStderr();
    // A write refused by the system still returns 1, unlike the folder that could not be created,
    // which gives 0.
    EXPECT_EQ(1, keel::LogWrite(keel::LOG_LEVEL_INFO, "refused"));
    testing::internal::GetCapturedStderr();
    keel::LogWrite(keel::LOG_LEVEL_INFO, "kept 2");  // the refused line still counted: a new file
    auto files = Files();
    // "kept 1" and the refused line use up the limit of two, so "kept 2" opens the second file,
    // although the first holds only one line.
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ(std::string::npos, files[0].second.find("refused"));
    EXPECT_EQ(1, Lines(files[0].second));
    EXPECT_NE(std::string::npos, files[1].second.find("kept 2"));
}

TEST_F(LogTest, ManyThreadsWriteWholeLines) {
    keel::LogSetClockForTest(nullptr);  // the test clock is not thread-safe
    // The limit is far above the 2400 lines written, so it never causes a new file. A change of
    // day still could, which is why all files are read below.
    auto p = Params(keel::LOG_TO_FILE, 1000000);
    ASSERT_EQ(1, keel::LogInit(&p));
    const int threads = 8, lines = 300;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < lines; ++i) keel::LogWrite(keel::LOG_LEVEL_INFO, "thread %d line %d end", t, i);
        });
    // All writers must have finished before the files are read.
    for (auto& th : pool) th.join();
    std::set<std::string> seen;
    int total = 0;
    for (auto& f : Files()) {
        size_t pos = 0;
        while (pos < f.second.size()) {
            size_t end = f.second.find('\n', pos);
            ASSERT_NE(std::string::npos, end);
            std::string line = f.second.substr(pos, end - pos);
            // Two lines mixed together would usually break this ending or the distinct texts
            // counted below.
            ASSERT_EQ("end", line.substr(line.size() - 3));
            // Leaves out the date, level and thread id, so what remains is unique for each pair of
            // thread and line number.
            seen.insert(line.substr(line.find("thread")));
            ++total;
            pos = end + 1;
        }
    }
    EXPECT_EQ(threads * lines, total);
    // The total shows that no line is missing or extra, and the set shows that all 2400 texts are
    // different.
    EXPECT_EQ(static_cast<size_t>(threads * lines), seen.size());
}

}  // namespace
