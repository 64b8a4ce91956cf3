/*
 * Answers the mount's requests by looking paths up in the package tree and on disk and reading
 * contents through the library, either for one package or for a host's merged sources. Start
 * configures the library and opens its sources before requests are served, and Stop closes them.
 * Requests hold the view lock shared, while Reopen holds it alone to replace the packages and the
 * tree together. SourcesChanged compares the watched files with the signature taken at the last
 * opening and so tells when Reopen is due. Each read opens its file anew by path, so no file
 * object outlives the lock.
 */
#include "mount_view.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "disk_names.h"
#include "keel/archive/second_package_system.h"
#include "keel/filesystem/package_source.h"
#include "keel/filesystem/packed_file_by_hash.h"
#include "keel/filesystem/settings.h"
#include "keel/filesystem/vfs.h"
#include "keel/package/pack_name_list.h"

namespace keel_mount {

// ---- Lock ------------------------------------------------------------------------

void ViewLock::LockShared() {
    // Waiting writers block new readers too, so a thread that already holds the lock shared must
    // not take it again: with a writer queued in between, both would wait forever.
    std::unique_lock<std::mutex> l(mutex_);
    changed_.wait(l, [this] { return !writer_ && waitingWriters_ == 0; });
    ++readers_;
}

void ViewLock::UnlockShared() {
    std::unique_lock<std::mutex> l(mutex_);
    // Only the last reader to leave can make a writer's condition true, so the earlier ones wake
    // nobody.
    if (--readers_ == 0) changed_.notify_all();
}

void ViewLock::Lock() {
    std::unique_lock<std::mutex> l(mutex_);
    ++waitingWriters_;
    changed_.wait(l, [this] { return !writer_ && readers_ == 0; });
    // The count drops and writer_ rises under one hold of the mutex, so no reader can slip in
    // between.
    --waitingWriters_;
    writer_ = true;
}

void ViewLock::Unlock() {
    std::unique_lock<std::mutex> l(mutex_);
    writer_ = false;
    // Readers and writers wait on the same condition variable, so all are woken and each checks
    // its own condition again.
    changed_.notify_all();
}

// Holds the lock shared for a scope, so the early returns of an operation release it as well.
struct MountView::SharedGuard {
    explicit SharedGuard(ViewLock& lock) : lock_(lock) { lock_.LockShared(); }
    ~SharedGuard() { lock_.UnlockShared(); }
    ViewLock& lock_;
};

// ---- Paths -----------------------------------------------------------------------

bool ToLibraryPath(const char* viewPath, std::string* out) {
    // All leading slashes go, so the view's root "/" becomes an empty library path.
    const char* p = viewPath;
    while (*p == '/') ++p;
    out->clear();
    for (; *p != '\0'; ++p) *out += *p == '/' ? '\\' : *p;
    // Strictly less, which leaves room for the final null in a buffer of KEEL_MAX_PATH characters.
    return out->size() < static_cast<size_t>(keel::KEEL_MAX_PATH);
}

namespace {

// Empty components are dropped: "/a//b/" gives "a" and "b", and "/" gives an empty list, which
// stands for the root itself.
std::vector<std::string> SplitView(const std::string& view) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < view.size()) {
        size_t end = view.find('/', start);
        if (end == std::string::npos) end = view.size();
        if (end > start) out.push_back(view.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A native path from a library disk path, with case resolved as the
// library's backend resolves it (a missing file stays as spelled).
std::string ResolveLibraryFile(const std::string& libraryPath) {
    std::string native = NativePath(libraryPath);
    // The search for the right case starts at "/", so only an absolute path can be resolved;
    // others are returned unchanged.
    if (native.empty() || native[0] != '/') return native;
    std::string resolved;
    if (ResolveNoCase("/", SplitView(native), &resolved)) return resolved;
    return native;
}

// The name list beside a package, by the library's own naming rule.
std::string NameListOf(const std::string& package) {
    // The 64 spare characters are for what the format adds and the final null. snprintf cuts a
    // longer result instead of writing past the end.
    std::vector<char> text(package.size() + 64);
    snprintf(text.data(), text.size(), PACK_NAME_LIST_FORMAT, package.c_str());
    return text.data();
}

std::string GetSetting(void (*getter)(char*)) {
    char text[keel::KEEL_MAX_PATH];
    getter(text);
    return text;
}

// Checks the archives before the library opens the set, so that a mismatch can be reported with
// the archive's name. The list holds one path per line, and the first archive that does not fit
// ends the check.
bool ArchiveHashKinds(const std::string& listPath, int32_t hashKind, std::string* error) {
    FILE* list = fopen(listPath.c_str(), "rb");
    if (list == nullptr) {
        *error = "cannot read the archive list " + listPath;
        return false;
    }
    char line[keel::KEEL_MAX_PATH];
    bool ok = true;
    while (ok && fgets(line, sizeof line, list) != nullptr) {
        std::string name = line;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        // An empty line ends the list, also one that held just a line break; lines after it are
        // not read.
        if (name.empty()) break;
        FILE* archive = fopen(name.c_str(), "rb");
        unsigned char header[168];
        bool read = archive != nullptr && fread(header, sizeof header, 1, archive) == 1;
        if (archive != nullptr) fclose(archive);
        // A file shorter than the 168 bytes fails the read. The header is compared only after a
        // full read, as it is uninitialised before.
        if (!read || memcmp(header, "ZVPK", 4) != 0) {
            *error = "the archive " + name + " cannot be read or is no archive";
            ok = false;
        } else if (header[112] != hashKind) {
            *error = "the archive " + name + " uses path hash kind " + std::to_string(header[112]) +
                     ", not " + std::to_string(hashKind);
            ok = false;
        }
    }
    fclose(list);
    return ok;
}

}  // namespace

// The sub path comes first, because disk lookups start at a root: sub path "game" and view "/a/b"
// give "game", "a", "b".
std::vector<std::string> MountView::SubComponents(const std::string& view) const {
    std::vector<std::string> c = subComponents_;
    for (std::string& s : SplitView(view)) c.push_back(std::move(s));
    return c;
}

// ---- Opening the library's sources -------------------------------------------------

// The packages the settings section lists, found as the run-time reader finds
// them: the folder key or the primary root, then each numbered key in turn.
std::vector<TreePackage> MountView::ListedPackages() {
    std::vector<TreePackage> out;
    if (!options_.hostView) {
        // The name list is derived from the package's real path, not from the temporary link it is
        // opened through.
        std::string native = AbsolutePath(options_.package);
        out.push_back(TreePackage{native, LibraryPath(NameListOf(native))});
        return out;
    }
    // A host view without package settings is valid and has an empty list here.
    if (options_.packageSettings.empty()) return out;
    keel::ISettings* settings = keel::OpenSettingsFile(settingsLibraryPath_.c_str(), 1, 0);
    if (settings == nullptr) return out;
    const char* section = options_.packageSection.c_str();
    char value[64];
    std::string folder = settings->GetStringDefault(section, "folder", "", value, sizeof value)
                             ? std::string(value)
                             : GetSetting(keel::GetRootPath);
    // Names are appended directly, so "data" needs its separator to give "data\a.pak". An empty
    // folder stays empty, which keeps the names relative to the root.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    std::string overrideRoot = GetSetting(keel::GetOverridePath);
    std::string primaryRoot = GetSetting(keel::GetRootPath);
    for (int i = 0; i < 32; ++i) {
        // The keys must run from 0 without a gap: with 0, 1 and 3 present, only two packages are
        // found.
        if (!settings->GetStringDefault(section, std::to_string(i).c_str(), "", value, sizeof value) ||
            value[0] == '\0')
            break;
        std::string library = folder + value;
        char full[keel::KEEL_MAX_PATH];
        std::string native;
        if (!overrideRoot.empty()) {
            keel::MakeFullPath(full, overrideRoot.c_str(), library.c_str());
            native = ResolveLibraryFile(full);
            DiskStatus s = StatPath(native);
            // Under the override root only an existing file counts; otherwise the primary root is
            // used. That second path is kept even when nothing is there, so the missing package is
            // still watched.
            if (!s.exists || s.folder) native.clear();
        }
        if (native.empty()) {
            keel::MakeFullPath(full, primaryRoot.c_str(), library.c_str());
            native = ResolveLibraryFile(full);
        }
        out.push_back(TreePackage{native, LibraryPath(NameListOf(native))});
    }
    settings->Release();
    return out;
}

// Signatures are joined in the order of watched_, so two results can be compared only while that
// list is the same. OpenPackagesLocked refills the list before it stores a new signature.
std::string MountView::WatchSignature() {
    std::string s;
    for (const std::string& path : watched_) s += FileSignature(path) + "|";
    return s;
}

// Opens the packages of the single-package mount through a settings file of
// its own: a temporary folder with the settings and a link to the package
// (the reader's settings values hold at most 63 characters, so the package
// is named by a short link). The folder is removed once the package is open.
static bool OpenSinglePackage(const std::string& package, std::string* error) {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                         "/keel-mount-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable copy with its
    // own final null.
    std::vector<char> name(folder.begin(), folder.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        *error = "cannot create a temporary folder under " + folder;
        return false;
    }
    std::string dir = name.data();
    std::string link = dir + "/p.pak", settings = dir + "/packages.ini";
    bool ok = symlink(package.c_str(), link.c_str()) == 0;
    FILE* f = ok ? fopen(settings.c_str(), "wb") : nullptr;
    ok = f != nullptr && fputs("[Packages]\n0=p.pak\n", f) >= 0;
    // Buffered text may reach the disk only on closing, so a failed fclose counts as a failed
    // write.
    if (f != nullptr && fclose(f) != 0) ok = false;
    if (ok) {
        // The settings name p.pak without a folder, so the root path must point at the temporary
        // folder before the packages are opened.
        keel::SetRootPath(LibraryPath(dir).c_str());
        ok = keel::OpenPackages(LibraryPath(settings).c_str(), "Packages") != 0;
    }
    // Runs after success and failure alike. Both files go before the folder, since rmdir removes
    // only an empty one.
    unlink(settings.c_str());
    unlink(link.c_str());
    rmdir(dir.c_str());
    if (!ok) *error = "cannot set up the package list in " + dir;
    return ok;
}

// No other operation may run meanwhile: Start calls this before requests are served, and Reopen
// with the lock held alone.
bool MountView::OpenPackagesLocked(std::string* error) {
    std::vector<TreePackage> packages = ListedPackages();
    watched_.clear();
    if (options_.hostView) {
        if (!options_.packageSettings.empty()) watched_.push_back(NativePath(settingsLibraryPath_));
    }
    for (const TreePackage& p : packages) {
        watched_.push_back(p.nativePath);
        watched_.push_back(NameListOf(p.nativePath));
    }
    // Taken before the packages are opened. A file that changes during the opening then differs
    // from it at the next poll and causes another reopening; a later signature would hide that
    // change.
    signature_ = WatchSignature();
    if (!options_.hostView) {
        if (!OpenSinglePackage(packages[0].nativePath, error)) return false;
    } else if (!options_.packageSettings.empty() &&
               keel::OpenPackages(settingsLibraryPath_.c_str(), options_.packageSection.c_str()) == 0) {
        *error = "cannot read the settings file " + options_.packageSettings;
        return false;
    }
    // Set before the tree is built, so that Stop closes the packages even when building fails.
    packagesOpen_ = true;
    int64_t folderTime = startTime_;
    if (!options_.hostView) {
        DiskStatus s = StatPath(packages[0].nativePath);
        if (s.exists) folderTime = s.time;
    }
    // A listed package the run-time reader skips is skipped here too.
    return tree_.Build(packages, packagePrefix_, !options_.hostView, options_.hostView, folderTime,
                       error);
}

bool MountView::Start(const Options& options, std::string* error) {
    // FUSE moves the process to "/" once mounted: every path is made
    // absolute now, so reopening later finds the same files.
    options_ = options;
    for (std::string* path : {&options_.package, &options_.root, &options_.overrideRoot,
                              &options_.packageSettings, &options_.archiveList})
        *path = AbsolutePath(*path);
    startTime_ = static_cast<int64_t>(time(nullptr));
    if (!options_.hostView) {
        DiskStatus s = StatPath(AbsolutePath(options_.package));
        if (!s.exists || s.folder) {
            *error = "the package " + options_.package + " is not a file";
            return false;
        }
        return OpenPackagesLocked(error);
    }
    nativeRoot_ = AbsolutePath(options_.root);
    if (!StatPath(nativeRoot_).folder) {
        *error = "the root " + options_.root + " is not a folder";
        return false;
    }
    // The roots and the sub path are set before the packages are opened, because ListedPackages
    // reads both roots back from the library.
    keel::SetRootPath(LibraryPath(nativeRoot_).c_str());
    if (!options_.overrideRoot.empty()) {
        nativeOverride_ = AbsolutePath(options_.overrideRoot);
        if (!StatPath(nativeOverride_).folder) {
            *error = "the override root " + options_.overrideRoot + " is not a folder";
            return false;
        }
        keel::SetOverridePath(LibraryPath(nativeOverride_).c_str());
    }
    keel::SetSubPath(options_.subPath.c_str());
    packagePrefix_ = GetSetting(keel::GetSubPath);
    subComponents_ = SplitView(NativePath(packagePrefix_));
    keel::SetPackagesFirst(options_.packagesFirst ? 1 : 0);
    if (!options_.packageSettings.empty())
        settingsLibraryPath_ = LibraryPath(AbsolutePath(options_.packageSettings));
    if (!OpenPackagesLocked(error)) return false;
    if (!options_.archiveList.empty()) {
        std::string list = AbsolutePath(options_.archiveList);
        if (!ArchiveHashKinds(list, options_.archiveHashKind, error)) return false;
        if (keel::OpenSecondPackageSystem(list.c_str(), options_.archiveSearchMode,
                                          keel::SECOND_PACKAGE_ARCHIVE_SET) == 0) {
            *error = "the archive set of " + options_.archiveList + " does not open";
            return false;
        }
        keel::SetSecondPackageSystemInUse(1);
        archivesOpen_ = true;
    }
    return true;
}

// The flags let this run after a Start that failed halfway, and more than once. The archives were
// opened last, so they are taken out of use and closed first.
void MountView::Stop() {
    if (archivesOpen_) {
        keel::SetSecondPackageSystemInUse(0);
        keel::CloseSecondPackageSystem();
        archivesOpen_ = false;
    }
    if (packagesOpen_) keel::ClosePackages();
    packagesOpen_ = false;
}

bool MountView::SourcesChanged() {
    SharedGuard g(lock_);
    return WatchSignature() != signature_;
}

std::vector<std::string> MountView::Reopen() {
    lock_.Lock();
    // The old paths are collected before the tree is replaced. A path in both trees is returned
    // twice.
    std::vector<std::string> paths = tree_.Paths();
    keel::ClosePackages();
    std::string error;
    if (!OpenPackagesLocked(&error)) {
        fprintf(stderr, "keel-mount: reopening after a change: %s\n", error.c_str());
        std::string ignored;
        // An empty tree replaces the old one, so no request finds an entry of the earlier
        // packages. The signature was already renewed, so the next attempt waits for another
        // change to a watched file.
        tree_.Build({}, "", false, true, startTime_, &ignored);
    }
    std::vector<std::string> now = tree_.Paths();
    lock_.Unlock();
    paths.insert(paths.end(), now.begin(), now.end());
    return paths;
}


// ---- The host view -------------------------------------------------------------

bool MountView::DiskFolder(const std::string& view, int64_t* time) {
    std::vector<std::string> components = SubComponents(view);
    // The override root is tried first and so gives the time when both roots have the folder. A
    // file of that name there does not end the search.
    for (const std::string* root : {&nativeOverride_, &nativeRoot_}) {
        std::string native;
        if (root->empty() || !ResolveNoCase(*root, components, &native)) continue;
        DiskStatus s = StatPath(native);
        if (s.exists && s.folder) {
            *time = s.time;
            return true;
        }
    }
    return false;
}

// The disk file the library's disk source opens: under the override root
// when it has the file, else under the primary root.
std::string MountView::DiskFileFor(const std::string& view) {
    std::vector<std::string> components = SubComponents(view);
    std::string native;
    if (!nativeOverride_.empty() && ResolveNoCase(nativeOverride_, components, &native)) {
        DiskStatus s = StatPath(native);
        if (s.exists && !s.folder) return native;
    }
    if (ResolveNoCase(nativeRoot_, components, &native)) return native;
    return std::string();
}

int MountView::HostAttributes(const std::string& view, const std::string& library,
                              Attributes* out) {
    int64_t time = 0;
    int32_t node = tree_.Find(view);
    // A folder in any source wins over a file of the same name. For "/" the disk is not asked, so
    // time stays 0 and the tree node's time or the start time is used.
    if (view == "/" || DiskFolder(view, &time) || (node >= 0 && tree_.Node(node).folder)) {
        out->folder = true;
        out->time = time != 0 ? time : (node >= 0 ? tree_.Node(node).time : startTime_);
        return 0;
    }
    // The library decides which source provides the file, so the size belongs to the same content
    // that a read delivers.
    keel::IFile* file = keel::OpenFile(library.c_str(), 0, 0);
    if (file == nullptr) return -ENOENT;
    out->folder = false;
    out->size = file->GetSize();
    bool packed = file->IsInPackage() != 0;
    file->Release();
    // The fallback, kept when the disk file is not found or a packed file has no node in the tree.
    out->time = startTime_;
    if (!packed) {
        DiskStatus s = StatPath(DiskFileFor(view));
        if (s.exists) out->time = s.time;
    } else if (node >= 0) {
        out->time = tree_.Node(node).time;
    }
    return 0;
}

void MountView::HostList(const std::string& view, std::vector<std::pair<std::string, bool>>* out) {
    // Maps each folded name to its index in out. The first source to add a name fixes its
    // spelling: "Data" followed by "data" stays one entry, "Data".
    std::unordered_map<std::string, size_t> seen;
    auto add = [&](const std::string& name, bool folder) {
        std::string key = FoldName(name);
        auto it = seen.find(key);
        if (it != seen.end()) {
            // A folder in any source shows as a folder.
            if (folder) (*out)[it->second].second = true;
            return;
        }
        seen[key] = out->size();
        out->emplace_back(name, folder);
    };
    auto disk = [&] {
        std::vector<std::string> components = SubComponents(view);
        for (const std::string* root : {&nativeOverride_, &nativeRoot_}) {
            std::string native;
            if (root->empty() || !ResolveNoCase(*root, components, &native)) continue;
            for (const DiskEntry& e : ListFolder(native)) add(e.name, e.folder);
        }
    };
    auto packages = [&] {
        int32_t node = tree_.Find(view);
        if (node < 0 || !tree_.Node(node).folder) return;
        for (int32_t child : tree_.Node(node).children)
            add(tree_.Node(child).name, tree_.Node(child).folder);
    };
    // The same order the library was given in Start, so a shared name is spelled as in the source
    // searched first.
    if (options_.packagesFirst) {
        packages();
        disk();
    } else {
        disk();
        packages();
    }
}

// ---- Operations --------------------------------------------------------------------

int MountView::GetAttributes(const char* path, Attributes* out) {
    std::string library;
    if (!ToLibraryPath(path, &library)) return -ENAMETOOLONG;
    SharedGuard g(lock_);
    if (options_.hostView) return HostAttributes(path, library, out);
    int32_t node = tree_.Find(path);
    if (node >= 0) {
        const TreeNode& n = tree_.Node(node);
        out->folder = n.folder;
        out->size = n.size;
        out->time = n.time;
        return 0;
    }
    // An entry the name list does not name, asked for by its real name.
    keel::IFile* file = keel::OpenPackedFile(library.c_str());
    if (file == nullptr) return -ENOENT;
    out->folder = false;
    out->size = file->GetSize();
    out->time = tree_.Node(0).time;
    file->Release();
    return 0;
}

int MountView::List(const char* path, std::vector<std::pair<std::string, bool>>* out) {
    Attributes a;
    int r = GetAttributes(path, &a);
    if (r != 0) return r;
    if (!a.folder) return -ENOTDIR;
    // Taken only after GetAttributes has released it. A reopening can fall in between, so the path
    // is looked up again and may be gone.
    SharedGuard g(lock_);
    if (options_.hostView) {
        HostList(path, out);
        return 0;
    }
    int32_t node = tree_.Find(path);
    if (node < 0) return -ENOENT;
    for (int32_t child : tree_.Node(node).children)
        out->emplace_back(tree_.Node(child).name, tree_.Node(child).folder);
    return 0;
}

// The file a view path names now, opened through the library; null when
// the path names no file. Called with the view lock held.
keel::IFile* MountView::OpenContent(const char* path) {
    std::string library;
    if (!ToLibraryPath(path, &library)) return nullptr;
    if (!options_.hostView) {
        int32_t node = tree_.Find(path);
        if (node < 0) return keel::OpenPackedFile(library.c_str());
        if (tree_.Node(node).folder) return nullptr;
        // Opening by hash also works for entries without a real name, which the library could not
        // find by the name shown.
        return keel::OpenPackedFileByHash(tree_.Node(node).hash);
    }
    Attributes a;
    // The same test as for attributes, so a name shown as a folder cannot be read as a file.
    if (HostAttributes(path, library, &a) != 0 || a.folder) return nullptr;
    return keel::OpenFile(library.c_str(), 0, 0);
}

int MountView::Read(const char* path, char* buffer, size_t size, off_t offset) {
    // Held until the content is released, so no reopening can close a package in the middle of a
    // read.
    SharedGuard g(lock_);
    keel::IFile* content = OpenContent(path);
    // A file opened before its package was reopened without it.
    if (content == nullptr) return -ESTALE;
    uint64_t length = content->GetSize();
    int result = 0;
    if (offset < 0 || static_cast<uint64_t>(offset) >= length) {
        result = 0;
    } else if (static_cast<uint64_t>(offset) > 0x7FFFFFFFull) {
        result = -EFBIG;  // the file interface seeks with 32-bit offsets
    } else if (content->Seek(static_cast<int32_t>(offset), 0) != offset) {
        result = -EIO;
    } else {
        // Cut at the end of the file: length 10, offset 8 and size 4096 leave 2 bytes to read.
        uint64_t want = std::min<uint64_t>(size, length - static_cast<uint64_t>(offset));
        uint64_t got = 0;
        while (got < want) {
            uint32_t n = content->Read(buffer + got, static_cast<uint32_t>(want - got));
            if (n == 0) break;
            got += n;
        }
        // Fewer bytes than the file holds would look like its end to the caller, so a short result
        // becomes an error.
        result = got == want ? static_cast<int>(got) : -EIO;
    }
    content->Release();
    return result;
}

}  // namespace keel_mount
