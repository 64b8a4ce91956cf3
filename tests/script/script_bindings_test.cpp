/*
 * Checks where a script's names come from: its own environment, the scripts it includes, and what
 * the host registers or sets. Tests write script files or pass text buffers, load them through
 * host_, and call their functions by script id. For a file the id is the hash of its name, and the
 * script's environment sits in Lua's globals table under that integer. Direct calls on L must
 * leave the stack as they found it.
 */
#include <string>

#include "keel/hash/name_hash.h"
#include "script_fixture.h"

namespace {

using keel_test::ScriptFixture;

class ScriptBindings : public ScriptFixture {};

TEST_F(ScriptBindings, SharedIncludeRunsOnceAndServesBoth) {
    WriteScript("common.lua", "runs = (runs or 0) + 1\nfunction Common() return 10 end\n");
    WriteScript("a.lua", "Include('common.lua')\nfunction A() return Common() + 1 end\n");
    WriteScript("b.lua", "Include('common.lua')\nfunction B() return Common() + 2 end\n");
    uint32_t a = host_->LoadScriptFile("a.lua");
    // common.lua is already loaded by now, so this Include only links to it.
    uint32_t b = host_->LoadScriptFile("b.lua");
    double value = 0;
    ASSERT_TRUE(CallNumber(a, "A", &value));
    EXPECT_EQ(value, 11);
    ASSERT_TRUE(CallNumber(b, "B", &value));
    EXPECT_EQ(value, 12);
    // runs lives in common.lua's own environment, counted once.
    uint32_t common = keel::HashFileName("common.lua");
    lua_rawgeti(L, LUA_GLOBALSINDEX, static_cast<int>(common));
    lua_getfield(L, -1, "runs");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    // Takes off both the value and the environment table beneath it.
    lua_pop(L, 2);
}

TEST_F(ScriptBindings, LaterIncludeWinsAndOwnNamesComeFirst) {
    WriteScript("first.lua", "function F() return 1 end function G() return 1 end");
    WriteScript("second.lua", "function F() return 2 end");
    WriteScript("main.lua", "Include('first.lua') Include('second.lua') Include('first.lua')\n"
                            "function G() return 3 end\n"
                            "function Missing() return NoSuchName == nil and 1 or 0 end\n");
    uint32_t id = host_->LoadScriptFile("main.lua");
    double value = 0;
    ASSERT_TRUE(CallNumber(id, "F", &value));
    // The repeated Include of first.lua does not move it behind second.lua; if it did, F would
    // give 1.
    EXPECT_EQ(value, 2);  // second.lua was included last
    ASSERT_TRUE(CallNumber(id, "G", &value));
    EXPECT_EQ(value, 3);
    ASSERT_TRUE(CallNumber(id, "Missing", &value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(host_->GetScriptRecord(id)->includes.size(), 2u);  // the repeat adds nothing
}

TEST_F(ScriptBindings, IncludeIgnoresOddArguments) {
    WriteScript("lib.lua", "function Lib() return 1 end");
    WriteScript("odd.lua", "Include() Include('lib.lua', 2) Include({}) Include(nil) Include('missing.lua')\n");
    StartLog();
    uint32_t id = host_->LoadScriptFile("odd.lua");
    std::string log = StopLog();
    // None of the odd calls raises an error, so the script itself still loads.
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(host_->GetScriptRecord(id)->includes.empty());
    // The call with two arguments is ignored as a whole, even though its first one names an
    // existing file.
    EXPECT_FALSE(host_->HasScript(keel::HashFileName("lib.lua")));
    EXPECT_NE(log.find("missing.lua could not be loaded"), std::string::npos) << log;
    RunGlobal("Include('lib.lua')");  // outside any script: nothing happens
    EXPECT_FALSE(host_->HasScript(keel::HashFileName("lib.lua")));
}

TEST_F(ScriptBindings, IncludesOfIncludesAreSearchedAndCyclesEnd) {
    WriteScript("ping.lua", "Include('pong.lua') function Ping() return 1 end");
    WriteScript("pong.lua", "Include('ping.lua') function Pong() return 2 end");
    WriteScript("top.lua", "Include('ping.lua')\n"
                           "function Both() return Pong() * 10 + Ping() end\n"
                           "function Nowhere() return Unknown end\n");
    // pong.lua includes ping.lua while ping.lua is still loading, so loading has to cope with the
    // cycle as well as the look-ups.
    uint32_t id = host_->LoadScriptFile("top.lua");
    double value = 0;
    ASSERT_TRUE(CallNumber(id, "Both", &value));  // Pong only via ping.lua's include
    // Pong() * 10 + Ping() = 2 * 10 + 1.
    EXPECT_EQ(value, 21);
    int32_t top = 0;
    host_->SaveTop(&top);
    // Unknown is in none of the scripts, so the search goes round the ping and pong cycle and must
    // still end with nil.
    ASSERT_TRUE(host_->CallFunction(id, "Nowhere", 1));
    EXPECT_TRUE(lua_isnil(L, -1));
    host_->RestoreTop(top);
}

TEST_F(ScriptBindings, ConstantTablesAreReadOnly) {
    // A null name ends each list, and the list of tables too, as no length is passed.
    const keel::ConstantDef colors[] = {{"RED", 1}, {"GREEN", 2}, {"RED", 5}, {nullptr, 0}};
    const keel::ConstantDef sizes[] = {{"BIG", 100}, {nullptr, 0}};
    const keel::ConstantTableDef tables[] = {{"Color", colors}, {"Size", sizes}, {nullptr, nullptr}};
    int top = lua_gettop(L);
    host_->RegisterConstantTables(tables);
    EXPECT_EQ(lua_gettop(L), top);
    const char text[] =
        "function Read() return Color.RED * 1000 + Color.GREEN * 100 + Size.BIG end\n"
        "function Write() Color.GREEN = 9 return Color.GREEN end\n"
        "function Walk() local n = 0 for k in pairs(Color) do n = n + 1 end return n end\n";
    // The length leaves out the literal's closing zero byte.
    ASSERT_TRUE(host_->LoadBuffer(3, "constants", text, sizeof text - 1));
    double value = 0;
    ASSERT_TRUE(CallNumber(3, "Read", &value));
    // 5 * 1000 + 2 * 100 + 100, using RED = 5.
    EXPECT_EQ(value, 5300);  // the later RED wins
    StartLog();
    // The assignment is logged but raises nothing, so Write runs on and returns the unchanged 2.
    ASSERT_TRUE(CallNumber(3, "Write", &value));
    std::string log = StopLog();
    EXPECT_EQ(value, 2);
    EXPECT_NE(log.find("GREEN"), std::string::npos) << log;
    ASSERT_TRUE(CallNumber(3, "Walk", &value));
    // In this Lua pairs ignores metamethods and sees only a table's own fields: constants can be
    // read by name but not listed.
    EXPECT_EQ(value, 0);
}

int Twice(lua_State* L) {
    lua_pushnumber(L, 2 * lua_tonumber(L, 1));
    // The number of values on the stack that Lua takes as results.
    return 1;
}
int Negate(lua_State* L) {
    lua_pushnumber(L, -lua_tonumber(L, 1));
    return 1;
}

TEST_F(ScriptBindings, RegisteredFunctionsAndVariablesReachScripts) {
    // Unlike the constant lists this array has no end marker, so its length is passed.
    const keel::FunctionDef defs[] = {{"Twice", Twice}, {"Negate", Negate}};
    host_->RegisterFunctions(defs, 2);
    keel::FunctionDef one = {"Again", Twice};
    host_->RegisterFunction(&one);
    const char text[] = "function Use() return Negate(Twice(Again(base))) + offset + #label end";
    ASSERT_TRUE(host_->LoadBuffer(8, "use", text, sizeof text - 1));
    // Set after the text was loaded: base, offset and label are looked up when Use runs.
    EXPECT_TRUE(host_->SetGlobalInteger("base", 3));
    EXPECT_TRUE(host_->SetScriptInteger(8, "offset", 100));
    EXPECT_TRUE(host_->SetScriptString(8, "label", "four"));
    // True does not prove that a value was stored.
    EXPECT_TRUE(host_->SetScriptInteger(4444, "offset", 1));  // no such script: nothing set
    double value = 0;
    ASSERT_TRUE(CallNumber(8, "Use", &value));
    // Again and Twice turn 3 into 12, Negate gives -12, and #label is the length of "four".
    EXPECT_EQ(value, -12 + 100 + 4);
    // offset went into script 8's environment only, so the globals must not have it.
    lua_getfield(L, LUA_GLOBALSINDEX, "offset");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

}  // namespace
