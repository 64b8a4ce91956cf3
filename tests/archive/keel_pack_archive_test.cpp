// The archive commands of the keel-pack tool named by the environment
// variable KEEL_PACK_TOOL (skipped when it is not set); what it writes is read
// back through ArchiveFile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive_file.h"
#include "archive_test_util.h"
#include "temp_folder.h"
#include "tool_runner.h"

namespace {

class KeelPackArchive : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so no test needs its own check for the
    // tool.
    void SetUp() override {
        if (!tool_.Find()) GTEST_SKIP() << "KEEL_PACK_TOOL is not set";
        // These 17 bytes, newline included, are the size that the JSON listing test expects.
        folder.Write("data/maps/town/readme.txt", "the town of Keel\n");
        folder.Write("data/Text/Items.txt", std::string(3000, 'i'));
        folder.Write("data/empty.txt", "");
    }
    void TearDown() override { archive.Close(); }

    // Runs the tool with args; the exit code, with standard output and error
    // kept in out and err.
    int Run(const std::string& args) {
        int status = tool_.Run(args, folder);
        // Copied into the fixture, where the next Run overwrites them; a test has to look at them
        // before it runs the tool again.
        out = tool_.out;
        err = tool_.err;
        return status;
    }
    std::string At(const std::string& relative) const { return (folder.path() / relative).string(); }
    // The quotes keep a temp path that contains spaces together as one argument.
    std::string Quoted(const std::string& relative) const { return "\"" + At(relative) + "\""; }

    // The content stored under path in the opened archive; *ok false when absent.
    std::string Read(const char* path, bool* ok) {
        // Works like the reader in the writer's tests: look up the index, fetch the buffer, copy
        // the text, then release the buffer.
        uint32_t index = 0;
        keel::IDataBuffer* content = nullptr;
        *ok = archive.FindEntry(path, &index) && archive.ReadEntry(index, &content);
        if (!*ok) return "";
        std::string text(reinterpret_cast<const char*>(content->GetData()), content->GetSize());
        content->Release();
        return text;
    }

    // Declared before the archive, so the folder outlives the reader of files inside it.
    keel_test::TempFolder folder;
    keel::ArchiveFile archive;
    keel_test::ToolRunner tool_;
    std::string out;
    std::string err;
};

// Wrong usage gives exit code 2 with the message on standard error alone. The rows cover missing
// operands, kinds and methods out of range or not numeric, an option without its value, an option
// given to the wrong command, and one operand too many.
TEST_F(KeelPackArchive, UsageErrors) {
    const char* usage[] = {"archive",
                           "archive x.zvpk",
                           "archive x.zvpk --hash-kind 5 a",
                           "archive x.zvpk --hash-kind 0 a",
                           "archive x.zvpk --check-kind one a",
                           "archive x.zvpk --method 3 a",
                           "archive x.zvpk a --method",
                           "list x.pak --method 1",
                           "archive-list",
                           "archive-list x.zvpk extra"};
    for (const char* args : usage) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_TRUE(out.empty()) << args;
        EXPECT_FALSE(err.empty()) << args;
    }
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(out.find("archive ARCHIVE"), std::string::npos);
    EXPECT_NE(out.find("archive-list ARCHIVE"), std::string::npos);
    // The command line is correct here but the file is absent, so the code is 1 and not 2.
    EXPECT_EQ(Run("archive-list " + Quoted("missing.zvpk")), 1);
}

TEST_F(KeelPackArchive, EveryMethodAndKindReadsBack) {
    for (int method = 0; method <= 2; ++method) {
        for (int kind = 1; kind <= 4; ++kind) {
            SCOPED_TRACE("method " + std::to_string(method) + " kind " + std::to_string(kind));
            // The paths after the options are taken relative to the folder given with -C, so the
            // final dot stores everything below data without that folder's name. Check kind 5 -
            // kind runs 4, 3, 2, 1 and never equals the hash kind, so swapped options would show
            // in the header.
            std::string args = "archive " + Quoted("a.zvpk") + " -C " + Quoted("data") + " --method " +
                               std::to_string(method) + " --hash-kind " + std::to_string(kind) +
                               " --check-kind " + std::to_string(5 - kind) + " -q .";
            ASSERT_EQ(Run(args), 0) << err;
            EXPECT_TRUE(err.empty()) << err;
            ASSERT_TRUE(archive.Open(At("a.zvpk").c_str()));
            keel::ArchiveHeader header;
            ASSERT_TRUE(archive.GetHeader(&header));
            EXPECT_EQ(header.hashKind, kind);
            EXPECT_TRUE(archive.VerifyTables("tool"));
            bool ok = false;
            EXPECT_EQ(Read("maps\\town\\readme.txt", &ok), "the town of Keel\n");
            // Compared inside EXPECT_TRUE, which keeps a mismatch from printing 3000 letters.
            EXPECT_TRUE(Read("text/items.txt", &ok) == std::string(3000, 'i'));
            EXPECT_EQ(Read("empty.txt", &ok), "");
            EXPECT_TRUE(ok);  // empty files are stored too
            // The next round writes the same file again, so the reader must not hold it open.
            archive.Close();

            ASSERT_EQ(Run("archive-list " + Quoted("a.zvpk")), 0) << err;
            // Indexed by method number, so the order has to match the values of --method.
            static const char* const kNames[] = {"plain", "zlib", "ucl"};
            EXPECT_NE(out.find("3 entries, hash kind " + std::to_string(kind) + ", tables ok"), std::string::npos) << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;  // summary, heading, 3 entries
            size_t at = 0;
            // Counts the rows that show this method. The spaces around the name make it match as a
            // column of its own, and each search starts one past the last hit, so the loop moves
            // on and ends.
            int methods = 0;
            while ((at = out.find(std::string(" ") + kNames[method] + " ", at + 1)) != std::string::npos) ++methods;
            EXPECT_EQ(methods, 3) << out;
        }
    }
}

TEST_F(KeelPackArchive, PathsNameFilesAndFoldersBelowTheFolder) {
    // Three ways to name something below the folder: a relative folder with a trailing slash, an
    // absolute path and one that starts with a dot. All are stored under their path below data, as
    // the lookups show.
    std::string args = "archive " + Quoted("a.zvpk") + " -C " + Quoted("data") + " -v maps/town/ " +
                       Quoted("data/Text/Items.txt") + " ./empty.txt";
    ASSERT_EQ(Run(args), 0) << err;
    // The summary goes to standard error, apart from the listing that archive-list prints on
    // standard output.
    EXPECT_NE(err.find("holds 3 entries"), std::string::npos) << err;
    ASSERT_TRUE(archive.Open(At("a.zvpk").c_str()));
    bool ok = false;
    EXPECT_EQ(Read("MAPS\\TOWN\\README.TXT", &ok), "the town of Keel\n");
    EXPECT_TRUE(Read("Text\\Items.txt", &ok) == std::string(3000, 'i'));
    EXPECT_TRUE(ok);
    archive.Close();

    // A missing PATH, one outside the folder and one stored twice fail the
    // run; what could be stored is still written as a valid archive.
    args = "archive " + Quoted("b.zvpk") + " -C " + Quoted("data") + " maps nothing.txt ../x " +
           Quoted("stdout.txt") + " maps/town/readme.txt -q";
    EXPECT_EQ(Run(args), 1);
    // The -q option does not silence errors: every path that failed is still reported.
    EXPECT_NE(err.find("nothing.txt"), std::string::npos) << err;
    EXPECT_NE(err.find("../x"), std::string::npos) << err;
    EXPECT_NE(err.find("does not lie below"), std::string::npos) << err;
    EXPECT_NE(err.find("already stored"), std::string::npos) << err;
    ASSERT_TRUE(archive.Open(At("b.zvpk").c_str()));
    EXPECT_EQ(Read("maps/town/readme.txt", &ok), "the town of Keel\n");
    archive.Close();

    // Nothing stored: no archive.
    EXPECT_EQ(Run("archive " + Quoted("c.zvpk") + " -C " + Quoted("data") + " nothing.txt -q"), 1);
    keel_test::LogOf([&] { EXPECT_FALSE(archive.Open(At("c.zvpk").c_str())); });
}

// Damage to the tables is part of the listing and shows on standard output, while a file without
// the magic is no archive at all and is refused on standard error. Both end with code 1.
TEST_F(KeelPackArchive, ListReportsDamagedTables) {
    ASSERT_EQ(Run("archive " + Quoted("a.zvpk") + " -C " + Quoted("data") + " -q ."), 0) << err;
    std::string bytes = folder.Read("a.zvpk");
    bytes[84] ^= 1;  // the table CRC
    folder.Write("a.zvpk", bytes);
    EXPECT_EQ(Run("archive-list " + Quoted("a.zvpk")), 1);
    EXPECT_NE(out.find("damaged"), std::string::npos) << out;
    // The CRC is still wrong from the step above, yet the message is about the magic, so that is
    // judged first.
    bytes[0] = 'X';
    folder.Write("a.zvpk", bytes);
    EXPECT_EQ(Run("archive-list " + Quoted("a.zvpk")), 1);
    EXPECT_NE(err.find("does not begin with ZVPK"), std::string::npos) << err;
}

// archive-verify reads every entry: a flipped payload byte that the table
// checks cannot see fails it and names the entry; damaged tables and a
// missing magic fail it too.
TEST_F(KeelPackArchive, VerifyReadsEveryEntry) {
    // Method 0 stores the content as it is, which lets the test find the text in the file and hit
    // a payload byte.
    ASSERT_EQ(Run("archive " + Quoted("a.zvpk") + " -C " + Quoted("data") + " --method 0 -q ."), 0) << err;
    EXPECT_EQ(Run("archive-verify " + Quoted("a.zvpk")), 0) << err;
    EXPECT_NE(err.find("3 entries checked, 0 bad"), std::string::npos) << err;
    const std::string good = folder.Read("a.zvpk");
    size_t at = good.find("the town of Keel");
    ASSERT_NE(at, std::string::npos);
    // Offset at + 4 is the first letter of "town", which the flipped bit turns into "uown". Each
    // row also names the message expected, so the three kinds of damage have to be told apart.
    const struct { const char* what; size_t offset; const char* says; } rows[] = {
        {"payload byte", at + 4, "is damaged"},
        {"table CRC", 84, "damaged tables"},
        {"magic", 0, "is not an archive"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts again from the good bytes, so each run sees one damaged byte.
        std::string bytes = good;
        bytes[row.offset] ^= 1;
        folder.Write("a.zvpk", bytes);
        EXPECT_EQ(Run("archive-verify " + Quoted("a.zvpk")), 1);
        EXPECT_NE(err.find(row.says), std::string::npos) << err;
    }
}

// --method by name, archive-list --json, and the summary's plural.
TEST_F(KeelPackArchive, MethodByNameAndJsonList) {
    const char* methods[] = {"plain", "zlib", "ucl"};
    for (const char* method : methods) {
        SCOPED_TRACE(method);
        // Here -C is joined to its value without a space, a form the tool has to accept as well.
        // Only one file lies below maps, hence the singular in the summary.
        ASSERT_EQ(Run("archive " + Quoted("a.zvpk") + " -C" + Quoted("data") + " --method " + method +
                      " maps"), 0) << err;
        EXPECT_NE(err.find("holds 1 entry\n"), std::string::npos) << err;
        ASSERT_EQ(Run("archive-list " + Quoted("a.zvpk") + " --json"), 0) << err;
        // A reverse search limited to position 0 can match only at the start, so this asks whether
        // the output begins with the text.
        EXPECT_EQ(out.rfind("[\n  {\"entry\": 0, \"key\": \"", 0), 0u) << out;
        EXPECT_NE(out.find(std::string("\"method\": \"") + method + "\", \"size\": 17,"), std::string::npos) << out;
        // Without this, size() - 4 would wrap around on shorter output and substr would throw.
        ASSERT_GE(out.size(), 4u);
        EXPECT_EQ(out.substr(out.size() - 4), "}\n]\n") << out;
        // One brace means one object, and so one entry.
        EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 1) << out;
    }
    // An unknown method name counts as wrong usage, so the code is 2, and the message lists the
    // names accepted.
    EXPECT_EQ(Run("archive " + Quoted("a.zvpk") + " --method lzma maps"), 2);
    EXPECT_NE(err.find("plain, zlib or ucl"), std::string::npos) << err;
}

}  // namespace
