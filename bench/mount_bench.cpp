// keel-mount: reading every one of 10,000 small files the way cat does
// (open, read until the end, close) from a mounted package, against the same
// files extracted to disk, and against a plain passthrough FUSE folder of
// those extracted files served from this process (FUSE's own crossing, the
// floor for any FUSE file system). All three run in each iteration; the
// counters give each one's milliseconds per pass and the ratios to the disk.
// The mount's first pass, before the kernel holds anything of it, is
// timed on its own (mounted_first_*); later passes find names, attributes
// and pages in the kernel's caches, as the disk's files are in its cache.
// Skipped where FUSE cannot be used.
#ifndef _WIN32

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Has to stand before fuse.h, which chooses the shape of its API from it; the fuse_loop_cfg_*
// calls and the fuse_loop_mt signature used below depend on it.
#define FUSE_USE_VERSION 314
#include <fuse.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "keel/package/package_set.h"

namespace {

const int kFiles = 10000;
const int kFolders = 100;

// Puts a backslash in front and turns each slash into one, so the absolute path /tmp/a becomes
// \\tmp\a, with two leading backslashes. The package calls take this form; the POSIX calls and
// shell commands keep the native one.
std::string LibraryPath(const std::string& native) {
    std::string out = "\\";
    for (char c : native) out += c == '/' ? '\\' : c;
    return out;
}

// ---- The passthrough folder -----------------------------------------------------

std::string g_passthroughSource;

// FUSE hands in paths that start with a slash and are relative to the mount, so plain joining is
// enough: /maps/d1 is read from <source>/maps/d1.
std::string Source(const char* path) { return g_passthroughSource + path; }

// Like the other callbacks, returns 0 or a negated errno, as FUSE expects. lstat describes a
// symbolic link itself rather than its target.
int PassGetAttr(const char* path, struct stat* st, fuse_file_info*) {
    return lstat(Source(path).c_str(), st) == 0 ? 0 : -errno;
}

// Lists the whole folder in one call: fill gets offset 0 for each name, which tells FUSE to do the
// paging itself, so the offset argument can be ignored.
int PassReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                fuse_readdir_flags) {
    DIR* dir = opendir(Source(path).c_str());
    if (dir == nullptr) return -errno;
    while (struct dirent* e = readdir(dir)) fill(buffer, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    closedir(dir);
    return 0;
}

int PassOpen(const char* path, fuse_file_info* fi) {
    int fd = open(Source(path).c_str(), O_RDONLY);
    if (fd < 0) return -errno;
    // The descriptor travels in the file handle: PassRead and PassRelease take it from there and
    // need no path. PassRelease closes it.
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int PassRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    // pread takes its own offset and leaves the descriptor's position alone, so loop threads
    // reading through the same handle cannot disturb each other.
    ssize_t n = pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int PassRelease(const char*, fuse_file_info* fi) {
    close(static_cast<int>(fi->fh));
    return 0;
}

// The cache times decide how often the kernel comes back to this process, so they must match the
// mount being compared, or the ratio would measure caching instead of crossings. A negative
// timeout of 0 means missing names are asked for again each time.
void* PassInit(fuse_conn_info*, fuse_config* config) {
    config->entry_timeout = 1.0;  // as keel-mount
    config->attr_timeout = 1.0;
    config->negative_timeout = 0.0;
    return nullptr;
}

class Passthrough {
public:
    bool Start(const std::string& source, const std::string& point) {
        // The callbacks are plain functions without a pointer to this object, so the source goes
        // through a global. It must be set before the mount can receive requests, and only one
        // source can be served at a time.
        g_passthroughSource = source;
        fuse_operations ops;
        // Operations left null are ones FUSE treats as not implemented.
        memset(&ops, 0, sizeof ops);
        ops.init = PassInit;
        ops.getattr = PassGetAttr;
        ops.readdir = PassReadDir;
        ops.open = PassOpen;
        ops.read = PassRead;
        ops.release = PassRelease;
        // The first entry stands for the program name, which FUSE skips. default_permissions has
        // the kernel check access from the modes PassGetAttr reports.
        const char* argv[] = {"keel-bench-passthrough", "-o", "ro,default_permissions"};
        fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
        fuse_ = fuse_new(&args, &ops, sizeof ops, nullptr);
        // On failure mounted_ stays false and no thread starts; the destructor still destroys a
        // handle that was created.
        if (fuse_ == nullptr || fuse_mount(fuse_, point.c_str()) != 0) return false;
        mounted_ = true;
        // The loop runs on its own thread because fuse_loop_mt blocks until the unmount, while the
        // benchmark reads the folder from this same process.
        loop_ = std::thread([this] {
            fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(config, 16);
            fuse_loop_mt(fuse_, config);
            fuse_loop_cfg_destroy(config);
        });
        return true;
    }
    ~Passthrough() {
        if (fuse_ == nullptr) return;
        if (mounted_) {
            // The order matters: the exit flag and the unmount make the loop return, the join
            // waits for that, and only then may the handle the loop was using be destroyed.
            fuse_exit(fuse_);
            fuse_unmount(fuse_);
        }
        if (loop_.joinable()) loop_.join();
        fuse_destroy(fuse_);
    }

private:
    fuse* fuse_ = nullptr;
    bool mounted_ = false;
    std::thread loop_;
};

// ---- The files ----------------------------------------------------------------------

struct MountSetup {
    // Empty when everything is ready. The constructor reports failure here and returns early, and
    // the benchmark checks it before touching the folders.
    std::string error;
    std::string base, extracted, package, packagePoint, passPoint;
    std::vector<std::string> names;  // relative paths
    Passthrough passthrough;
    bool packageMounted = false;

    MountSetup() {
        // The process id keeps runs that overlap out of each other's folders.
        base = (std::filesystem::temp_directory_path() / ("keel-bench-mount-" + std::to_string(getpid()))).string();
        extracted = base + "/files";
        package = base + "/files.pak";
        packagePoint = base + "/package";
        passPoint = base + "/passthrough";
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            error = "FUSE cannot be used here: /dev/fuse is missing or not open to this user";
            return;
        }
        // A fixed seed gives the same files in each run: 200 to 3,999 bytes, 100 to a folder. File
        // 123, for example, is maps/d23/tile123.dat.
        std::mt19937 g(11);
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "maps/d" + std::to_string(i % kFolders) + "/tile" + std::to_string(i) + ".dat";
            std::filesystem::create_directories(std::filesystem::path(extracted + "/" + name).parent_path());
            std::string text;
            size_t size = 200 + g() % 3800;
            while (text.size() < size) text += "cell " + std::to_string(g() % 500) + " ";
            text.resize(size);
            std::ofstream(extracted + "/" + name, std::ios::binary) << text;
            names.push_back(name);
        }
        keel::PackageSet* set = keel::CreatePackageSet();
        set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
        int32_t slot = set->Open(LibraryPath(package).c_str(), 0, 0);
        set->SetBaseFolder(LibraryPath(extracted).c_str());
        bool added = slot >= 0 && set->AddFolder(slot, ".", nullptr);
        // The package is closed and the set released before the mount tool, a separate process,
        // opens it.
        set->Close(slot);
        set->Release();
        if (!added) {
            error = "the package could not be built";
            return;
        }
        std::filesystem::create_directories(packagePoint);
        std::filesystem::create_directories(passPoint);
        std::string command = std::string("'") + KEEL_MOUNT_TOOL_PATH + "' '" + package + "' '" + packagePoint + "'";
        if (std::system(command.c_str()) != 0) {
            error = "keel-mount could not mount the package (" + command + ")";
            return;
        }
        // Set before the passthrough starts, so that the destructor unmounts the package even when
        // that second mount fails.
        packageMounted = true;
        if (!passthrough.Start(extracted, passPoint)) error = "the passthrough folder could not be mounted";
    }

    ~MountSetup() {
        if (packageMounted) std::system(("fusermount3 -u '" + packagePoint + "'").c_str());
        // The error_code overloads report a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(extracted, ec);
        std::filesystem::remove(package, ec);
        std::filesystem::remove(package + ".txt", ec);
    }
};

// Built on the first call and kept until exit, so a failed setup is not tried again.
MountSetup& Setup() {
    static MountSetup setup;
    return setup;
}

// cat of every file below folder; the bytes read.
uint64_t CatAll(const std::string& folder, const std::vector<std::string>& names) {
    static char buffer[131072];
    uint64_t total = 0;
    for (const std::string& name : names) {
        int fd = open((folder + "/" + name).c_str(), O_RDONLY);
        // 0 for the whole pass, not a partial sum, so one missing file fails the comparison with
        // the expected total.
        if (fd < 0) return 0;
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) total += static_cast<uint64_t>(n);
        close(fd);
    }
    return total;
}

double Seconds(const std::function<void()>& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Mount_Cat10000SmallFiles(benchmark::State& state) {
    MountSetup& s = Setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // Besides giving the total to compare with, this pass brings the extracted files into the page
    // cache before the disk is timed.
    uint64_t expected = CatAll(s.extracted, s.names);
    // The first pass over the mount after mounting: nothing of it is in the
    // kernel's caches yet, every file costs its look-up and read requests.
    uint64_t first = 0;
    double mountFirst = Seconds([&] { first = CatAll(s.packagePoint, s.names); });
    if (first != expected) {
        state.SkipWithError("the first pass over the mount read other bytes than the files hold");
        return;
    }
    double disk = 0, pass = 0, mount = 0;
    for (auto _ : state) {
        uint64_t a = 0, b = 0, c = 0;
        disk += Seconds([&] { a = CatAll(s.extracted, s.names); });
        pass += Seconds([&] { b = CatAll(s.passPoint, s.names); });
        mount += Seconds([&] { c = CatAll(s.packagePoint, s.names); });
        if (a != expected || b != expected || c != expected) {
            state.SkipWithError("a pass read other bytes than the extracted files hold");
            return;
        }
    }
    double n = static_cast<double>(state.iterations());
    state.counters["extracted_ms"] = disk / n * 1000;
    state.counters["passthrough_ms"] = pass / n * 1000;
    state.counters["mounted_ms"] = mount / n * 1000;
    state.counters["mounted_first_ms"] = mountFirst * 1000;
    // The first pass is a single one, so it is set against the average of the others: 0.4 s
    // against 0.5 s over 5 iterations is 4. The ratios of two totals below need no division by n.
    state.counters["mounted_first_vs_extracted"] = mountFirst / (disk / n);
    state.counters["mounted_first_vs_passthrough"] = mountFirst / (pass / n);
    state.counters["mounted_vs_extracted"] = mount / disk;
    state.counters["passthrough_vs_extracted"] = pass / disk;
    state.counters["mounted_vs_passthrough"] = mount / pass;
}
// A fixed count also keeps the library from calling the function repeatedly to find one, which
// would leave later calls without an unread mount.
BENCHMARK(BM_Mount_Cat10000SmallFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

#endif
