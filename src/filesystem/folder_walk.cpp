// Folder walks in byte order of the paths below the folder.
#include "keel/filesystem/folder_walk.h"

#include <cstring>
#include <vector>

#include "filesystem/sorted_folder_list.h"
#include "filesystem/vfs_internal.h"
#include "platform/check.h"
#include "platform/fixed_string.h"

namespace keel {

namespace {

struct Walk {
    FolderWalkCallback callback;
    void* user;
    char path[KEEL_MAX_PATH];  // full path of the folder being listed, then of each item
    size_t relativeStart;      // where the path below the walked folder begins
};

// path holds a folder's full path ending in '\'.
bool WalkFrom(Walk& walk) {
    std::vector<SortedFolderItem> items;
    if (!ListFolderSorted(walk.path, &items)) return false;
    size_t length = strlen(walk.path);
    for (const SortedFolderItem& item : items) {
        walk.path[length] = '\0';
        if (!AppendText(walk.path, item.name.c_str()) || (item.isFolder && !AppendText(walk.path, "\\")))
            return false;
        bool ok = item.isFolder ? WalkFrom(walk)
                                : walk.callback(walk.path + walk.relativeStart, walk.user) != 0;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool WalkFolder(const char* folder, FolderWalkCallback callback, void* user) {
    KEEL_CHECK(folder != nullptr && callback != nullptr, false);
    Walk walk = {callback, user, "", 0};
    // "." is the primary root (or the sub path below it) itself.
    if (strcmp(folder, ".") == 0) folder = "";
    if (!BuildFullPath(walk.path, EffectivePrimaryRoot(), folder)) return false;
    size_t n = strlen(walk.path);
    if (n == 0 || (walk.path[n - 1] != '\\' && walk.path[n - 1] != '/')) {
        if (!AppendText(walk.path, "\\")) return false;
    }
    walk.relativeStart = strlen(walk.path);
    return WalkFrom(walk);
}

}  // namespace keel
