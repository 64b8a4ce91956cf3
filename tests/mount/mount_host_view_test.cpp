// keel-mount --root ...: the host's view of the virtual file system. Every
// file reads as the library's OpenFile opens it (checked against OpenFile in
// this process, configured alike), listings merge disk and packages with
// each name once, and archive entries open by path without being listed.
#include <gtest/gtest.h>

#include "keel/archive/second_package_system.h"
#include "keel/filesystem/package_source.h"
#include "keel/filesystem/vfs.h"
#include "mount_fixture.h"

namespace {

using namespace keel_mount_test;

std::string Library(const std::string& native) {
    std::string out = "\\";
    for (char c : native) out += c == '/' ? '\\' : c;
    return out;
}

class MountHostViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(PackTool().empty()) << "KEEL_PACK_TOOL is not set";
        root = t.str() + "/root";
        over = t.str() + "/over";
        point = t.str() + "/mnt";
        t.Write("root/data/disk.txt", "disk, primary root\n");
        t.Write("over/data/disk.txt", "disk, override root\n");
        t.Write("root/data/both.txt", "both: disk\n");
        t.Write("root/data/Sub/diskdeep.txt", "deep on disk\n");
        t.Write("over/data/over.txt", "only in the override root\n");
        t.Write("root/data/folderfile/inside.txt", "inside a disk folder\n");
        t.Write("p0/data/pk.txt", "package 0\n");
        t.Write("p0/data/both.txt", "both: package\n");
        t.Write("p0/data/sub/deep.txt", "deep in package 0\n");
        t.Write("p0/data/DISK.txt", "disk.txt, packed\n");
        t.Write("p0/data/folderfile", "a packed file where the disk has a folder\n");
        t.Write("p0/other/outside.txt", "outside the sub path\n");
        t.Write("p1/data/pk.txt", "package 1, hidden by package 0\n");
        t.Write("p1/data/p1only.txt", "package 1\n");
        std::string out;
        ASSERT_TRUE(PackFolder(root + "/p0.pak", t.str() + "/p0", &out)) << out;
        ASSERT_TRUE(PackFolder(root + "/p1.pak", t.str() + "/p1", &out)) << out;
        // A listed file that is no package: the run-time reader skips it.
        t.Write("root/broken.pak", "not a package");
        t.Write("root/packages.ini", "[Packages]\n0=p0.pak\n1=broken.pak\n2=p1.pak\n");
        base = "--root " + Quote(root) + " --override " + Quote(over) + " --sub data --packages " +
               Quote(root + "/packages.ini") + " Packages";
    }

    void TearDown() override {
        keel::SetSecondPackageSystemInUse(0);
        keel::CloseSecondPackageSystem();
        keel::ClosePackages();
        keel::SetOverridePath(nullptr);
        keel::SetSubPath("");
        keel::SetPackagesFirst(0);
        keel::SetRootPath(nullptr);
    }

    // This process's file system, set up as the mount's.
    void ConfigureLibrary(bool packagesFirst, const std::string& archiveList) {
        keel::SetRootPath(Library(root).c_str());
        keel::SetOverridePath(Library(over).c_str());
        keel::SetSubPath("data");
        keel::SetPackagesFirst(packagesFirst ? 1 : 0);
        ASSERT_EQ(keel::OpenPackages(Library(root + "/packages.ini").c_str(), "Packages"), 1);
        if (!archiveList.empty()) {
            ASSERT_EQ(keel::OpenSecondPackageSystem(archiveList.c_str(), 4, keel::SECOND_PACKAGE_ARCHIVE_SET), 1);
            keel::SetSecondPackageSystemInUse(1);
        }
    }

    // What OpenFile gives for a view path; "<none>" when it opens nothing.
    static std::string OpenFileBytes(const std::string& view) {
        std::string library;
        for (char c : view) library += c == '/' ? '\\' : c;
        keel::IFile* f = keel::OpenFile(library.c_str(), 0, 0);
        if (f == nullptr) return "<none>";
        std::string bytes(f->GetSize(), '\0');
        uint32_t n = bytes.empty() ? 0 : f->Read(&bytes[0], static_cast<uint32_t>(bytes.size()));
        bytes.resize(n);
        f->Release();
        return bytes;
    }

    // Every file of the mount reads as OpenFile opens it; returns the files.
    std::vector<std::string> ExpectEveryFileAsOpenFile() {
        std::vector<std::string> files = FilesBelow(point);
        for (const std::string& f : files) EXPECT_EQ(ReadFile(point + "/" + f), OpenFileBytes(f)) << f;
        return files;
    }

    keel_test::TempFolder t;
    std::string root, over, point, base;
};

TEST_F(MountHostViewTest, DiskFirst) {
    Mount m;
    KEEL_MOUNT_OR_SKIP(m, base, point);
    ConfigureLibrary(false, "");
    std::vector<std::string> files = ExpectEveryFileAsOpenFile();
    EXPECT_EQ(files, (std::vector<std::string>{"Sub/deep.txt", "Sub/diskdeep.txt", "both.txt", "disk.txt",
                                               "folderfile/inside.txt", "over.txt", "p1only.txt", "pk.txt"}));
    EXPECT_EQ(ListNames(point), (std::vector<std::string>{"Sub", "both.txt", "disk.txt", "folderfile", "over.txt",
                                                          "p1only.txt", "pk.txt"}));
    EXPECT_EQ(ReadFile(point + "/disk.txt"), "disk, override root\n");
    EXPECT_EQ(ReadFile(point + "/both.txt"), "both: disk\n");
    EXPECT_EQ(ReadFile(point + "/pk.txt"), "package 0\n");
    EXPECT_EQ(ReadFile(point + "/SUB/Deep.TXT"), "deep in package 0\n");
    struct stat st;
    ASSERT_EQ(stat((point + "/folderfile").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    struct stat source;
    ASSERT_EQ(stat((point + "/over.txt").c_str(), &st), 0);
    ASSERT_EQ(stat((over + "/data/over.txt").c_str(), &source), 0);
    EXPECT_EQ(st.st_mtime, source.st_mtime);
}

TEST_F(MountHostViewTest, PackagesFirst) {
    Mount m;
    KEEL_MOUNT_OR_SKIP(m, base + " --packages-first", point);
    ConfigureLibrary(true, "");
    ExpectEveryFileAsOpenFile();
    // A name is spelled as the first source in the search order spells it.
    EXPECT_EQ(ListNames(point), (std::vector<std::string>{"DISK.txt", "both.txt", "folderfile", "over.txt",
                                                          "p1only.txt", "pk.txt", "sub"}));
    EXPECT_EQ(ReadFile(point + "/both.txt"), "both: package\n");
    EXPECT_EQ(ReadFile(point + "/disk.txt"), "disk.txt, packed\n");
}

TEST_F(MountHostViewTest, ArchiveEntriesOpenByPathButAreNotListed) {
    t.Write("arc/arc.txt", "in the archive\n");
    t.Write("arc/Sub/arcdeep.txt", "deep in the archive\n");
    t.Write("arc/both.txt", "both: archive\n");
    t.Write("arc/big.bin", PatternText(3000000, 9));
    std::string archive = t.str() + "/game.zvpk", list = t.str() + "/archives.txt", out;
    ASSERT_EQ(RunCommand(Quote(PackTool()) + " archive " + Quote(archive) + " -C " + Quote(t.str() + "/arc") +
                             " . -q",
                         &out),
              0)
        << out;
    t.Write("archives.txt", archive + "\n");

    Mount m;
    KEEL_MOUNT_OR_SKIP(m, base + " --archives " + Quote(list) + " 1 4", point);
    Mount wrongKind;
    std::string skip;
    EXPECT_EQ(wrongKind.Start(base + " --archives " + Quote(list) + " 2 4", t.str() + "/mnt2", &skip), 1);
    EXPECT_NE(wrongKind.output.find("uses path hash kind 1, not 2"), std::string::npos) << wrongKind.output;
    ConfigureLibrary(false, list);
    std::vector<std::string> files = ExpectEveryFileAsOpenFile();
    for (const char* name : {"arc.txt", "Sub/arcdeep.txt", "big.bin"}) {
        EXPECT_EQ(std::count(files.begin(), files.end(), name), 0) << name << " is listed";
        EXPECT_EQ(ReadFile(point + "/" + name), t.Read(std::string("arc/") + name)) << name;
        EXPECT_EQ(ReadFile(point + "/" + name), OpenFileBytes(name)) << name;
    }
    std::string whole = t.Read("arc/big.bin");
    EXPECT_EQ(ReadAt(point + "/big.bin", 2000001, 70000), whole.substr(2000001, 70000));
    struct stat st;
    ASSERT_EQ(stat((point + "/ARC.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 15);
    // The second package system is searched first.
    EXPECT_EQ(ReadFile(point + "/both.txt"), "both: archive\n");
    EXPECT_NE(stat((point + "/none.txt").c_str(), &st), 0);
}

}  // namespace
