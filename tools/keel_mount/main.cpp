// keel-mount: a package, or what a host sees through the virtual file
// system, as a read-only folder (FUSE 3).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "disk_names.h"
#include "fuse_ops.h"
#include "keel/export.h"
#include "keel/platform/log.h"
#include "mount_view.h"
#include "options.h"

namespace {

using keel_mount::EXIT_FAILED;
using keel_mount::EXIT_OK;
using keel_mount::EXIT_USAGE;

// Tries the folders of PATH in turn, or /usr/bin and then /bin when PATH is unset. It stops at the
// first one that holds a program this user may execute.
bool OnPath(const char* program) {
    const char* path = getenv("PATH");
    std::string all = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The last folder has no colon after it, so its end is the size of the string. Start then
    // becomes size + 1 and the loop ends.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Whether FUSE can be used here, with a message saying what is missing.
bool CheckFuse() {
    if (access("/dev/fuse", F_OK) != 0) {
        fprintf(stderr,
                "keel-mount: /dev/fuse is missing: this system offers no FUSE (load the fuse\n"
                "module with modprobe fuse; a container needs the device passed in, for example\n"
                "--device /dev/fuse)\n");
        return false;
    }
    // Root mounts without a helper program. The device is opened outright, so a policy that
    // refuses even root shows up here with its errno.
    if (geteuid() == 0) {
        int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "keel-mount: cannot open /dev/fuse: %s%s\n", strerror(errno),
                    errno == EACCES || errno == EPERM
                        ? " (permission denied: the container or security policy forbids FUSE)"
                        : "");
            return false;
        }
        close(fd);
        return true;
    }
    // libfuse runs this helper to mount on behalf of a user who is not root, so without it the
    // mount would fail later.
    if (!OnPath("fusermount3")) {
        fprintf(stderr,
                "keel-mount: fusermount3 is missing: mounting as a user needs it (Debian: apt-get\n"
                "install fuse3)\n");
        return false;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        fprintf(stderr,
                "keel-mount: permission denied on /dev/fuse: %s (ask for access to the device,\n"
                "or run as root)\n",
                strerror(errno));
        return false;
    }
    return true;
}

// Polls the packages and name lists four times a second and reopens them
// when one changed; the kernel's cached attributes and pages of every path
// are dropped after a reopening.
class ChangeWatch {
public:
    // Both pointers are borrowed and must outlive the thread. Serve therefore stops the watch
    // before it destroys the FUSE handle.
    ChangeWatch(keel_mount::MountView* view, fuse* f) : view_(view), fuse_(f) {}
    void Start() { thread_ = std::thread([this] { Run(); }); }
    void Stop() {
        {
            // The flag changes under the mutex that Run's wait checks it under, so the wake cannot
            // fall between that check and the sleep.
            std::lock_guard<std::mutex> l(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> l(mutex_);
        // A timeout returns false and leads to one poll; a stop returns true and ends the loop
        // without waiting out the 250 ms.
        while (!wake_.wait_for(l, std::chrono::milliseconds(250), [this] { return stop_; })) {
            // Polling and reopening can take long. With the mutex released Stop can set its flag
            // at once, though its join still waits for the current pass.
            l.unlock();
            if (view_->SourcesChanged()) {
                // Reopen has let go of the view lock by now, so requests can run during the
                // invalidation. The result is ignored, as a path the kernel never looked up has
                // nothing to drop.
                for (const std::string& path : view_->Reopen()) fuse_invalidate_path(fuse_, path.c_str());
            }
            l.lock();
        }
    }

    keel_mount::MountView* view_;
    fuse* fuse_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

void LogToStderr() {
    keel::LogParams params;
    memset(&params, 0, sizeof params);
    snprintf(params.directory, sizeof params.directory, "/tmp");
    snprintf(params.name, sizeof params.name, "keel-mount");
    params.outputs = keel::LOG_TO_STDERR;
    keel::LogInit(&params);
}

int Serve(keel_mount::MountView* view, const keel_mount::Options& o) {
    std::string fsname = "fsname=keel-mount:" + (o.hostView ? o.root : o.package);
    // Commas separate mount options, so one inside a path would cut the name short: "/a,b.pak" is
    // shown as "/a_b.pak". Only the displayed name changes.
    for (char& c : fsname)
        if (c == ',') c = '_';
    std::string mountOptions = "ro,default_permissions,subtype=keel," + fsname;
    const char* argv[] = {"keel-mount", "-o", mountOptions.c_str(), "-d"};
    // "-d" stands last in argv, so a count of 3 leaves it out and 4 passes it on.
    fuse_args args = FUSE_ARGS_INIT(o.debug ? 4 : 3, const_cast<char**>(argv));
    fuse_operations ops = keel_mount::MakeOperations(view);
    fuse* f = fuse_new(&args, &ops, sizeof ops, view);
    fuse_opt_free_args(&args);
    if (f == nullptr) {
        fprintf(stderr, "keel-mount: FUSE could not be set up\n");
        return EXIT_FAILED;
    }
    // Mounting comes before going to the background, so a failure still reaches the terminal and
    // the exit code.
    if (fuse_mount(f, o.mountPoint.c_str()) != 0) {
        fprintf(stderr,
                "keel-mount: cannot mount on %s (see FUSE's message above; permission denied\n"
                "means this system or container does not allow FUSE mounts)\n",
                o.mountPoint.c_str());
        fuse_destroy(f);
        return EXIT_FAILED;
    }
    int result = EXIT_FAILED;
    fuse_session* session = fuse_get_session(f);
    if (fuse_daemonize(o.foreground ? 1 : 0) == 0 && fuse_set_signal_handlers(session) == 0) {
        // Threads do not survive the fork in fuse_daemonize, so the watch may start only after it.
        ChangeWatch watch(view, f);
        watch.Start();
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(config, 16);
        result = fuse_loop_mt(f, config) == 0 ? EXIT_OK : EXIT_FAILED;
        fuse_loop_cfg_destroy(config);
        watch.Stop();
        fuse_remove_signal_handlers(session);
    }
    // Also reached when daemonizing or the signal handlers failed: the mount is undone and the
    // result is still EXIT_FAILED.
    fuse_unmount(f);
    fuse_destroy(f);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    keel_mount::Options o;
    std::string error;
    if (!keel_mount::ParseOptions(argc, argv, &o, &error)) {
        fprintf(stderr, "keel-mount: %s (see keel-mount --help)\n", error.c_str());
        return EXIT_USAGE;
    }
    if (o.help) {
        keel_mount::PrintUsage();
        return EXIT_OK;
    }
    if (o.version) {
        printf("keel-mount %d.%d.%d\n", KEEL_VERSION_MAJOR, KEEL_VERSION_MINOR, KEEL_VERSION_PATCH);
        return EXIT_OK;
    }
    // The mount point and FUSE are checked before the view starts, so packages are opened only
    // when a mount can follow.
    keel_mount::DiskStatus point = keel_mount::StatPath(o.mountPoint);
    if (!point.exists || !point.folder) {
        fprintf(stderr, "keel-mount: the mount point %s is not a folder\n", o.mountPoint.c_str());
        return EXIT_FAILED;
    }
    if (!CheckFuse()) return EXIT_FAILED;
    if (o.debug) LogToStderr();
    keel_mount::MountView view;
    // Start can fail with the packages already open. Stop closes only what is marked open, so it
    // is called on this path too.
    if (!view.Start(o, &error)) {
        fprintf(stderr, "keel-mount: %s\n", error.c_str());
        view.Stop();
        return EXIT_FAILED;
    }
    int result = Serve(&view, o);
    view.Stop();
    return result;
}
