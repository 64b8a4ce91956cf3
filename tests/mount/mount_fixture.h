// Helpers of the keel-mount tests: whether FUSE can be used here (where it
// cannot, the tests skip, or fail when KEEL_MOUNT_REQUIRE_FUSE is set), mounting
// with the tool named by KEEL_MOUNT_TOOL (packages built with the keel-pack
// tool named by KEEL_PACK_TOOL), unmounting with fusermount3, and reading
// files and listings back.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace keel_mount_test {

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its exit code, with standard output and error kept.
inline int RunCommand(const std::string& command, std::string* output) {
    char name[] = "/tmp/keel-mount-test-out-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return -1;
    close(fd);
    int status = std::system((command + " > " + Quote(name) + " 2>&1").c_str());
    if (output != nullptr) *output = keel_test::TempFolder::ReadFile(name);
    unlink(name);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool OnPath(const char* program) {
    return RunCommand(std::string("command -v ") + program, nullptr) == 0;
}

// Empty when FUSE can be used here; else why not.
inline std::string WhyNoFuse() {
    const char* tool = std::getenv("KEEL_MOUNT_TOOL");
    if (tool == nullptr || tool[0] == '\0') return "KEEL_MOUNT_TOOL is not set (keel-mount not built)";
    if (access("/dev/fuse", F_OK) != 0) return "there is no /dev/fuse on this machine";
    if (!OnPath("fusermount3")) return "fusermount3 is missing (Debian package fuse3)";
    int fd = open("/dev/fuse", O_RDWR);
    if (fd < 0) return std::string("/dev/fuse cannot be opened: ") + strerror(errno);
    close(fd);
    return std::string();
}

inline std::string MountTool() { return std::getenv("KEEL_MOUNT_TOOL"); }
inline std::string PackTool() {
    const char* t = std::getenv("KEEL_PACK_TOOL");
    return t != nullptr ? t : "";
}

// Creates PACKAGE from every file below folder with keel-pack.
inline bool PackFolder(const std::string& package, const std::string& folder, std::string* output) {
    return RunCommand(Quote(PackTool()) + " create " + Quote(package) + " -C " + Quote(folder) + " -q",
                      output) == 0;
}

// A mount of keel-mount, unmounted at the end of its scope.
class Mount {
public:
    // Mounts with args (everything before the mount point): the tool's exit
    // code, its messages in output; *skip says why when the machine forbids
    // the mount (empty otherwise).
    int Start(const std::string& args, const std::string& point, std::string* skip) {
        skip->clear();
        point_ = point;
        std::filesystem::create_directories(point);
        int rc = RunCommand(Quote(MountTool()) + " " + args + " " + Quote(point), &output);
        if (rc == 0) {
            mounted_ = true;
            return 0;
        }
        if (output.find("ermission denied") != std::string::npos ||
            output.find("not permitted") != std::string::npos)
            *skip = "mounting is not allowed here: " + output;
        return rc;
    }
    ~Mount() { Stop(); }
    bool Stop() {
        if (!mounted_) return true;
        mounted_ = false;
        std::string out;
        if (RunCommand("fusermount3 -u " + Quote(point_), &out) == 0) return true;
        RunCommand("fusermount3 -u -z " + Quote(point_), &out);
        return false;
    }
    std::string output;

private:
    std::string point_;
    bool mounted_ = false;
};

// True when KEEL_MOUNT_REQUIRE_FUSE is set: a machine that should mount
// (CI's) then fails these tests instead of skipping them.
inline bool FuseRequired() {
    const char* v = std::getenv("KEEL_MOUNT_REQUIRE_FUSE");
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// Skips the test when FUSE cannot be used (fails it under
// KEEL_MOUNT_REQUIRE_FUSE), mounts otherwise; a failure to mount that is
// not the machine's refusal fails the test.
#define KEEL_MOUNT_SKIP_(why)                                                   \
    do {                                                                         \
        if (keel_mount_test::FuseRequired()) FAIL() << (why);                    \
        GTEST_SKIP() << (why);                                                   \
    } while (0)
#define KEEL_MOUNT_OR_SKIP(mount, args, point)                                   \
    do {                                                                         \
        std::string why_ = keel_mount_test::WhyNoFuse();                         \
        if (!why_.empty()) KEEL_MOUNT_SKIP_("FUSE cannot be used: " + why_);     \
        int rc_ = (mount).Start(args, point, &why_);                             \
        if (rc_ != 0 && !why_.empty()) KEEL_MOUNT_SKIP_(why_);                   \
        ASSERT_EQ(rc_, 0) << (mount).output;                                     \
    } while (0)

inline std::string ReadFile(const std::string& path) { return keel_test::TempFolder::ReadFile(path); }

// Names of a folder (not "." and ".."), sorted.
inline std::vector<std::string> ListNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (struct dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Every file below folder, as paths relative to it with '/'.
inline std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// pread of count bytes at offset; the bytes read, or "<errno N>".
inline std::string ReadAt(const std::string& path, off_t offset, size_t count) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<open errno " + std::to_string(errno) + ">";
    std::string out(count, '\0');
    size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, &out[got], count - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            int e = errno;
            close(fd);
            return "<errno " + std::to_string(e) + ">";
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    out.resize(got);
    return out;
}

inline std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(g());
    return s;
}

// Text that compresses well but is not uniform.
inline std::string PatternText(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::string s;
    while (s.size() < n) s += "line " + std::to_string(g() % 1000) + " of the pattern\n";
    s.resize(n);
    return s;
}

}  // namespace keel_mount_test
