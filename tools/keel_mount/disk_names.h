// The disk side of keel-mount: folders and files below a native root, found
// without regard to ASCII case as the library's POSIX backend finds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keel_mount {

struct DiskEntry {
    std::string name;
    bool folder = false;
};

struct DiskStatus {
    bool exists = false;
    bool folder = false;
    uint64_t size = 0;
    int64_t time = 0;  // modification time, seconds since 1970
};

// The native path of the components below root, each component matched
// exactly or else without regard to case; false when a component is missing.
bool ResolveNoCase(const std::string& root, const std::vector<std::string>& components,
                   std::string* out);
// stat of a native path (following links).
DiskStatus StatPath(const std::string& nativePath);
// The folders and regular files of a native folder (not "." and ".."; names
// with a backslash are left out, the library would read them as two names).
std::vector<DiskEntry> ListFolder(const std::string& nativePath);

// The absolute native spelling of a path given on the command line.
std::string AbsolutePath(const std::string& path);
// A native absolute path as the library spells it ("/a/b" -> "\\a\b").
std::string LibraryPath(const std::string& nativeAbsolute);
// A library disk path back in native spelling: "\\a\b" -> "/a/b"; other
// backslashes become slashes.
std::string NativePath(const std::string& libraryPath);

// A signature of a file's identity and contents' age (device, inode, size,
// modification and change times); "missing" when it cannot be read.
std::string FileSignature(const std::string& nativePath);

}  // namespace keel_mount
