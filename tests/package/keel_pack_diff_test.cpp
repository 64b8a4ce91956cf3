// keel-pack diff (the tool named by KEEL_PACK_TOOL; skipped when it is not
// set): patches made from a base and a new tree are read back over the base
// through the virtual file system, as a game would see them.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "archive/open_file_registry_internal.h"
#include "filesystem/vfs_internal.h"
#include "keel/archive/second_package_system.h"
#include "keel/filesystem/package_source.h"
#include "keel/filesystem/vfs.h"
#include "keel/hash/name_hash.h"
#include "keel/package/pack_name_list.h"
#include "package_fixture.h"
#include "temp_folder.h"
#include "tool_runner.h"

namespace {

using Files = std::map<std::string, std::string>;  // path below the tree ('/' between parts) -> content

class KeelPackDiff : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_.Find()) GTEST_SKIP() << "KEEL_PACK_TOOL is not set";
        keel::ResetFileSystemForTest();
        keel::ResetOpenFilesForTest();
        // Base and new tree: one file unchanged but touched, one changed at
        // the same length, one grown, two added (one only by case of an
        // existing folder), one removed; one large enough for blocks.
        base_ = {{"maps/town/a.txt", "alpha\n"},
                 {"maps/b.dat", keel_test::RandomBytes(5000, 1)},
                 {"text/same.txt", keel_test::TextBytes(30000)},
                 {"text/grows.txt", "short"},
                 {"big/world.bin", keel_test::TextBytes(0x280000)},
                 {"old/gone.txt", "gone"}};
        new_ = base_;
        new_.erase("old/gone.txt");
        new_["maps/b.dat"] = keel_test::RandomBytes(5000, 2);
        new_["text/grows.txt"] = keel_test::TextBytes(9000);
        new_["big/world.bin"][0x210000] = '#';
        new_["MAPS/town/new.txt"] = "new in town";
        new_["sound/a.wav"] = keel_test::RandomBytes(700, 3);
        Write("base", base_);
        Write("new", new_);
        // Times differ but are never compared.
        std::filesystem::last_write_time(folder.path() / "base/text/same.txt",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(9000));
    }
    void TearDown() override {
        keel::ClosePackages();
        keel::CloseSecondPackageSystem();
        keel::ResetOpenFilesForTest();
        keel::ResetFileSystemForTest();
    }

    void Write(const std::string& tree, const Files& files) {
        for (const auto& file : files) folder.Write(tree + "/" + file.first, file.second);
    }
    // Standard output is kept in lower case: where the file system ignores
    // case, MAPS/ and maps/ are one folder, spelt as it was first made.
    int Run(const std::string& args) {
        int status = tool_.Run(args, folder);
        out = tool_.out;
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        err = tool_.err;
        return status;
    }
    std::string Q(const std::string& relative) const { return "\"" + (folder.path() / relative).string() + "\""; }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(folder.path() / relative); }

    // Every file of NEW as OpenPackedFile gives it (the packages, or the
    // second package system while it is in use).
    void ExpectNewReadsBack() {
        for (const auto& file : new_) {
            SCOPED_TRACE(file.first);
            keel::IFile* f = keel::OpenPackedFile(file.first.c_str());
            ASSERT_NE(f, nullptr);
            const void* data = f->GetBuffer();
            std::string got = data != nullptr ? std::string(static_cast<const char*>(data), f->GetSize()) : "";
            f->Release();
            EXPECT_EQ(got.size(), file.second.size());
            EXPECT_TRUE(got == file.second);
        }
    }

    // The names stored in a .pak, from its name list, in lower case.
    std::map<std::string, uint32_t> PackageNames(const std::string& relative) {
        std::map<std::string, uint32_t> names;
        keel::PackNameList list;
        EXPECT_TRUE(list.Load((folder.path() / (relative + ".txt")).string().c_str()));
        for (int32_t i = 0; i < list.Count(); ++i) {
            // In lower case: on a system that ignores case MAPS/ is maps/.
            std::string name = list.Records()[i].name;
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            names[name] = list.Records()[i].size;
        }
        return names;
    }

    keel_test::TempFolder folder;
    keel_test::ToolRunner tool_;
    Files base_;
    Files new_;
    std::string out;
    std::string err;
};

const char kCounts[] = "2 added, 3 changed, 2 unchanged, 1 removed\n";

// Each base kind with each patch kind; a package patch is listed before the
// base package, an archive patch after the base archive.
TEST_F(KeelPackDiff, PatchOverBaseReadsBackEveryNewFile) {
    ASSERT_EQ(Run("create " + Q("base.pak") + " -C " + Q("base") + " -q"), 0) << err;
    ASSERT_EQ(Run("archive " + Q("base.zvpk") + " -C " + Q("base") + " --hash-kind 3 --check-kind 4 . -q"), 0) << err;
    const struct {
        const char* base;
        const char* patch;
    } rows[] = {{"base.pak", "p1.pak"}, {"base", "p2.pak"}, {"base", "p3.zvpk"}, {"base.pak", "p4.zvpk"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.base) + " -> " + row.patch);
        bool archive = std::string(row.patch).find(".zvpk") != std::string::npos;
        std::string kinds = archive ? " --hash-kind 3 --check-kind 4 --method 2" : "";
        std::string args = "diff " + Q(row.base) + " " + Q("new") + " -o " + Q(row.patch) + kinds;
        // A removed file stops the patch unless it is allowed.
        ASSERT_EQ(Run(args), 1);
        EXPECT_NE(out.find("removed  \\old\\gone.txt\n"), std::string::npos) << out;
        EXPECT_NE(out.find(kCounts), std::string::npos) << out;
        EXPECT_NE(err.find("--allow-removed"), std::string::npos) << err;
        EXPECT_FALSE(Exists(row.patch));
        ASSERT_EQ(Run(args + " --allow-removed -q"), 0) << err;
        EXPECT_NE(out.find(kCounts), std::string::npos) << out;

        keel::SetRootPath(folder.str().c_str());
        if (archive) {
            folder.Write("archives.txt", (folder.path() / "base.zvpk").string() + "\n" +
                                             (folder.path() / row.patch).string() + "\n");
            std::string list = (folder.path() / "archives.txt").string();
            ASSERT_EQ(keel::OpenSecondPackageSystem(list.c_str(), 4, keel::SECOND_PACKAGE_ARCHIVE_SET), 1);
            keel::SetSecondPackageSystemInUse(1);
            ExpectNewReadsBack();
            keel::SetSecondPackageSystemInUse(0);
            keel::CloseSecondPackageSystem();
        } else {
            // Only the added and changed files are in the patch.
            std::map<std::string, uint32_t> stored = PackageNames(row.patch);
            EXPECT_EQ(stored.size(), 5u);
            EXPECT_EQ(stored.count("\\maps\\b.dat"), 1u);
            EXPECT_EQ(stored.count("\\maps\\town\\new.txt"), 1u);
            EXPECT_EQ(stored.count("\\big\\world.bin"), 1u);
            EXPECT_EQ(stored.count("\\text\\same.txt"), 0u);
            folder.Write("list.ini", std::string("[Packages]\n0=") + row.patch + "\n1=base.pak\n");
            ASSERT_EQ(keel::OpenPackages("list.ini", "Packages"), 1);
            EXPECT_EQ(keel::GetOpenPackageCount(), 2);
            ExpectNewReadsBack();
            keel::ClosePackages();
        }
    }
}

// Without a name list matching the base package its entries are decoded to
// learn their CRCs, and matched to NEW's files by their name hashes; the
// removed entry has no name left and is shown by its hash.
TEST_F(KeelPackDiff, BaseWithoutItsNameListIsComparedByContent) {
    ASSERT_EQ(Run("create " + Q("base.pak") + " -C " + Q("base") + " -q"), 0) << err;
    std::filesystem::remove(folder.path() / "base.pak.txt");
    ASSERT_EQ(Run("diff " + Q("base.pak") + " " + Q("new") + " -o " + Q("p.pak") + " --allow-removed -q"), 0) << err;
    EXPECT_NE(out.find(kCounts), std::string::npos) << out;
    char hashName[16];
    std::snprintf(hashName, sizeof hashName, "#%08x", keel::HashFileName("\\old\\gone.txt"));
    EXPECT_NE(out.find(std::string("removed  \\") + hashName), std::string::npos) << out;
    EXPECT_NE(err.find("decoded"), std::string::npos) << err;
}

// A package holds no empty file: a new empty file is left out (as create
// leaves it out), one that became empty cannot hide the base's content and
// counts as removed. An archive stores both.
TEST_F(KeelPackDiff, EmptyFilesInAPackagePatch) {
    folder.Write("new/maps/town/a.txt", "");
    folder.Write("new/blank.txt", "");
    folder.Write("new/old/gone.txt", "gone");
    ASSERT_EQ(Run("diff " + Q("base") + " " + Q("new") + " -o " + Q("p.pak") + " -v"), 1);
    EXPECT_NE(out.find("removed  \\maps\\town\\a.txt (empty in new"), std::string::npos) << out;
    EXPECT_NE(out.find("left out \\blank.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("2 added, 3 changed, 2 unchanged, 1 removed\n"), std::string::npos) << out;
    ASSERT_EQ(Run("diff " + Q("base") + " " + Q("new") + " -o " + Q("p.zvpk") + " -q"), 0) << err;
    EXPECT_NE(out.find("3 added, 4 changed, 2 unchanged, 0 removed\n"), std::string::npos) << out;
}

// Nothing new: the counts, exit 0, and no patch file.
TEST_F(KeelPackDiff, IdenticalTreesWriteNoPatch) {
    ASSERT_EQ(Run("create " + Q("base.pak") + " -C " + Q("base") + " -q"), 0) << err;
    ASSERT_EQ(Run("diff " + Q("base.pak") + " " + Q("base") + " -o " + Q("p.pak")), 0) << err;
    EXPECT_EQ(out, "0 added, 0 changed, 6 unchanged, 0 removed\n");
    EXPECT_NE(err.find("no patch written"), std::string::npos) << err;
    EXPECT_FALSE(Exists("p.pak"));
}

TEST_F(KeelPackDiff, UsageErrors) {
    const char* usage[] = {"diff a b",                          // no -o
                           "diff a -o p.pak",                   // no NEW
                           "diff a b -o p.zip",                 // neither kind
                           "diff a.pak b -o a.pak",             // over its base
                           "diff a b -o p.pak --method 1",      // archive options for a package
                           "diff a b c -o p.pak",               // a PATH
                           "list a.pak -o p.pak",               // -o elsewhere
                           "create a.pak --allow-removed",      // --allow-removed elsewhere
                           "diff a b -o p.pak --mtime 0",       // no time 0
                           "diff a b -o p.pak --mtime 4294967296"};
    for (const char* args : usage) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_TRUE(out.empty()) << args;
        EXPECT_FALSE(err.empty()) << args;
    }
    EXPECT_EQ(Run("diff " + Q("missing") + " " + Q("new") + " -o " + Q("p.pak")), 1);
    EXPECT_EQ(Run("diff " + Q("base") + " " + Q("missing") + " -o " + Q("p.pak")), 1);
    EXPECT_FALSE(Exists("p.pak"));
}

}  // namespace
