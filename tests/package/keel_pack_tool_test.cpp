// Runs the keel-pack tool named by the environment variable KEEL_PACK_TOOL;
// skipped when it is not set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keel/filesystem/vfs.h"
#include "keel/package/package_set.h"
#include "package_fixture.h"
#include "temp_folder.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>
#endif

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
    const char* usage[] = {"", "frobnicate x.pak", "create", "add x.pak", "info x.pak extra",
                           "create x.pak --sprite-threshold zero", "copy only-one.pak", "list x.pak --bogus"};
    for (const char* args : usage) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_TRUE(out.empty()) << args;
        EXPECT_FALSE(err.empty()) << args;
    }
    EXPECT_EQ(Run("list \"" + At("missing.pak") + "\""), 1);
}

TEST_F(KeelPackTool, CreateListVerifyExtractAddCopy) {
    std::string pak = "\"" + At("game.pak") + "\"";
    ASSERT_EQ(Run("create " + pak + " -C \"" + At("data") + "\" -q"), 0) << err;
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

// info checks the header against the file: each damage gives exit 1 and says
// what is wrong; a zero header behind "PACK" (a create that never finished)
// is not taken for an empty package.
TEST_F(KeelPackTool, InfoRefusesADamagedHeaderOrIndex) {
    std::string pak = "\"" + At("game.pak") + "\"";
    ASSERT_EQ(Run("create " + pak + " -C \"" + At("data") + "\" -q"), 0) << err;
    const std::string good = folder.Read("game.pak");
    ASSERT_GT(good.size(), 32u);
    uint32_t indexOffset = 0;
    std::memcpy(&indexOffset, good.data() + 8, 4);
    const struct { const char* what; std::string bytes; const char* says; } rows[] = {
        {"not a package", "KCAP" + good.substr(4), "not a package"},
        {"zero header", std::string("PACK") + std::string(28, '\0') + good.substr(32), "index lies outside"},
        {"cut inside the index", good.substr(0, good.size() - 5), "truncated"},
        {"index byte flipped", good.substr(0, indexOffset + 3) + static_cast<char>(good[indexOffset + 3] ^ 1) +
                                   good.substr(indexOffset + 4), "CRC does not match"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        folder.Write("game.pak", row.bytes);
        EXPECT_EQ(Run("info " + pak), 1);
        EXPECT_NE(err.find(row.says), std::string::npos) << err;
    }
    folder.Write("game.pak", good);
    EXPECT_EQ(Run("info " + pak), 0) << err;
}

#ifndef _WIN32
// Runs the tool directly (no shell) with its files limited to limit bytes,
// so that a write past that size fails as on a full disk; the exit code.
int RunLimited(const char* tool, const std::vector<std::string>& args, rlim_t limit,
               const std::string& errFile) {
    pid_t child = fork();
    if (child == 0) {
        struct rlimit r = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        if (freopen(errFile.c_str(), "w", stderr) == nullptr) _exit(99);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(tool));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool, argv.data());
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An add that cannot write everything on a disk that fills exits 1 naming
// the package and the reason, and the package keeps its old entries with
// their names.
TEST_F(KeelPackTool, AddOnAFullDiskFailsAndKeepsThePackage) {
    std::string pak = At("game.pak");
    ASSERT_EQ(Run("create \"" + pak + "\" -C \"" + At("data") + "\" -q"), 0) << err;
    const std::string before = folder.Read("game.pak");
    // 100,000 bytes that do not compress, stored as they are.
    for (int i = 0; i < 50; ++i)
        folder.Write("more/more/f" + std::to_string(i) + ".bin", keel_test::RandomBytes(2000, i));
    const char* tool = std::getenv("KEEL_PACK_TOOL");
    std::string errFile = At("limited.txt");
    // Room for a few of the new files, for half of them, and for all of
    // them but not the new index.
    for (rlim_t room : {rlim_t(8 * 1024), rlim_t(52 * 1024), rlim_t(100000 + 400)}) {
        EXPECT_EQ(RunLimited(tool, {"add", pak, "-C", At("more"), "more", "-q"}, before.size() + room,
                             errFile), 1) << room;
        std::string said = folder.Read("limited.txt");
        EXPECT_NE(said.find("game.pak"), std::string::npos) << said;
        EXPECT_NE(said.find("File too large"), std::string::npos) << said;
        std::string now = folder.Read("game.pak");
        // Nothing committed, and the tail written meanwhile given back.
        EXPECT_TRUE(now == before) << room << ": " << now.size() << " bytes, was " << before.size();
        ASSERT_EQ(Run("verify \"" + pak + "\""), 0) << err;
        ASSERT_EQ(Run("info \"" + pak + "\""), 0);
        EXPECT_NE(out.find(": matches"), std::string::npos) << out;
    }
}

// A second writer fails at once while the first holds the package; readers
// go on.
TEST_F(KeelPackTool, ASecondWriterFailsAtOnce) {
    std::string pak = "\"" + At("game.pak") + "\"";
    ASSERT_EQ(Run("create " + pak + " -C \"" + At("data") + "\" -q"), 0) << err;
    keel::PackageSet* holder = keel::CreatePackageSet();
    holder->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    char root[4096];
    keel::GetRootPath(root);
    keel::SetRootPath(folder.str().c_str());
    ASSERT_EQ(holder->Open("game.pak", 1, 0), 0);
    folder.Write("data/later/new.txt", "new");
    EXPECT_EQ(Run("add " + pak + " -C \"" + At("data") + "\" later -q"), 1);
    EXPECT_NE(err.find("is being written by another process"), std::string::npos) << err;
    EXPECT_EQ(Run("create " + pak + " -C \"" + At("data") + "\" -q"), 1);
    EXPECT_NE(err.find("is being written by another process"), std::string::npos) << err;
    EXPECT_EQ(Run("verify " + pak), 0) << err;
    EXPECT_EQ(Run("list " + pak), 0) << err;
    EXPECT_TRUE(holder->Close(0));
    holder->Release();
    keel::SetRootPath(root);
    EXPECT_EQ(Run("add " + pak + " -C \"" + At("data") + "\" later -q"), 0) << err;
}
#endif

}  // namespace
