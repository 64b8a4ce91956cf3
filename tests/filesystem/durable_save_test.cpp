// Savers of the file layer and the tables on a failing disk: every write,
// flush, sync and rename of a save is failed in turn, and each time the save
// reports failure, says so once in the log, and leaves the old file whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fault_walk.h"
#include "filesystem/vfs_internal.h"
#include "keel/filesystem/settings.h"
#include "keel/filesystem/vfs.h"
#include "keel/table/tab_table.h"
#include "keel/table/tab_file.h"
#include "keel/table/text_table.h"
#include "platform/os/os_replace.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

class DurableSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::SetRootPath(root.str().c_str());
    }
    void TearDown() override {
        keel::os::FailNthFileOperation(0, 0);
        keel::ResetFileSystemForTest();
    }
    keel_test::TempFolder root;
};

// Long enough that the stream's buffer fills and writes reach the system
// before the final flush.
std::string Filler(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "value" + std::to_string(i);
    return text;
}

struct Saver {
    const char* what;
    const char* file;
    std::function<bool(const char* path)> save;  // saves the new content
};

bool SaveSettings(const char* path) {
    keel::ISettings* s = keel::CreateSettings();
    s->SetString("main", "key", Filler(800).c_str());
    s->SetString("other", "small", "1");
    bool ok = s->Save(path);
    s->Release();
    return ok;
}

bool SaveTabTable(const char* path) {
    keel::ITabTable* t = keel::CreateTabTable(nullptr, 0, 0);
    t->AddRows(300);
    t->AddColumns(3);
    for (int32_t r = 1; r <= 300; ++r) t->SetString(r, 2, Filler(5).c_str());
    bool ok = t->Save(path);
    t->Release();
    return ok;
}

bool SaveTextTable(const char* path) {
    keel::ITabFile* t = keel::CreateTextTable();
    for (int32_t r = 1; r <= 300; ++r) t->SetString(r, 1, Filler(5).c_str(), 0);
    bool ok = t->Save(path);
    t->Release();
    return ok;
}

const Saver kSavers[] = {
    {"settings", "s.ini", SaveSettings},
    {"tab table", "t.txt", SaveTabTable},
    {"text table", "x.txt", SaveTextTable},
};

TEST_F(DurableSaveTest, AFailureAnywhereKeepsTheOldFileAndIsSaidOnce) {
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.what);
        const std::string old = "old content that must survive\r\n";
        std::string saved;
        int32_t operations = keel_test::ForEachFault(
            [&] { root.Write(saver.file, old); },
            [&] {
                bool ok = false;
                std::string log = keel_test::LogOf([&] { ok = saver.save(saver.file); });
                size_t lines = 0;
                for (size_t at = log.find("cannot write"); at != std::string::npos;
                     at = log.find("cannot write", at + 1))
                    ++lines;
                EXPECT_EQ(lines, ok ? 0u : 1u) << log;
                if (!ok) {
                    EXPECT_NE(log.find(saver.file), std::string::npos) << log;
                }
                return ok;
            },
            [&](int32_t n, bool ok) {
                std::string now = root.Read(saver.file);
                if (n == 0) {
                    saved = now;
                    EXPECT_NE(now, old);
                } else {
                    EXPECT_FALSE(ok) << "operation " << n;
                    EXPECT_TRUE(now == old) << "operation " << n << " left " << now.size() << " bytes";
                }
                EXPECT_EQ(keel_test::LeftTemporaries(root.path()), 0) << "operation " << n;
            });
        // At least a write, the sync and the rename were walked.
        EXPECT_GE(operations, 3);
    }
}

// A save made through a symbolic link replaces the file it names and keeps
// the link; the old file's permissions carry over.
#ifndef _WIN32
TEST_F(DurableSaveTest, ALinkIsFollowedAndPermissionsKept) {
    root.Write("real.ini", "[old]\r\n");
    std::filesystem::permissions(root.path() / "real.ini", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
    std::filesystem::create_symlink("real.ini", root.path() / "link.ini");
    ASSERT_TRUE(SaveSettings("link.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(root.path() / "link.ini"));
    EXPECT_NE(root.Read("real.ini").find("[main]"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(root.path() / "real.ini").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

// A device is written in place, and a full one fails the save even when all
// of it fits the stream's buffer (the final flush is checked).
TEST_F(DurableSaveTest, SmallSavesToAFullDeviceFail) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    keel::ISettings* s = keel::CreateSettings();
    s->SetString("a", "b", "c");
    std::string log = keel_test::LogOf([&] { EXPECT_FALSE(s->Save("\\\\dev\\full")); });
    EXPECT_NE(log.find("full: "), std::string::npos) << log;  // the file and the reason
    s->Release();
    keel::ITabFile* t = keel::CreateTextTable();
    t->SetString(1, 1, "x", 0);
    keel_test::LogOf([&] { EXPECT_FALSE(t->Save("\\\\dev\\full")); });
    t->Release();
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}
#endif

// Two writers of one target at once: the second is refused at once and the
// first completes.
TEST_F(DurableSaveTest, ASecondWriterOfOneFileIsRefused) {
    keel::ISettings* s = keel::CreateSettings();
    s->SetString("a", "b", "c");
    keel::os::Replacement held;
    char full[keel::KEEL_MAX_PATH];
    ASSERT_TRUE(keel::MakeDiskPathForCreating(full, "busy.ini"));
    ASSERT_EQ(keel::os::BeginReplacement(full, &held), keel::os::ReplaceResult::Ready);
    std::string log = keel_test::LogOf([&] { EXPECT_FALSE(s->Save("busy.ini")); });
    EXPECT_NE(log.find("being written by another process"), std::string::npos) << log;
    keel::os::AbandonReplacement(&held);
    EXPECT_TRUE(s->Save("busy.ini"));
    EXPECT_EQ(root.Read("busy.ini"), "[a]\r\nb=c\r\n\r\n");
    s->Release();
}

}  // namespace
