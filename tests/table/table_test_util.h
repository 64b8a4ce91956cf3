// Helpers shared by the table tests: a temporary root for the virtual file
// system and a capture of the log's level 3 lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/log.h"
#include "platform/fixed_string.h"
#include "platform/log_internal.h"
#include "temp_folder.h"

namespace table_test {

// A fresh folder as the file system's root for each test.
class RootedTest : public ::testing::Test {
protected:
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::SetRootPath(root.str().c_str());
    }
    void TearDown() override { keel::ResetFileSystemForTest(); }

    keel_test::TempFolder root;
};

// Sends the log to standard error and records what one block of code writes.
class LogCapture {
public:
    LogCapture() {
        keel::LogResetForTest();
        keel::LogParams params = {};
        keel::CopyText(params.directory, "unused");
        keel::CopyText(params.name, "table");
        params.outputs = keel::LOG_TO_STDERR;
        keel::LogInit(&params);
    }
    ~LogCapture() { keel::LogResetForTest(); }

    template <class F>
    std::string Run(F&& body) {
        ::testing::internal::CaptureStderr();
        body();
        return ::testing::internal::GetCapturedStderr();
    }

    static int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }
};

}  // namespace table_test
