// A package rewritten while it is mounted: keel-mount reopens it and shows
// the new tree and bytes; a file opened before the change reads what its
// path names in the new package, and fails when the path is gone.
#include <gtest/gtest.h>

#include <functional>

#include "mount_fixture.h"

namespace {

using namespace keel_mount_test;

bool WaitFor(const std::function<bool()>& done, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

TEST(MountChangeTest, RewrittenPackageIsReopened) {
    ASSERT_FALSE(PackTool().empty()) << "KEEL_PACK_TOOL is not set";
    keel_test::TempFolder t;
    std::string src = t.str() + "/src", package = t.str() + "/game.pak", point = t.str() + "/mnt";
    t.Write("src/Maps/a.dat", "old contents\n");
    t.Write("src/Maps/gone.txt", "removed by the rewrite\n");
    t.Write("src/big.bin", PatternText(3000000, 5));
    std::string out;
    ASSERT_TRUE(PackFolder(package, src, &out)) << out;

    Mount m;
    KEEL_MOUNT_OR_SKIP(m, Quote(package), point);
    int held = open((point + "/big.bin").c_str(), O_RDONLY);
    int heldGone = open((point + "/Maps/gone.txt").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_GE(heldGone, 0);
    char first[100];
    ASSERT_EQ(pread(held, first, sizeof first, 0), static_cast<ssize_t>(sizeof first));
    ASSERT_EQ(pread(heldGone, first, 4, 0), 4);

    // keel-pack writes the package in place.
    std::filesystem::remove_all(src);
    t.Write("src/Maps/a.dat", "new contents, longer than before\n");
    t.Write("src/Maps/new.txt", "added by the rewrite\n");
    t.Write("src/big.bin", PatternText(2500000, 6));
    ASSERT_TRUE(PackFolder(package, src, &out)) << out;

    ASSERT_TRUE(WaitFor([&] { return ListNames(point + "/Maps") == std::vector<std::string>{"a.dat", "new.txt"}; }, 10))
        << "the mount still lists the old package";
    // The kernel's caches are dropped just after the reopening is visible.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(RunCommand("diff -r " + Quote(src) + " " + Quote(point), &out), 0) << out;
    EXPECT_EQ(ReadFile(point + "/Maps/a.dat"), "new contents, longer than before\n");
    struct stat st;
    EXPECT_NE(stat((point + "/Maps/gone.txt").c_str(), &st), 0);

    std::string now = ReadFile(src + "/big.bin");
    char buffer[4096];
    ASSERT_EQ(pread(held, buffer, sizeof buffer, 1000000), static_cast<ssize_t>(sizeof buffer));
    EXPECT_EQ(std::string(buffer, sizeof buffer), now.substr(1000000, sizeof buffer));
    errno = 0;
    EXPECT_EQ(pread(heldGone, buffer, sizeof buffer, 0), -1);
    // The kernel asks for the attributes again and hears ENOENT, or the read
    // itself reaches keel-mount and hears ESTALE.
    EXPECT_TRUE(errno == ENOENT || errno == ESTALE) << strerror(errno);
    close(held);
    close(heldGone);
}

}  // namespace
