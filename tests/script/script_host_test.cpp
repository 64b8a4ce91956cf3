/*
 * Checks a script host from creation to Close, and the reading and dumping of the strings its Lua
 * state has interned. The string tests make a string that did not exist before and then look for
 * it, either by walking the table directly or by reading back the files that DumpStrings puts in
 * ScriptDump. Failures are provoked on purpose, with the log captured around them.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "script/string_table.h"
#include "script_fixture.h"
#include "log_capture.h"
#include "platform/os/os.h"

namespace {

using keel_test::ScriptFixture;

class ScriptHostLife : public ScriptFixture {};

TEST_F(ScriptHostLife, NewHostHasLibrariesAndNoScripts) {
    EXPECT_EQ(host_->GetCurrentScriptId(), 0u);
    EXPECT_FALSE(host_->HasScript(1));
    EXPECT_EQ(host_->GetScriptRecord(1), nullptr);
    EXPECT_EQ(host_->GetFunctionRecord(1), nullptr);
    // Id 0 addresses the globals, so library functions are found there although no script is
    // loaded.
    EXPECT_TRUE(host_->HasFunction(0, "print"));
    EXPECT_TRUE(host_->HasFunction(0, "Include"));
}

TEST_F(ScriptHostLife, CloseReportsTheStringTableOnceAndForgetsEverything) {
    const char text[] = "x = 1";
    ASSERT_TRUE(host_->LoadBuffer(4, "chunk", text, sizeof text - 1));
    StartLog();
    host_->Close();
    // The second Close must do nothing: the capture spans both calls, and the report is expected
    // once.
    host_->Close();
    std::string log = StopLog();
    EXPECT_EQ(Count(log, "interned strings"), 1) << log;
    EXPECT_EQ(host_->GetLuaState(), nullptr);
    EXPECT_FALSE(host_->HasScript(4));
    // Operations on a closed host fail without touching the interpreter.
    StartLog();
    EXPECT_EQ(host_->LoadScriptFile("any.lua"), 0u);
    // The captured text is dropped; only the return values matter here.
    StopLog();
    double value = 0;
    StartLog();
    EXPECT_FALSE(host_->CallFunction(0, "print", 0));
    EXPECT_FALSE(keel::ScriptGetResults(host_, "n", &value));
    StopLog();
}

TEST_F(ScriptHostLife, StringTableReaderMatchesTheInterpreter) {
    ASSERT_TRUE(keel::ProbeStringTable(L));
    uint32_t before = 0, after = 0;
    int32_t size = 0;
    keel::ReadStringTableSize(L, &before, &size);
    // The text must be new to the state, since pushing an already interned string adds no entry
    // and the count would not rise by one.
    lua_pushstring(L, "a string nobody interned before");
    keel::ReadStringTableSize(L, &after, &size);
    EXPECT_EQ(after, before + 1);
    struct Seen {
        uint32_t count;
        bool found;
    } seen = {0, false};
    // The callback captures nothing and gets its totals through the context pointer.
    keel::ForEachInternedString(
        L,
        [](void* context, const char* text, size_t length) {
            Seen* s = static_cast<Seen*>(context);
            ++s->count;
            if (std::string(text, length) == "a string nobody interned before") s->found = true;
        },
        &seen);
    // The walk has to meet as many strings as the table's own counter gives; a skipped entry would
    // leave seen.count short.
    EXPECT_EQ(seen.count, after);
    EXPECT_TRUE(seen.found);
    // The string stays on the stack until here so that the collector cannot free it before the
    // walk has seen it.
    lua_pop(L, 1);
}

TEST_F(ScriptHostLife, DumpStringsWritesEveryString) {
    RunGlobal("marker = 'dump marker text'");
    host_->DumpStrings();
    std::filesystem::path folder = folder_.path() / "ScriptDump";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    std::string dump;
    // One dump was made, so keeping just the last file read loses nothing.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) dump = folder_.ReadFile(entry.path());
    EXPECT_NE(dump.find("strings, table size"), std::string::npos);
    // The line breaks on both sides ask for a whole line. Without them the search for "marker"
    // would already be satisfied by "dump marker text".
    EXPECT_NE(dump.find("\ndump marker text\n"), std::string::npos);
    EXPECT_NE(dump.find("\nmarker\n"), std::string::npos);
}

// Dumps within one second each get a file of their own.
TEST_F(ScriptHostLife, DumpsInOneSecondDoNotOverwriteEachOther) {
    std::filesystem::path folder = folder_.path() / "ScriptDump";
    for (int i = 0; i < 3; ++i) {
        // Each round adds a new string while the globals keep the earlier ones alive, so "dump
        // number 2" can appear in the third dump only.
        RunGlobal(("marker" + std::to_string(i) + " = 'dump number " + std::to_string(i) + "'").c_str());
        host_->DumpStrings();
    }
    std::vector<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) dumps.push_back(folder_.ReadFile(entry.path()));
    // The dumps may straddle a second; each keeps its own file either way.
    ASSERT_EQ(dumps.size(), 3u);
    int withLast = 0;
    for (const std::string& dump : dumps) withLast += dump.find("\ndump number 2\n") != std::string::npos;
    EXPECT_EQ(withLast, 1);
}

// A dump that cannot be written is said once in the log with its file.
TEST_F(ScriptHostLife, AFailedDumpIsSaid) {
    keel::os::FailNthFileOperation(1, 0);
    std::string log = keel_test::LogOf([&] { host_->DumpStrings(); });
    // The failure is switched off before the checks so that it cannot reach later file operations.
    keel::os::FailNthFileOperation(0, 0);
    EXPECT_NE(log.find("strings_"), std::string::npos) << log;
    // Equal first and last positions mean at most one match. Both are npos when there is none,
    // which is why the next check is needed.
    EXPECT_EQ(log.find("cannot write"), log.rfind("cannot write")) << log;
    EXPECT_NE(log.find("cannot write"), std::string::npos) << log;
}

}  // namespace
