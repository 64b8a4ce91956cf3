// Runs the keel-pack tool named by the environment variable KEEL_PACK_TOOL;
// skipped when it is not set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "temp_folder.h"
#include "tool_runner.h"

namespace {

class KeelPackTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_.Find()) GTEST_SKIP() << "KEEL_PACK_TOOL is not set";
        folder.Write("data/maps/town/readme.txt", "the town of Keel\n");
        folder.Write("data/text/items.txt", std::string(3000, 'i'));
        folder.Write("data/empty.txt", "");
    }

    // Runs the tool with args; the exit code, with standard output and error
    // kept in out and err.
    int Run(const std::string& args) {
        int status = tool_.Run(args, folder);
        out = tool_.out;
        err = tool_.err;
        return status;
    }
    std::string At(const std::string& relative) const { return (folder.path() / relative).string(); }

    keel_test::TempFolder folder;
    keel_test::ToolRunner tool_;
    std::string out;
    std::string err;
};

TEST_F(KeelPackTool, HelpVersionAndUsageErrors) {
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(out.find("usage: keel-pack"), std::string::npos);
    EXPECT_EQ(Run("--version"), 0);
    EXPECT_EQ(out.rfind("keel-pack ", 0), 0u);
    const char* usage[] = {"", "frobnicate x.pak", "create", "add x.pak", "list x.pak extra",
                           "create x.pak --sprite-threshold zero", "copy only-one.pak", "list x.pak --bogus",
                           "create x.pak -j 0", "create x.pak -j", "list x.pak -j 2"};
    for (const char* args : usage) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_TRUE(out.empty()) << args;
        EXPECT_FALSE(err.empty()) << args;
    }
    EXPECT_EQ(Run("list \"" + At("missing.pak") + "\""), 1);
}

TEST_F(KeelPackTool, CreateListVerifyExtractAddCopy) {
    std::string pak = "\"" + At("game.pak") + "\"";
    ASSERT_EQ(Run("create " + pak + " -C \"" + At("data") + "\" -q -j 3"), 0) << err;
    ASSERT_EQ(Run("list " + pak), 0);
    EXPECT_NE(out.find("\\maps\\town\\readme.txt"), std::string::npos);
    EXPECT_NE(out.find("\\text\\items.txt"), std::string::npos);
    EXPECT_EQ(out.find("empty.txt"), std::string::npos);  // empty files add nothing
    // Quoted so that sh and cmd.exe both pass the backslash through unchanged.
    ASSERT_EQ(Run("list " + pak + " --json --prefix \"\\text\""), 0);
    EXPECT_EQ(out.rfind("[\n  {\"name\": \"\\\\text\\\\items.txt\"", 0), 0u) << out;
    EXPECT_NE(out.find("\"method\": \"ucl\""), std::string::npos);
    ASSERT_EQ(Run("info " + pak), 0);
    EXPECT_NE(out.find("entries      2"), std::string::npos) << out;
    EXPECT_NE(out.find(": matches"), std::string::npos) << out;
    EXPECT_EQ(Run("verify " + pak), 0) << err;

    ASSERT_EQ(Run("extract " + pak + " -C \"" + At("out") + "\" -q"), 0) << err;
    EXPECT_EQ(folder.Read("out/maps/town/readme.txt"), "the town of Keel\n");
    EXPECT_EQ(folder.Read("out/text/items.txt"), std::string(3000, 'i'));

    folder.Write("data/later/new.txt", "new");
    ASSERT_EQ(Run("add " + pak + " -C \"" + At("data") + "\" later -q"), 0) << err;
    EXPECT_EQ(Run("add " + pak + " -C \"" + At("data") + "\" later -q"), 1);  // already there
    ASSERT_EQ(Run("copy " + pak + " \"" + At("copy.pak") + "\" --prefix \"\\later\" -q"), 0) << err;
    ASSERT_EQ(Run("list \"" + At("copy.pak") + "\""), 0);
    EXPECT_NE(out.find("\\later\\new.txt"), std::string::npos);
    EXPECT_EQ(out.find("readme"), std::string::npos);
    EXPECT_EQ(Run("verify \"" + At("copy.pak") + "\""), 0) << err;
}

TEST_F(KeelPackTool, VerifyFailsOnACrcMismatch) {
    std::string pak = "\"" + At("game.pak") + "\"";
    ASSERT_EQ(Run("create " + pak + " -C \"" + At("data") + "\" -q"), 0) << err;
    std::string list = folder.Read("game.pak.txt");
    size_t line = list.find("\\text\\items.txt");
    ASSERT_NE(line, std::string::npos);
    size_t end = list.find('\n', line);
    list[end - 1] = list[end - 1] == '0' ? '1' : '0';  // last digit of the CRC
    folder.Write("game.pak.txt", list);
    EXPECT_EQ(Run("verify " + pak), 1);
    EXPECT_NE(err.find("CRC"), std::string::npos) << err;
}

}  // namespace
