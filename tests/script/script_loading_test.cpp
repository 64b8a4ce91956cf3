/*
 * Checks how scripts are loaded, from files by name and from buffers by id, and what is left
 * behind when a load fails. A file's id is the hash of its name, and it decides whether the file
 * was loaded before; a buffer is given its id by the caller, with 0 meaning the globals. Tests
 * then call into the loaded code with CallNumber to see which environment a name is found in.
 */
#include <string>

#include "keel/hash/name_hash.h"
#include "script_fixture.h"

namespace {

using keel_test::ScriptFixture;

class ScriptLoading : public ScriptFixture {};

TEST_F(ScriptLoading, FileRunsOnceAndKeepsItsId) {
    WriteScript("scripts/count.lua", "loads = (loads or 0) + 1\nfunction Get() return loads end\n");
    uint32_t id = host_->LoadScriptFile("scripts\\count.lua");
    EXPECT_EQ(id, keel::HashFileName("scripts\\count.lua"));
    // Slashes and letter case differ from the first load, yet the id is the same, so the file
    // counts as loaded and is not run again. A second run in the same environment would raise
    // loads to 2.
    EXPECT_EQ(host_->LoadScriptFile("SCRIPTS/Count.lua"), id);
    double loads = 0;
    ASSERT_TRUE(CallNumber(id, "Get", &loads));
    EXPECT_EQ(loads, 1);
    // The record keeps the spelling of the first load, not that of the second.
    EXPECT_STREQ(host_->GetScriptRecord(id)->name, "scripts\\count.lua");
}

TEST_F(ScriptLoading, CompileErrorIsLoggedOnceAndTheScriptCountsAsLoaded) {
    WriteScript("bad.lua", "function (\n");
    StartLog();
    EXPECT_EQ(host_->LoadScriptFile("bad.lua"), 0u);
    // The failed script is already marked as loaded, so this call returns the id without compiling
    // again. That is why each message below is counted once over both calls.
    uint32_t id = host_->LoadScriptFile("bad.lua");
    std::string log = StopLog();
    EXPECT_EQ(id, keel::HashFileName("bad.lua"));
    EXPECT_TRUE(host_->HasScript(id));
    // This is the end of Lua's location text [string "bad.lua"]:1:, where 1 is the line of the
    // error.
    EXPECT_EQ(Count(log, "bad.lua\"]:1:"), 1) << log;
    EXPECT_EQ(Count(log, "bad.lua could not be loaded"), 1) << log;
}

TEST_F(ScriptLoading, RunErrorAndMissingFileFail) {
    WriteScript("raise.lua", "error('boom')\n");
    StartLog();
    EXPECT_EQ(host_->LoadScriptFile("raise.lua"), 0u);
    EXPECT_EQ(host_->LoadScriptFile("absent.lua"), 0u);
    std::string log = StopLog();
    EXPECT_NE(log.find("boom"), std::string::npos) << log;
    EXPECT_NE(log.find("absent.lua could not be loaded"), std::string::npos) << log;
    // A missing file leaves no record, unlike a file that was found but did not compile.
    EXPECT_FALSE(host_->HasScript(keel::HashFileName("absent.lua")));
}

TEST_F(ScriptLoading, EnvironmentsKeepScriptsApart) {
    const char text[] = "function Where() return 7 end";
    RunGlobal("function Global() return 1 end");
    ASSERT_TRUE(host_->LoadBuffer(42, "chunk", text, sizeof text - 1));
    double value = 0;
    EXPECT_TRUE(CallNumber(42, "Where", &value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(CallNumber(42, "Global", &value));  // globals are visible from scripts
    EXPECT_EQ(value, 1);
    StartLog();
    // The lookup goes one way: a script sees the globals, but a function defined in script 42 does
    // not appear among them.
    EXPECT_FALSE(CallNumber(0, "Where", &value));
    StopLog();
    // RunGlobal has loaded a chunk under id 0 by now, and that must not create a script record.
    EXPECT_FALSE(host_->HasScript(0));
}

TEST_F(ScriptLoading, ScriptSeesItsOwnIdAlsoAboveTheSignedRange) {
    const char text[] = "function Id() return ScriptId end";
    for (uint32_t id : {5u, 0x80000001u, 0xFFFFFFFFu}) {
        ASSERT_TRUE(host_->LoadBuffer(id, "chunk", text, sizeof text - 1));
        double value = 0;
        ASSERT_TRUE(CallNumber(id, "Id", &value));
        // Scripts see the id as a signed 32-bit number: 5 stays 5, 0x80000001 becomes -2147483647
        // and 0xFFFFFFFF becomes -1.
        EXPECT_EQ(value, static_cast<double>(static_cast<int32_t>(id)));
    }
}

TEST_F(ScriptLoading, NameOf255CharactersFitsAnd256DoNot) {
    std::string name255(255, 'n'), name256(256, 'n');
    const char text[] = "x = 1";
    EXPECT_TRUE(host_->LoadBuffer(1, name255.c_str(), text, sizeof text - 1));
    EXPECT_EQ(std::string(host_->GetScriptRecord(1)->name), name255);
    StartLog();
    EXPECT_FALSE(host_->LoadBuffer(2, name256.c_str(), text, sizeof text - 1));
    EXPECT_FALSE(host_->LoadBuffer(3, "", text, sizeof text - 1));
    std::string log = StopLog();
    // One assertion for the name of 256 characters and one for the empty name, so a name may have
    // 1 to 255 characters.
    EXPECT_EQ(Count(log, "ASSERT"), 2) << log;
}

TEST_F(ScriptLoading, ReloadReplacesTheEnvironmentButKeepsIncludes) {
    WriteScript("lib.lua", "function Lib() return 3 end");
    const char first[] = "Include('lib.lua') old = 1";
    // Returns 3 only if both halves hold: old, set by the first chunk, is gone, and Lib is still
    // reachable although this chunk includes nothing. A surviving old would give -1.
    const char second[] = "function New() return old == nil and Lib() or -1 end";
    ASSERT_TRUE(host_->LoadBuffer(9, "main", first, sizeof first - 1));
    ASSERT_TRUE(host_->LoadBuffer(9, "main", second, sizeof second - 1));
    double value = 0;
    ASSERT_TRUE(CallNumber(9, "New", &value));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(host_->GetScriptRecord(9)->includes.size(), 1u);
}

// Each kind of failed load must leave the stack as it was: leftovers pile up
// until every later load fails for want of stack.
TEST_F(ScriptLoading, FailedLoadsLeaveTheStackAsTheyFoundIt) {
    // The two texts fail at different stages, one before anything runs and one during the call, so
    // both ways out of a load are covered.
    const char compileError[] = "function (";
    const char runError[] = "error('boom')";
    lua_State* L = host_->GetLuaState();
    int top = lua_gettop(L);
    StartLog();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(host_->LoadBuffer(100 + i, "compile", compileError, sizeof compileError - 1));
        EXPECT_FALSE(host_->LoadBuffer(0, "run", runError, sizeof runError - 1));
        EXPECT_EQ(top, lua_gettop(L)) << "after failure " << i;
    }
    // Even one slot leaked per failure would add up to 9000 here; the load that follows shows
    // whether the stack still has room.
    for (int i = 0; i < 9000; ++i) host_->LoadBuffer(0, "run", runError, sizeof runError - 1);
    StopLog();
    const char fine[] = "x = 1";
    EXPECT_TRUE(host_->LoadBuffer(0, "fine", fine, sizeof fine - 1));
    EXPECT_EQ(top, lua_gettop(L));
}

}  // namespace
