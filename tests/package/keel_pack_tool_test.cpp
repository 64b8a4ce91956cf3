// Runs the keel-pack tool named by the environment variable KEEL_PACK_TOOL;
// skipped when it is not set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    std::string Quoted(const std::string& relative) const { return "\"" + At(relative) + "\""; }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(folder.path() / relative); }
    // Creates game.pak from data, quietly.
    void CreateGame() { ASSERT_EQ(Run("create " + Quoted("game.pak") + " -C " + Quoted("data") + " -q"), 0) << err; }
    static size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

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
    std::string added = folder.Read("game.pak");
    EXPECT_EQ(Run("add " + pak + " -C \"" + At("data") + "\" later -q"), 1);  // already there
    EXPECT_NE(err.find("new.txt: is already in the package"), std::string::npos) << err;
    EXPECT_EQ(folder.Read("game.pak"), added);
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

// create scans first: every name that cannot be stored is listed at once,
// and nothing is written unless --skip-bad stores the rest.
TEST_F(KeelPackTool, CreateListsEveryBadNameAndWritesNothing) {
    std::string longName = "data/deep/" + std::string(130, 'n') + ".txt";
    folder.Write(longName, "long");
#ifndef _WIN32
    folder.Write("data/html/index.html", "lower");
    folder.Write("data/html/Index.html", "upper");
    folder.Write("data/tab\tname.txt", "tab");
#endif
    std::string create = "create " + Quoted("game.pak") + " -C " + Quoted("data");
    // A PATH with a .. step names a file that is never found at run time.
    std::string paths = " . maps/../text/items.txt";
    EXPECT_EQ(Run(create + paths), 1);
    EXPECT_FALSE(Exists("game.pak"));
    EXPECT_FALSE(Exists("game.pak.txt"));
    EXPECT_NE(err.find("128 characters or longer"), std::string::npos) << err;
    EXPECT_NE(err.find(".. step"), std::string::npos) << err;
#ifndef _WIN32
    EXPECT_NE(err.find("html/index.html: has the same name as html/Index.html once case is ignored"),
              std::string::npos) << err;
    EXPECT_NE(err.find("TAB or line break"), std::string::npos) << err;
    EXPECT_NE(err.find("4 names cannot be stored; nothing written"), std::string::npos) << err;
#endif

    ASSERT_EQ(Run(create + paths + " --skip-bad"), 0) << err;
    EXPECT_NE(err.find("128 characters or longer"), std::string::npos) << err;
    EXPECT_NE(err.find("left out (--skip-bad)"), std::string::npos) << err;
    ASSERT_EQ(Run("list " + Quoted("game.pak")), 0);
    EXPECT_NE(out.find("\\maps\\town\\readme.txt"), std::string::npos) << out;
    EXPECT_EQ(out.find("nnnn"), std::string::npos) << out;
    EXPECT_EQ(out.find(".."), std::string::npos) << out;
    EXPECT_EQ(Run("verify " + Quoted("game.pak")), 0) << err;

    // --exclude: a pattern without '/' on every step, one with '/' on whole steps.
    const struct { const char* patterns; bool readme; bool items; } rows[] = {
        {" --exclude deep --exclude \"*.txt\"", false, false},
        {" --exclude deep --exclude text", true, false},
        {" --exclude deep --exclude \"maps/t*\" --exclude \"*.html\" --exclude \"tab*\"", false, true},
    };
    std::string excluding = "create " + Quoted("row.pak") + " -C " + Quoted("data");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.patterns);
        std::filesystem::remove(folder.path() / "row.pak");
        int status = Run(excluding + row.patterns + " -q");
        if (!row.readme && !row.items) {
            EXPECT_EQ(status, 1);  // nothing left to store, or bad names: nothing written
            EXPECT_FALSE(Exists("row.pak"));
            continue;
        }
#ifndef _WIN32
        if (!row.items) continue;  // html and tab names are still in the way
#endif
        ASSERT_EQ(status, 0) << err;
        ASSERT_EQ(Run("list " + Quoted("row.pak")), 0);
        EXPECT_EQ(out.find("readme.txt") != std::string::npos, row.readme) << out;
        EXPECT_EQ(out.find("items.txt") != std::string::npos, row.items) << out;
    }
}

// A create that fails leaves nothing behind; --no-clobber keeps an existing
// package that create would otherwise replace.
TEST_F(KeelPackTool, FailedCreateLeavesNothingAndNoClobberKeeps) {
    const char* failing[] = {" -C \"{}missing\"", " -C \"{}data\" nothing.txt"};
    for (const char* args : failing) {
        std::string a = args;
        a.replace(a.find("{}"), 2, At(""));
        SCOPED_TRACE(a);
        EXPECT_EQ(Run("create " + Quoted("game.pak") + a), 1);
        EXPECT_FALSE(Exists("game.pak"));
        EXPECT_FALSE(Exists("game.pak.txt"));
        EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
    }
    CreateGame();
    std::string before = folder.Read("game.pak");
    folder.Write("data/later/new.txt", "new");
    EXPECT_EQ(Run("create " + Quoted("game.pak") + " -C " + Quoted("data") + " --no-clobber"), 1);
    EXPECT_NE(err.find("--no-clobber"), std::string::npos) << err;
    EXPECT_EQ(folder.Read("game.pak"), before);
    ASSERT_EQ(Run("create " + Quoted("game.pak") + " -C " + Quoted("data")), 0) << err;
    EXPECT_NE(folder.Read("game.pak"), before);
    EXPECT_NE(err.find("wrote " + At("game.pak") + " (3 entries) and its name list " + At("game.pak.txt")),
              std::string::npos) << err;
    ASSERT_EQ(Run("help create"), 0);
    EXPECT_NE(out.find("is replaced"), std::string::npos) << out;
}

// --prefix and MEMBER arguments ignore case and '/' versus '\' and take
// whole steps; one that takes nothing exits 1 naming it.
TEST_F(KeelPackTool, SelectionIgnoresCaseAndSeparatorsByWholeSteps) {
    folder.Write("data/maps-old/x.txt", "old");
    // A day old, so that an extracted copy without its time cannot pass for it.
    auto readme = folder.path() / "data/maps/town/readme.txt";
    std::filesystem::last_write_time(readme, std::filesystem::last_write_time(readme) - std::chrono::hours(24));
    CreateGame();
    std::string list = "list " + Quoted("game.pak");
    const char* prefixes[] = {"/MAPS/", "maps", "\\\\Maps\\\\town", "maps/town/readme.txt"};
    for (const char* prefix : prefixes) {
        SCOPED_TRACE(prefix);
        ASSERT_EQ(Run(list + " --prefix \"" + prefix + "\""), 0) << err;
        EXPECT_NE(out.find("readme.txt"), std::string::npos) << out;
        EXPECT_EQ(out.find("maps-old"), std::string::npos) << out;
    }
    EXPECT_EQ(Run(list + " --prefix ma"), 1);
    EXPECT_NE(err.find("--prefix ma"), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;

    ASSERT_EQ(Run(list + " \"MAPS/*/readme.*\" text/ITEMS.txt"), 0) << err;
    EXPECT_NE(out.find("readme.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("items.txt"), std::string::npos) << out;
    EXPECT_EQ(out.find("maps-old"), std::string::npos) << out;
    // Sets and single characters, never across a step.
    const struct { const char* member; bool readme; bool items; } globs[] = {
        {"text/[hi]tems.txt", false, true}, {"text/[!i]*", false, false}, {"maps/town/readm?.txt", true, false},
        {"maps/*.txt", false, false},      {"*/*/*.txt", true, false},   {"[a-m]*", true, false},
    };
    for (const auto& row : globs) {
        SCOPED_TRACE(row.member);
        int status = Run(list + " \"" + row.member + "\"");
        EXPECT_EQ(status, row.readme || row.items ? 0 : 1) << err;
        EXPECT_EQ(out.find("readme.txt") != std::string::npos, row.readme) << out;
        EXPECT_EQ(out.find("items.txt") != std::string::npos, row.items) << out;
    }
    EXPECT_EQ(Run(list + " maps nothere.txt \"z*\""), 1);
    EXPECT_NE(err.find("nothere.txt: not in"), std::string::npos) << err;
    EXPECT_NE(err.find("z*: not in"), std::string::npos) << err;
    EXPECT_EQ(err.find("maps: not in"), std::string::npos) << err;

    ASSERT_EQ(Run("extract " + Quoted("game.pak") + " \"maps/town/*.txt\" -C " + Quoted("out") + " -q"), 0) << err;
    EXPECT_EQ(folder.Read("out/maps/town/readme.txt"), "the town of Keel\n");
    // The file gets the time the name list recorded, the source's to the second.
    auto seconds = [&](const char* relative) {
        auto t = std::filesystem::last_write_time(folder.path() / relative).time_since_epoch();
        return std::chrono::floor<std::chrono::seconds>(t).count();
    };
    EXPECT_EQ(seconds("out/maps/town/readme.txt"), seconds("data/maps/town/readme.txt"));
    EXPECT_FALSE(Exists("out/text"));
    EXPECT_FALSE(Exists("out/maps-old"));
    EXPECT_EQ(Run("extract " + Quoted("game.pak") + " maps/nothere.dat -C " + Quoted("out2")), 1);
    EXPECT_NE(err.find("maps/nothere.dat"), std::string::npos) << err;
}

// copy refuses names already in the target unless --replace, and counts
// what it really copied.
TEST_F(KeelPackTool, CopyRefusesNamesAlreadyInTheTarget) {
    CreateGame();
    std::string copy = "copy " + Quoted("game.pak") + " " + Quoted("copy.pak");
    ASSERT_EQ(Run(copy), 0) << err;
    EXPECT_NE(err.find("copied 2 entries"), std::string::npos) << err;
    std::string once = folder.Read("copy.pak");
    EXPECT_EQ(Run(copy), 1);
    EXPECT_NE(err.find("already in"), std::string::npos) << err;
    EXPECT_NE(err.find("nothing copied"), std::string::npos) << err;
    EXPECT_EQ(folder.Read("copy.pak"), once);
    ASSERT_EQ(Run(copy + " --replace --prefix text"), 0) << err;
    EXPECT_NE(err.find("copied 1 entry "), std::string::npos) << err;
    ASSERT_EQ(Run("list " + Quoted("copy.pak")), 0);
    EXPECT_EQ(Lines(out), 3u) << out;  // the header and two entries
    EXPECT_EQ(Run("verify " + Quoted("copy.pak")), 0) << err;
}

// A package without its name list is intact: verify checks its data by
// decoding and says apart that names are missing; list and info say so.
TEST_F(KeelPackTool, APackageWithoutItsNameListVerifies) {
    CreateGame();
    std::filesystem::remove(folder.path() / "game.pak.txt");
    EXPECT_EQ(Run("verify " + Quoted("game.pak")), 0) << err;
    EXPECT_NE(err.find("2 entries checked, 0 bad"), std::string::npos) << err;
    EXPECT_NE(err.find("no name list"), std::string::npos) << err;
    EXPECT_NE(err.find("checked by decoding only"), std::string::npos) << err;
    ASSERT_EQ(Run("list " + Quoted("game.pak")), 0);
    EXPECT_NE(out.find("#"), std::string::npos) << out;
    EXPECT_NE(err.find("known by hash only"), std::string::npos) << err;
    ASSERT_EQ(Run("info " + Quoted("game.pak")), 0);
    EXPECT_NE(out.find(At("game.pak.txt") + ": not found"), std::string::npos) << out;
    // An entry without a name is still taken by the name that hashes to it.
    ASSERT_EQ(Run("extract " + Quoted("game.pak") + " text/items.txt -C " + Quoted("out") + " -q"), 0) << err;
    int found = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder.path() / "out"))
        found += item.path().filename().string().rfind("hash-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(found, 1);
}

// Each failure is one line, prefixed keel-pack:, with the path as typed,
// saying what is wrong.
TEST_F(KeelPackTool, OneMessagePerFailureWithThePathAsTyped) {
    folder.Write("notes.pak", "this is no package at all, only text");
    const struct { std::string args; std::string says; } rows[] = {
        {"list " + Quoted("notes.pak"), At("notes.pak") + " is not a package"},
        {"extract " + Quoted("missing.pak"), At("missing.pak") + " cannot be opened"},
        {"add " + Quoted("notes.pak") + " -C " + Quoted("data") + " maps", At("notes.pak") + " is not a package"},
        {"create " + Quoted("job/nothere.pak") + " -C " + Quoted("data"), "cannot create " + At("job/nothere.pak")},
        {"copy " + Quoted("notes.pak") + " " + Quoted("copy.pak"), At("notes.pak") + " is not a package"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        EXPECT_EQ(Run(row.args), 1);
        EXPECT_EQ(Lines(err), 1u) << err;
        EXPECT_EQ(err.rfind("keel-pack: ", 0), 0u) << err;
        EXPECT_NE(err.find(row.says), std::string::npos) << err;
    }
    EXPECT_FALSE(Exists("copy.pak"));
}

// help COMMAND and COMMAND --help; options refused where they do nothing;
// -CDIR attached; plurals.
TEST_F(KeelPackTool, HelpPerCommandAndOptionChecks) {
    const char* commands[] = {"create", "add", "list", "extract", "info", "verify", "copy",
                              "archive", "archive-list", "archive-verify"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        ASSERT_EQ(Run(std::string("help ") + command), 0);
        EXPECT_EQ(out.rfind(std::string("usage: keel-pack ") + command + " ", 0), 0u) << out;
        EXPECT_NE(out.find("example:"), std::string::npos) << out;
        std::string help = out;
        ASSERT_EQ(Run(std::string(command) + " --help"), 0);
        EXPECT_EQ(out, help);
        if (std::string(command) != "list") {  // there -h gives sizes for people
            ASSERT_EQ(Run(std::string(command) + " -h"), 0);
            EXPECT_EQ(out, help);
        }
    }
    const char* usage[] = {"help nosuch", "extract x.pak --json", "verify x.pak --json",
                           "list x.pak --sort colour", "create x.pak --replace", "list x.pak --exclude a"};
    for (const char* args : usage) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_FALSE(err.empty()) << args;
    }
    folder.Write("one/only.txt", "1");
    ASSERT_EQ(Run("create " + Quoted("one.pak") + " -C" + Quoted("one")), 0) << err;
    EXPECT_NE(err.find("(1 entry)"), std::string::npos) << err;
    EXPECT_EQ(Run("verify " + Quoted("one.pak")), 0);
    EXPECT_NE(err.find("1 entry checked"), std::string::npos) << err;
}

// Off a terminal only the summary is printed; --progress draws the line
// with percentage, rate and time left, and the summary on a fresh line.
TEST_F(KeelPackTool, ProgressOnlyOnATerminalOrAsked) {
    ASSERT_EQ(Run("create " + Quoted("game.pak") + " -C " + Quoted("data")), 0) << err;
    EXPECT_EQ(Lines(err), 1u) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_EQ(err.rfind("keel-pack: wrote ", 0), 0u) << err;
    ASSERT_EQ(Run("create " + Quoted("game.pak") + " -C " + Quoted("data") + " --progress"), 0) << err;
    EXPECT_NE(err.find("100% "), std::string::npos) << err;
    EXPECT_NE(err.find("MiB/s"), std::string::npos) << err;
    EXPECT_NE(err.find(" left"), std::string::npos) << err;
    size_t summary = err.find("keel-pack: wrote ");
    ASSERT_NE(summary, std::string::npos) << err;
    ASSERT_GT(summary, 0u);
#ifndef _WIN32
    // The line was cleared first (the Windows runner drops every CR it reads).
    EXPECT_EQ(err[summary - 1], '\r') << err;
#endif
    ASSERT_EQ(Run("extract " + Quoted("game.pak") + " -C " + Quoted("out") + " --progress"), 0) << err;
    EXPECT_NE(err.find("100% "), std::string::npos) << err;
}

// list is sorted by name under a header row; --sort and -h.
TEST_F(KeelPackTool, ListSortsByNameWithAHeader) {
    folder.Write("data/b.txt", "bb");
    folder.Write("data/A.txt", "a");
    folder.Write("data/c.txt", "ccc");
    CreateGame();
    auto order = [&](const std::vector<std::string>& names) {
        size_t at = 0;
        for (const std::string& name : names) {
            size_t next = out.find(name, at);
            if (next == std::string::npos) return false;
            at = next;
        }
        return true;
    };
    ASSERT_EQ(Run("list " + Quoted("game.pak")), 0);
    EXPECT_EQ(out.rfind("name ", 0), 0u) << out;
    EXPECT_TRUE(order({"\\A.txt", "\\b.txt", "\\c.txt", "\\maps\\town\\readme.txt", "\\text\\items.txt"})) << out;
    ASSERT_EQ(Run("list " + Quoted("game.pak") + " --sort size -h"), 0);
    EXPECT_TRUE(order({"items.txt", "readme.txt", "c.txt", "b.txt", "A.txt"})) << out;
    EXPECT_NE(out.find(" 2.9K "), std::string::npos) << out;
    ASSERT_EQ(Run("list " + Quoted("game.pak") + " --sort hash --json"), 0);
    EXPECT_EQ(out.rfind("[", 0), 0u) << out;
}

// extract checks each entry against the CRC of the name list before
// writing it.
TEST_F(KeelPackTool, ExtractRefusesAnEntryWhoseCrcDiffers) {
    CreateGame();
    std::string list = folder.Read("game.pak.txt");
    size_t line = list.find("\\text\\items.txt");
    ASSERT_NE(line, std::string::npos);
    size_t end = list.find('\n', line);
    list[end - 1] = list[end - 1] == '0' ? '1' : '0';
    folder.Write("game.pak.txt", list);
    EXPECT_EQ(Run("extract " + Quoted("game.pak") + " -C " + Quoted("out")), 1);
    EXPECT_NE(err.find("does not match the CRC"), std::string::npos) << err;
    EXPECT_FALSE(Exists("out/text/items.txt"));
    EXPECT_EQ(folder.Read("out/maps/town/readme.txt"), "the town of Keel\n");
    EXPECT_NE(err.find("extracted 1 of 2 entries"), std::string::npos) << err;
}

// Two entries whose names land on one output file (a damaged or edited name
// list): the second is reported, never written over the first.
TEST_F(KeelPackTool, ExtractReportsTwoEntriesOfOneOutputFile) {
    CreateGame();
    std::string list = folder.Read("game.pak.txt");
    size_t at = list.find("\\maps\\town\\readme.txt");
    ASSERT_NE(at, std::string::npos);
    list.replace(at, std::string("\\maps\\town\\readme.txt").size(), "\\TEXT\\ITEMS.TXT");
    folder.Write("game.pak.txt", list);
    EXPECT_EQ(Run("extract " + Quoted("game.pak") + " -C " + Quoted("out")), 1);
    EXPECT_NE(err.find("would overwrite"), std::string::npos) << err;
    EXPECT_NE(err.find("extracted 1 of 2 entries"), std::string::npos) << err;
}

}  // namespace
