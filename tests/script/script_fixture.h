// A script host over a fresh root folder, with the log captured from stderr.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/log.h"
#include "keel/script/script_host.h"
#include "platform/log_internal.h"
#include "temp_folder.h"

namespace keel_test {

// Gives each test a script host whose files live in a temporary folder and whose log goes to
// stderr. SetUp resets the file system and the log, points both at the folder and only then
// creates the host; TearDown releases the host before it resets them again. StartLog and StopLog
// bracket one capture of stderr, and capturing_ remembers an open one. RunGlobal and CallNumber
// run script code through the host.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::LogResetForTest();
        keel::LogParams params = {};
        std::snprintf(params.directory, sizeof params.directory, "%s", folder_.str().c_str());
        std::snprintf(params.name, sizeof params.name, "test");
        params.outputs = keel::LOG_TO_STDERR;
        keel::LogInit(&params);
        keel::SetRootPath(folder_.str().c_str());
        host_ = keel::CreateScriptHost();
        ASSERT_NE(host_, nullptr);
        L = host_->GetLuaState();
    }

    void TearDown() override {
        // An assertion that leaves a test between StartLog and StopLog leaves the capture open. It
        // is ended here because gtest allows one stderr capture at a time, and the next StartLog
        // would abort.
        if (capturing_) testing::internal::GetCapturedStderr();
        if (host_ != nullptr) host_->Release();
        keel::LogResetForTest();
        keel::ResetFileSystemForTest();
    }

    void WriteScript(const std::string& name, const std::string& text) { folder_.Write(name, text); }

    // Runs a chunk in the globals; fails the test on an error.
    void RunGlobal(const char* text) {
        ASSERT_TRUE(host_->LoadBuffer(0, "=test", text, static_cast<uint32_t>(std::strlen(text)))) << text;
    }

    void StartLog() {
        testing::internal::CaptureStderr();
        capturing_ = true;
    }

    std::string StopLog() {
        capturing_ = false;
        return testing::internal::GetCapturedStderr();
    }

    // Calls a function of one number result with no arguments.
    bool CallNumber(uint32_t id, const char* name, double* out) {
        int32_t top = 0;
        host_->SaveTop(&top);
        // The result is read only when the call succeeded; the saved top is restored either way,
        // so callers have nothing to pop.
        bool ok = host_->CallFunction(id, name, 1) && keel::ScriptGetResults(host_, "n", out);
        host_->RestoreTop(top);
        return ok;
    }

    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    TempFolder folder_;
    keel::ScriptHost* host_ = nullptr;
    lua_State* L = nullptr;
    bool capturing_ = false;
};

}  // namespace keel_test
