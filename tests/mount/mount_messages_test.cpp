// keel-mount says clearly why it cannot mount: no /dev/fuse (run in a mount
// namespace whose /dev is empty), or no permission on it (run as another
// user). Both need root to set up and are skipped otherwise.
#include <gtest/gtest.h>

#include <signal.h>

#include "mount_fixture.h"

namespace {

using namespace keel_mount_test;

class MountMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tool = std::getenv("KEEL_MOUNT_TOOL");
        if (tool == nullptr || tool[0] == '\0') GTEST_SKIP() << "KEEL_MOUNT_TOOL is not set";
        if (geteuid() != 0) GTEST_SKIP() << "setting up a machine without FUSE needs root";
        point = t.str() + "/mnt";
        std::filesystem::create_directories(point);
        t.Write("p.pak", "not read: the device check comes first");
        // Other users reach the tool and the folder.
        std::filesystem::permissions(t.path(), std::filesystem::perms::all);
        std::filesystem::permissions(point, std::filesystem::perms::all);
    }
    keel_test::TempFolder t;
    std::string point;
};

TEST_F(MountMessagesTest, MissingDevice) {
    if (!OnPath("unshare")) GTEST_SKIP() << "unshare is missing";
    std::string out;
    if (RunCommand("unshare -m true", &out) != 0) GTEST_SKIP() << "no mount namespaces here: " << out;
    int rc = RunCommand("unshare -m sh -c " +
                            Quote("mount -t tmpfs none /dev && exec " + MountTool() + " " +
                                  t.str() + "/p.pak " + point),
                        &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("/dev/fuse is missing"), std::string::npos) << out;
}

TEST_F(MountMessagesTest, PermissionDenied) {
    if (!OnPath("setpriv")) GTEST_SKIP() << "setpriv is missing";
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "there is no /dev/fuse to be refused";
    struct stat st;
    ASSERT_EQ(stat("/dev/fuse", &st), 0);
    if ((st.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH))
        GTEST_SKIP() << "/dev/fuse is open to every user here";
    if (!OnPath("fusermount3")) GTEST_SKIP() << "fusermount3 is missing";
    std::string out;
    int rc = RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + Quote(MountTool()) + " " +
                            Quote(t.str() + "/p.pak") + " " + Quote(point),
                        &out);
    // The build tree may lie where the other user cannot reach it (a home
    // folder of mode 0700): then the tool or its library cannot be loaded.
    bool unreachable = rc == 126 || rc == 127 || out.find("error while loading shared libraries") != std::string::npos ||
                       (out.find("Permission denied") != std::string::npos && out.find("keel-mount") == std::string::npos);
    if (unreachable) GTEST_SKIP() << "the tool cannot be run as another user here: " << out;
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("permission denied on /dev/fuse"), std::string::npos) << out;
}

}  // namespace

namespace {

using namespace keel_mount_test;

// -f keeps keel-mount in the foreground until the mount is unmounted, and
// -d adds FUSE's trace of every request on standard error.
TEST(MountForegroundTest, ServesUntilUnmountedAndTracesWithD) {
    ASSERT_FALSE(PackTool().empty()) << "KEEL_PACK_TOOL is not set";
    std::string why = WhyNoFuse();
    if (!why.empty()) KEEL_MOUNT_SKIP_("FUSE cannot be used: " + why);
    keel_test::TempFolder t;
    t.Write("src/a.txt", "served in the foreground\n");
    std::string package = t.str() + "/p.pak", point = t.str() + "/mnt", trace = t.str() + "/trace.txt", out;
    ASSERT_TRUE(PackFolder(package, t.str() + "/src", &out)) << out;
    std::filesystem::create_directories(point);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        std::string tool = MountTool();
        execl(tool.c_str(), tool.c_str(), "-d", package.c_str(), point.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        up = ListNames(point) == std::vector<std::string>{"a.txt"};
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    int status = 0;
    if (!up) {
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
        std::string text = ReadFile(trace);
        if (text.find("ermission denied") != std::string::npos || text.find("not permitted") != std::string::npos)
            KEEL_MOUNT_SKIP_("mounting is not allowed here: " + text);
        FAIL() << "keel-mount -d did not mount: " << text;
    }
    EXPECT_EQ(ReadFile(point + "/a.txt"), "served in the foreground\n");
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "keel-mount left the foreground";
    ASSERT_EQ(RunCommand("fusermount3 -u " + Quote(point), &out), 0) << out;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string text = ReadFile(trace);
    EXPECT_NE(text.find("opcode: INIT"), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("opcode: READ"), std::string::npos) << text.substr(0, 2000);
}

}  // namespace
