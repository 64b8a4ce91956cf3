/*
 * Maps names between a native disk and the library's backslash spelling, and reads what the disk
 * holds. ResolveNoCase builds a path one component at a time with FindNoCase and Join; ListFolder
 * runs each name through StatPath, so both agree on what exists. Nothing is kept between calls, so
 * each answer reflects the disk at that moment.
 */
#include "disk_names.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace keel_mount {

namespace {

// Returns the first match in the order readdir gives, which is unspecified when several names
// differ only in case.
bool FindNoCase(const std::string& folder, const std::string& name, std::string* found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return false;
    bool hit = false;
    while (struct dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            *found = e->d_name;
            hit = true;
            break;
        }
    }
    closedir(dir);
    return hit;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

bool ResolveNoCase(const std::string& root, const std::vector<std::string>& components,
                   std::string* out) {
    std::string path = root;
    struct stat st;
    for (const std::string& c : components) {
        std::string next = Join(path, c);
        // The exact name is tried first, so it wins over names differing in case and saves a
        // folder scan. lstat does not follow a link in the last position, so a dangling link still
        // counts as found.
        if (lstat(next.c_str(), &st) != 0) {
            std::string found;
            if (!FindNoCase(path, c, &found)) return false;
            next = Join(path, found);
        }
        path = next;
    }
    *out = path;
    return true;
}

DiskStatus StatPath(const std::string& nativePath) {
    DiskStatus s;
    struct stat st;
    if (stat(nativePath.c_str(), &st) != 0) return s;
    // Devices, sockets and pipes are reported as not existing.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return s;
    s.exists = true;
    s.folder = S_ISDIR(st.st_mode);
    s.size = static_cast<uint64_t>(st.st_size);
    s.time = static_cast<int64_t>(st.st_mtime);
    return s;
}

std::vector<DiskEntry> ListFolder(const std::string& nativePath) {
    std::vector<DiskEntry> out;
    DIR* dir = opendir(nativePath.c_str());
    if (dir == nullptr) return out;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name.find('\\') != std::string::npos) continue;
        // Following links here gives an entry its target's type and drops dangling links.
        DiskStatus s = StatPath(Join(nativePath, name));
        if (!s.exists) continue;
        out.push_back(DiskEntry{name, s.folder});
    }
    closedir(dir);
    return out;
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty()) return path;
    char resolved[PATH_MAX];
    // realpath needs the path to exist. Otherwise the path is only made absolute as text, with
    // links and ".." left in place.
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    return Join(cwd, path);
}

std::string LibraryPath(const std::string& nativeAbsolute) {
    if (nativeAbsolute.empty() || nativeAbsolute[0] != '/') return nativeAbsolute;
    // The loop turns the leading slash into the second backslash.
    std::string out = "\\";
    for (char c : nativeAbsolute) out += c == '/' ? '\\' : c;
    return out;
}

std::string NativePath(const std::string& libraryPath) {
    std::string p = libraryPath;
    // Dropping one of the two leading backslashes leaves the other to become the root slash.
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') p = p.substr(1);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

std::string FileSignature(const std::string& nativePath) {
    struct stat st;
    if (stat(nativePath.c_str(), &st) != 0) return "missing";
    char text[160];
    // The change time also moves when a file is rewritten and its modification time set back.
    // Nanoseconds are padded to nine digits, so 5 reads as .000000005.
    snprintf(text, sizeof text, "%llu:%llu:%lld:%lld.%09ld:%lld.%09ld",
             static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
             static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
             st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return text;
}

}  // namespace keel_mount
