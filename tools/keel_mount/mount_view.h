// What keel-mount shows: one package, or the host view of the virtual file
// system, with the library's state behind it. Every operation takes the view
// lock shared; reopening after a change takes it alone, so no read ever
// overlaps OpenPackages or ClosePackages (the library asks that).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "keel/filesystem/file.h"
#include "options.h"
#include "package_tree.h"

namespace keel_mount {

struct Attributes {
    bool folder = false;
    uint64_t size = 0;
    int64_t time = 0;
};

// Many readers, one reopening; a waiting reopening holds new readers back so
// a steady stream of reads cannot starve it.
class ViewLock {
public:
    void LockShared();
    void UnlockShared();
    void Lock();
    void Unlock();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int readers_ = 0;
    int waitingWriters_ = 0;
    bool writer_ = false;
};

class MountView {
public:
    // Sets up the library (roots, packages, archives) and builds the tree;
    // false with *error for anything that keeps the mount from working.
    bool Start(const Options& options, std::string* error);
    // Closes packages and archives.
    void Stop();

    // Each returns 0 or a negative errno.
    int GetAttributes(const char* path, Attributes* out);
    int List(const char* path, std::vector<std::pair<std::string, bool>>* out);
    // Reads what the path names now (files are not held open: the kernel
    // is told that opening needs no call). Bytes read, short only at the
    // end of the file; -EIO when the library cannot deliver bytes the file
    // has; -ESTALE when the path names no file any more (a file opened
    // before its package was reopened without it).
    int Read(const char* path, char* buffer, size_t size, off_t offset);
    // One package: its files change only when it is reopened, and every
    // reopening drops the kernel's caches, so they may be kept long.
    bool CachesCanBeKept() const { return !options_.hostView; }

    // True when a watched file (a package, its name list, the settings file)
    // changed since the last (re)opening.
    bool SourcesChanged();
    // Reopens the packages and rebuilds the tree; returns every view path
    // the kernel may hold stale (old and new), to be invalidated.
    std::vector<std::string> Reopen();

private:
    struct SharedGuard;
    keel::IFile* OpenContent(const char* path);
    bool OpenPackagesLocked(std::string* error);
    std::vector<TreePackage> ListedPackages();
    std::string WatchSignature();
    int HostAttributes(const std::string& view, const std::string& library, Attributes* out);
    void HostList(const std::string& view, std::vector<std::pair<std::string, bool>>* out);
    bool DiskFolder(const std::string& view, int64_t* time);
    std::string DiskFileFor(const std::string& view);
    std::vector<std::string> SubComponents(const std::string& view) const;

    Options options_;
    ViewLock lock_;
    PackageTree tree_;
    std::vector<std::string> watched_;
    std::string signature_;
    std::string nativeRoot_, nativeOverride_, packagePrefix_;
    std::vector<std::string> subComponents_;
    std::string settingsLibraryPath_;
    int64_t startTime_ = 0;
    bool packagesOpen_ = false;
    bool archivesOpen_ = false;
};

// View path "/a/b" -> library path "a\b"; false when it does not fit.
bool ToLibraryPath(const char* viewPath, std::string* out);

}  // namespace keel_mount
