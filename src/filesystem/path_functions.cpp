// Path building of the virtual file system. Every function works on caller
// buffers of KEEL_MAX_PATH bytes and never writes past them.
#include <cstring>

#include "filesystem/vfs_internal.h"
#include "platform/fixed_string.h"

namespace keel {

namespace {

// Builds paths by appending parts to a buffer that ends up empty when they do not fit, so a caller
// is not handed a cut-off path. BuildFullPath puts a path under a disk root, while
// BuildPackagePath leaves the root out and resolves dot steps; both put the current sub path
// before a relative path. The other functions split a path or change one part of it. JoinPath and
// SetExtension look only for the backslash, while the splitting functions accept both separators.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Case-insensitive (ASCII) comparison of the first n bytes.
bool SamePrefixNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Writes parts in turn into out; on overflow out becomes empty and the result
// is false.
bool Compose(char* out, const char* a, const char* b, const char* c = nullptr,
             const char* d = nullptr) {
    // The parts are appended to out after it is cleared, so none of them may point into out.
    out[0] = '\0';
    bool fits = AppendText(out, KEEL_MAX_PATH, a) && AppendText(out, KEEL_MAX_PATH, b) &&
                AppendText(out, KEEL_MAX_PATH, c) && AppendText(out, KEEL_MAX_PATH, d);
    if (!fits) out[0] = '\0';
    return fits;
}

}  // namespace

bool BuildFullPath(char* out, const char* root, const char* path) {
    if (out == nullptr) return false;
    out[0] = '\0';
    if (root == nullptr || path == nullptr) return false;
    // A path with a drive, such as C:\data\a.txt, is already full, so the root is ignored.
    if (path[0] != '\0' && path[1] == ':') return Compose(out, path, "");
    if (path[0] == '\\' && path[1] == '\\') return Compose(out, path, "");
    // The file system's root, a lone separator, gets no second one behind it.
    bool rootEnds = IsSeparator(root[0]) && root[1] == '\0';
    // A leading separator skips the sub path: with root C:\game, \data\a.txt becomes
    // C:\game\data\a.txt.
    if (IsSeparator(path[0])) return Compose(out, root, rootEnds ? path + 1 : path);
    const char* sub = CurrentSubPath();
    // A sub path with a drive replaces the root. Nothing is put between it and path, so it has to
    // bring its own closing separator.
    if (sub[0] != '\0' && sub[1] == ':') return Compose(out, sub, path);
    if (path[0] == '.' && IsSeparator(path[1])) path += 2;
    if (rootEnds && IsSeparator(sub[0])) ++sub;
    return Compose(out, root, (rootEnds || IsSeparator(sub[0])) ? "" : "\\", sub, path);
}

void MakeFullPath(char* out, const char* root, const char* path) {
    BuildFullPath(out, root, path);
}

// Works in place, which is possible because the write position does not pass the read position.
// For example, a\.\b\..\c becomes a\c. A ".." with nothing before it is dropped, and leading
// separators vanish as empty components.
void RemoveDotSteps(char* path) {
    // Component by component: "." is dropped, ".." drops itself and the
    // component before it. Separators come out as '\'; a trailing separator
    // is kept.
    size_t length = strlen(path);
    bool trailing = length > 0 && IsSeparator(path[length - 1]);
    size_t write = 0;
    size_t read = 0;
    while (read < length) {
        size_t start = read;
        while (read < length && !IsSeparator(path[read])) ++read;
        size_t n = read - start;
        if (read < length) ++read;  // step over the separator
        if (n == 0 || (n == 1 && path[start] == '.')) continue;
        if (n == 2 && path[start] == '.' && path[start + 1] == '.') {
            if (write > 0) --write;  // the separator behind the previous component
            while (write > 0 && path[write - 1] != '\\') --write;
            continue;
        }
        memmove(path + write, path + start, n);
        write += n;
        // Behind a last component this can overwrite the terminator, which is why the length is
        // taken up front and the surplus separator is cut off after the loop.
        path[write++] = '\\';
    }
    if (write > 0 && !trailing) --write;
    path[write] = '\0';
}

bool BuildPackagePath(char* out, const char* path) {
    if (out == nullptr) return false;
    out[0] = '\0';
    if (path == nullptr) return false;
    bool fits = IsSeparator(path[0]) ? Compose(out, path + 1, "")
                                     : Compose(out, CurrentSubPath(), path);
    if (fits) RemoveDotSteps(out);
    return fits;
}

void MakePackagePath(char* out, const char* path) { BuildPackagePath(out, path); }

void JoinPath(const char* folder, const char* name, char* out) {
    if (out == nullptr) return;
    out[0] = '\0';
    if (folder == nullptr || name == nullptr) return;
    size_t n = strlen(folder);
    // An empty folder gets no separator, so the name stays relative instead of starting at the
    // root.
    const char* separator = (n > 0 && folder[n - 1] != '\\') ? "\\" : "";
    Compose(out, folder, separator, name[0] == '\\' ? name + 1 : name);
}

void SetExtension(char* path, const char* extension) {
    if (path == nullptr || extension == nullptr) return;
    // The new path is built in a copy, so path stays as it was when the result does not fit. The
    // caller's buffer must have room for a longer extension.
    char result[KEEL_MAX_PATH];
    if (!CopyText(result, path)) return;
    char* dot = strrchr(result, '.');
    char* separator = strrchr(result, '\\');
    // A dot counts only behind the last backslash: a.b\c with txt becomes a.b\c.txt. The dot
    // itself is kept, so extension comes without one.
    if (dot != nullptr && (separator == nullptr || dot > separator)) {
        dot[1] = '\0';
    } else if (!AppendText(result, ".")) {
        return;
    }
    if (AppendText(result, extension)) memcpy(path, result, strlen(result) + 1);
}

static const char* LastSeparator(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (IsSeparator(*p)) last = p;
    return last;
}

void GetFileName(char* out, const char* path) {
    if (out == nullptr) return;
    out[0] = '\0';
    if (path == nullptr) return;
    const char* last = LastSeparator(path);
    if (!CopyText(out, KEEL_MAX_PATH, last != nullptr ? last + 1 : path)) out[0] = '\0';
}

void GetFolder(char* out, const char* path) {
    if (out == nullptr) return;
    out[0] = '\0';
    if (path == nullptr) return;
    const char* last = LastSeparator(path);
    // A name without a folder and a name directly behind a leading separator both give an empty
    // result.
    if (last == nullptr || last == path) return;
    size_t n = static_cast<size_t>(last - path);
    if (n >= KEEL_MAX_PATH) return;
    memcpy(out, path, n);
    out[n] = '\0';
}

int32_t MakeRelativeToRoot(char* out, const char* path) {
    if (out == nullptr || path == nullptr) return 0;
    char root[KEEL_MAX_PATH];
    GetRootPath(root);
    size_t n = strlen(root);
    // The path must be longer than the root, which also keeps the comparison inside path; the root
    // itself therefore gives 0.
    if (strlen(path) <= n || !SamePrefixNoCase(path, root, n)) return 0;
    const char* rest = path + n;
    if (IsSeparator(*rest)) ++rest;
    return CopyText(out, KEEL_MAX_PATH, rest) ? 1 : 0;
}

}  // namespace keel
