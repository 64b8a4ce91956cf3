#include <string>

#include "script_fixture.h"

namespace {

using keel_test::ScriptFixture;

class ScriptCalling : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        const char text[] =
            "function Pair(a, b) return a + b, 'sum' end\n"
            "function Count(...) return select('#', ...) end\n"
            "function Fail() error('went wrong') end\n"
            "function Values() return true, 1, -2.7, 'text', 2 end\n";
        ASSERT_TRUE(host_->LoadBuffer(kId, "calls.lua", text, sizeof text - 1));
    }
    static constexpr uint32_t kId = 77;
};

TEST_F(ScriptCalling, ByNameReadsResultsInCallOrder) {
    int32_t top = 0;
    host_->SaveTop(&top);
    lua_pushnumber(L, 2);
    host_->AddArgument();
    lua_pushnumber(L, 3.5);
    host_->AddArgument();
    ASSERT_TRUE(host_->CallFunction(kId, "Pair", 2));
    double sum = 0;
    const char* text = nullptr;
    ASSERT_TRUE(keel::ScriptGetResults(host_, "ns", &sum, &text));
    EXPECT_EQ(sum, 5.5);
    EXPECT_STREQ(text, "sum");
    host_->RestoreTop(top);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ScriptCalling, ByReferenceCallsTheSameFunction) {
    int32_t ref = -1;
    ASSERT_TRUE(host_->RegisterFunctionRef(kId, "Pair", &ref));
    ASSERT_NE(host_->GetFunctionRecord(ref), nullptr);
    EXPECT_STREQ(host_->GetFunctionRecord(ref)->name, "Pair");
    EXPECT_EQ(host_->GetFunctionRecord(ref)->scriptId, kId);
    for (int round = 0; round < 2; ++round) {
        int32_t top = 0;
        host_->SaveTop(&top);
        host_->PushFunctionRef(ref);
        lua_pushnumber(L, round);
        host_->AddArgument();
        lua_pushnumber(L, 10);
        host_->AddArgument();
        ASSERT_TRUE(host_->CallFunctionRef(kId, 1));
        int32_t value = 0;
        ASSERT_TRUE(keel::ScriptGetResults(host_, "d", &value));
        EXPECT_EQ(value, 10 + round);
        host_->RestoreTop(top);
    }
    EXPECT_TRUE(host_->UnregisterFunctionRef(ref));
    EXPECT_EQ(host_->GetFunctionRecord(ref), nullptr);
    int32_t missing = -1;
    EXPECT_FALSE(host_->RegisterFunctionRef(kId, "NoSuchFunction", &missing));
    EXPECT_FALSE(host_->RegisterFunctionRef(kId, nullptr, &missing));
    EXPECT_FALSE(host_->RegisterFunctionRef(12345, "Pair", &missing));
}

// Releasing a reference twice, or a number never handed out, releases
// nothing: two later registrations get two references, and new script
// environments, whose metatable holds a registry slot of its own, still see
// the globals.
TEST_F(ScriptCalling, OnlyReferencesHandedOutAreReleasedAndOnlyOnce) {
    int32_t ref = -1;
    ASSERT_TRUE(host_->RegisterFunctionRef(kId, "Pair", &ref));
    EXPECT_TRUE(host_->UnregisterFunctionRef(ref));
    EXPECT_TRUE(host_->UnregisterFunctionRef(ref));
    int32_t first = -1, second = -1;
    ASSERT_TRUE(host_->RegisterFunctionRef(kId, "Pair", &first));
    ASSERT_TRUE(host_->RegisterFunctionRef(kId, "Count", &second));
    EXPECT_NE(first, second);

    for (int32_t stranger : {1, 2, 3, 4, 12345, -1}) {
        if (stranger != first && stranger != second) {
            EXPECT_TRUE(host_->UnregisterFunctionRef(stranger));
        }
    }
    const char text[] = "function Later() return math.floor(2.5) end";
    ASSERT_TRUE(host_->LoadBuffer(kId + 1, "later.lua", text, sizeof text - 1));
    int32_t top = 0;
    host_->SaveTop(&top);
    ASSERT_TRUE(host_->CallFunction(kId + 1, "Later", 1));
    int32_t value = 0;
    ASSERT_TRUE(keel::ScriptGetResults(host_, "d", &value));
    EXPECT_EQ(value, 2);
    host_->RestoreTop(top);
}

TEST_F(ScriptCalling, GetResultsChecksTypes) {
    int32_t top = 0;
    host_->SaveTop(&top);
    ASSERT_TRUE(host_->CallFunction(kId, "Values", 5));  // true, 1, -2.7, 'text', 2
    int32_t flag = 0, number = 0, truncated = 0;
    double real = 0;
    const char* text = nullptr;
    EXPECT_TRUE(keel::ScriptGetResults(host_, "bddsn", &flag, &number, &truncated, &text, &real));
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(truncated, -2);  // toward zero
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(real, 2);
    // Only real booleans pass 'b'; numbers pass 's' in their text form.
    EXPECT_FALSE(keel::ScriptGetResults(host_, "b", &flag));
    EXPECT_TRUE(keel::ScriptGetResults(host_, "s", &text));
    EXPECT_STREQ(text, "2");
    EXPECT_FALSE(keel::ScriptGetResults(host_, "n", nullptr));
    // A skipped character still counts for the first index: 'd' meets 'text'.
    EXPECT_FALSE(keel::ScriptGetResults(host_, "d ", &number));
    EXPECT_FALSE(keel::ScriptGetResults(host_, std::string(lua_gettop(L) + 1, 'n').c_str()));
    host_->RestoreTop(top);
}

// Numbers read back exactly where only a 0 or a number-like string needs
// the slower test; a failed conversion keeps the outputs stored before it.
TEST_F(ScriptCalling, GetResultsReadsZeroAndNumericStrings) {
    RunGlobal("function Mixed() return 0, '3.5', 'x', -0.0 end");
    int32_t top = 0;
    host_->SaveTop(&top);
    ASSERT_TRUE(host_->CallFunction(0, "Mixed", 4));
    double zero = -1, text = -1, word = -1, negativeZero = -1;
    int32_t truncated = -1;
    EXPECT_FALSE(keel::ScriptGetResults(host_, "nnnn", &zero, &text, &word, &negativeZero));
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(text, 3.5);
    EXPECT_EQ(word, -1);          // 'x' is no number
    EXPECT_EQ(negativeZero, -1);  // not reached
    EXPECT_TRUE(keel::ScriptGetResults(host_, "n", &negativeZero));
    EXPECT_EQ(negativeZero, 0);
    host_->RestoreTop(top);
    host_->SaveTop(&top);
    ASSERT_TRUE(host_->CallFunction(0, "Mixed", 2));
    EXPECT_TRUE(keel::ScriptGetResults(host_, "dd", &truncated, &truncated));
    EXPECT_EQ(truncated, 3);  // the string '3.5' truncated
    host_->RestoreTop(top);
}

// A script whose environment slot a script overwrote with a non-table: the
// look-up is refused or fails inside the host, never raises out of it.
TEST_F(ScriptCalling, NonTableEnvironmentFailsInside) {
    lua_pushnumber(L, 5);
    lua_rawseti(L, LUA_GLOBALSINDEX, static_cast<int>(kId));
    int32_t top = 0;
    host_->SaveTop(&top);
    StartLog();
    EXPECT_FALSE(host_->CallFunction(kId, "Pair", 0));
    EXPECT_FALSE(host_->HasFunction(kId, "Pair"));
    std::string log = StopLog();
    EXPECT_NE(log.find("script field lookup failed"), std::string::npos) << log;
    EXPECT_EQ(lua_gettop(L), top + 1);  // the call's error message
    host_->RestoreTop(top);
}

TEST_F(ScriptCalling, HasFunctionClearsTheArgumentCount) {
    EXPECT_TRUE(host_->HasFunction(kId, "Pair"));
    EXPECT_TRUE(host_->HasFunction(kId, "print"));  // from the globals
    EXPECT_FALSE(host_->HasFunction(kId, "Missing"));
    EXPECT_FALSE(host_->HasFunction(999, "Pair"));
    int32_t top = 0;
    host_->SaveTop(&top);
    lua_pushnumber(L, 1);
    host_->AddArgument();
    EXPECT_TRUE(host_->HasFunction(kId, "Count"));
    ASSERT_TRUE(host_->CallFunction(kId, "Count", 1));
    int32_t count = -1;
    ASSERT_TRUE(keel::ScriptGetResults(host_, "d", &count));
    EXPECT_EQ(count, 0);
    host_->RestoreTop(top);
}

TEST_F(ScriptCalling, FailedCallLogsMessageAndNames) {
    int32_t top = 0;
    host_->SaveTop(&top);
    StartLog();
    EXPECT_FALSE(host_->CallFunction(kId, "Fail", 0));
    EXPECT_FALSE(host_->CallFunction(kId, "Missing", 0));
    std::string log = StopLog();
    EXPECT_NE(log.find("went wrong"), std::string::npos) << log;
    EXPECT_NE(log.find("function Fail of script calls.lua"), std::string::npos) << log;
    EXPECT_NE(log.find("function Missing of script calls.lua"), std::string::npos) << log;
    host_->RestoreTop(top);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(host_->GetCurrentScriptId(), 0u);
}

// A metatable on the globals that raises for unknown names must not raise
// out of the host's look-ups or assignments.
TEST_F(ScriptCalling, RaisingMetamethodsStayInside) {
    RunGlobal("setmetatable(_G, {__index = function(t, k) error('strict: ' .. k) end,"
              " __newindex = function(t, k) error('readonly: ' .. k) end})");
    StartLog();
    EXPECT_FALSE(host_->HasFunction(0, "Undefined"));
    int32_t top = 0;
    host_->SaveTop(&top);
    EXPECT_FALSE(host_->CallFunction(0, "Undefined", 0));
    EXPECT_FALSE(host_->CallFunction(kId, "Undefined", 0));
    host_->RestoreTop(top);
    EXPECT_TRUE(host_->SetGlobalInteger("Fresh", 1));
    std::string log = StopLog();
    EXPECT_NE(log.find("strict: Undefined"), std::string::npos) << log;
    EXPECT_NE(log.find("readonly: Fresh"), std::string::npos) << log;
    EXPECT_EQ(lua_gettop(L), top);
}

// With the stack full to the interpreter's limit the host refuses to push
// instead of writing past the stack.
TEST_F(ScriptCalling, FullStackFailsCleanly) {
    int32_t top = 0;
    host_->SaveTop(&top);
    const int limit = 7999;  // the C stack limit of the interpreter, less one
    ASSERT_TRUE(lua_checkstack(L, limit - top));
    while (lua_gettop(L) < limit) lua_pushnumber(L, 1);
    StartLog();
    EXPECT_FALSE(host_->CallFunction(kId, "Pair", 0));
    EXPECT_FALSE(host_->HasFunction(kId, "Pair"));
    EXPECT_TRUE(host_->SetScriptInteger(kId, "x", 1));
    int32_t ref = -1;
    EXPECT_FALSE(host_->RegisterFunctionRef(kId, "Pair", &ref));
    std::string log = StopLog();
    EXPECT_NE(log.find("ASSERT"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), limit);
    host_->RestoreTop(top);
}

// Engine code called from a script that calls back into another script sees
// the inner id and gets the outer one back.
int g_seenIds[2];
int ReportIds(lua_State* L) {
    keel::ScriptHost* host = static_cast<keel::ScriptHost*>(lua_touserdata(L, lua_upvalueindex(1)));
    g_seenIds[0] = static_cast<int>(host->GetCurrentScriptId());
    int32_t top = 0;
    host->SaveTop(&top);
    host->CallFunction(0, "Inner", 0);
    host->RestoreTop(top);
    g_seenIds[1] = static_cast<int>(host->GetCurrentScriptId());
    return 0;
}

int InnerId(lua_State* L) {
    keel::ScriptHost* host = static_cast<keel::ScriptHost*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushnumber(L, host->GetCurrentScriptId());
    lua_setfield(L, LUA_GLOBALSINDEX, "innerId");
    return 0;
}

TEST_F(ScriptCalling, NestedCallsRestoreTheCurrentScript) {
    lua_pushlightuserdata(L, host_);
    lua_pushcclosure(L, ReportIds, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "ReportIds");
    lua_pushlightuserdata(L, host_);
    lua_pushcclosure(L, InnerId, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "Inner");
    const char text[] = "function Outer() ReportIds() end";
    ASSERT_TRUE(host_->LoadBuffer(5, "outer", text, sizeof text - 1));
    int32_t top = 0;
    host_->SaveTop(&top);
    ASSERT_TRUE(host_->CallFunction(5, "Outer", 0));
    host_->RestoreTop(top);
    EXPECT_EQ(g_seenIds[0], 5);
    EXPECT_EQ(g_seenIds[1], 5);
    lua_getfield(L, LUA_GLOBALSINDEX, "innerId");
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    lua_pop(L, 1);
    EXPECT_EQ(host_->GetCurrentScriptId(), 0u);
}

}  // namespace

// The one-step calls against the functions of a script (id kId) and of the
// globals: arguments of each kind, a result of each kind, and the stack as
// it was afterwards.
class ScriptOneStep : public ScriptCalling {
protected:
    void SetUp() override {
        ScriptCalling::SetUp();
        const char text[] =
            "function Join(a, b) return a .. ':' .. tostring(b) end\n"
            "function Not(x) return not x end\n"
            "function Half(n) return n / 2 end\n"
            "function Args(...) return select('#', ...) end\n"
            "function Store(x) stored = x end\n"
            "function Pair(a, b) return a + b, 'sum' end\n"
            "function Fail() error('went wrong') end\n";
        ASSERT_TRUE(host_->LoadBuffer(kId, "calls.lua", text, sizeof text - 1));
        RunGlobal("function GlobalHalf(n) return n / 2 end");
    }
    // The script's variable stored, read without metamethods.
    std::string Stored() {
        lua_rawgeti(L, LUA_GLOBALSINDEX, static_cast<int>(kId));
        lua_pushstring(L, "stored");
        lua_rawget(L, -2);
        std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(nil)";
        lua_pop(L, 2);
        return value;
    }
};

TEST_F(ScriptOneStep, CallsByReferenceAndByNameWithTypedArgumentsAndResult) {
    int32_t ref = -1;
    ASSERT_TRUE(host_->RegisterFunctionRef(kId, "Pair", &ref));
    const int top = lua_gettop(L);
    double sum = 0;
    EXPECT_TRUE(keel::ScriptCallRef(host_, kId, ref, "nd>n", 2.5, int32_t(3), &sum));
    EXPECT_EQ(sum, 5.5);  // the first of Pair's two results
    int32_t half = 0;
    EXPECT_TRUE(keel::ScriptCall(host_, kId, "Half", "n>d", -7.0, &half));
    EXPECT_EQ(half, -3);  // truncated toward zero
    EXPECT_TRUE(keel::ScriptCall(host_, 0, "GlobalHalf", "d>d", int32_t(9), &half));
    EXPECT_EQ(half, 4);
    EXPECT_FALSE(keel::ScriptCall(host_, 0, "Half", "n>d", 1.0, &half));  // not in the globals
    int32_t flag = -1;
    EXPECT_TRUE(keel::ScriptCall(host_, kId, "Not", "b>b", int32_t(0), &flag));
    EXPECT_EQ(flag, 1);
    int32_t count = -1;
    EXPECT_TRUE(keel::ScriptCall(host_, kId, "Args", "dnsbdnsb>d", 1, 2.0, "x", 1, 5, 6.0, "y", 0, &count));
    EXPECT_EQ(count, 8);
    EXPECT_TRUE(keel::ScriptCall(host_, kId, "Args", ">d", &count));
    EXPECT_EQ(count, 0);
    // No result part: nothing is read; the call's effect is there.
    EXPECT_TRUE(keel::ScriptCall(host_, kId, "Store", "s", "kept"));
    EXPECT_EQ(Stored(), "kept");
    const char* joined = nullptr;
    int32_t saved = 0;
    host_->SaveTop(&saved);
    lua_pushstring(L, "a");
    host_->AddArgument();
    lua_pushnumber(L, 1);
    host_->AddArgument();
    ASSERT_TRUE(host_->CallFunction(kId, "Join", 1));
    ASSERT_TRUE(keel::ScriptGetResults(host_, "s", &joined));
    EXPECT_STREQ(joined, "a:1");  // the protocol still works beside the one-step calls
    host_->RestoreTop(saved);
    EXPECT_EQ(lua_gettop(L), top);
    host_->UnregisterFunctionRef(ref);
}

TEST_F(ScriptOneStep, ResultsOfTheWrongTypeFailAndKeepTheOutput) {
    const int top = lua_gettop(L);
    double number = 42;
    int32_t flag = 42;
    EXPECT_FALSE(keel::ScriptCall(host_, kId, "Join", "ss>n", "a", "b", &number));  // "a:b"
    EXPECT_EQ(number, 42);
    EXPECT_FALSE(keel::ScriptCall(host_, kId, "Half", "n>b", 2.0, &flag));  // 1, no boolean
    EXPECT_EQ(flag, 42);
    EXPECT_FALSE(keel::ScriptCall(host_, kId, "Half", "n>n", 2.0, static_cast<double*>(nullptr)));
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ScriptOneStep, FailedCallsAreLoggedWithTheFunctionsName) {
    int32_t ref = -1;
    ASSERT_TRUE(host_->RegisterFunctionRef(kId, "Fail", &ref));
    const int top = lua_gettop(L);
    StartLog();
    EXPECT_FALSE(keel::ScriptCallRef(host_, kId, ref, ""));
    EXPECT_FALSE(keel::ScriptCall(host_, kId, "Fail", "n", 1.0));
    EXPECT_FALSE(keel::ScriptCall(host_, 4242, "Fail", ""));  // no such script: nothing to log
    std::string log = StopLog();
    EXPECT_EQ(Count(log, "went wrong"), 2) << log;
    EXPECT_EQ(Count(log, "function Fail of script calls.lua"), 2) << log;
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(host_->GetCurrentScriptId(), 0u);
    host_->UnregisterFunctionRef(ref);
}

TEST_F(ScriptOneStep, BadFormatsAreRefusedBeforeTheCall) {
    struct Case {
        const char* format;
        const char* why;
    } cases[] = {
        {"x", "no argument conversion"},
        {"nnnnnnnnn", "nine arguments"},
        {"n>s", "a string result would not outlive the call"},
        {"n>nn", "two results"},
        {"n>", "a result part without a conversion"},
    };
    const int top = lua_gettop(L);
    for (const Case& c : cases) {
        StartLog();
        double out = 0;
        EXPECT_FALSE(keel::ScriptCall(host_, kId, "Store", c.format, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
                                      &out))
            << c.why;
        std::string log = StopLog();
        EXPECT_NE(log.find("ASSERT"), std::string::npos) << c.why;
        EXPECT_EQ(lua_gettop(L), top) << c.why;
    }
    EXPECT_EQ(Stored(), "(nil)");  // the function did not run for any of them
    EXPECT_FALSE(keel::ScriptCall(nullptr, kId, "Store", ""));
}
