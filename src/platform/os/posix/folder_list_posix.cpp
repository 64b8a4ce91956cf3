// POSIX backend of the folder listing (see src/platform/os/os_folder_list.h).
#include "platform/os/os_folder_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/os/os.h"

namespace keel {
namespace os {

// Lists a folder one entry at a time: Open resolves the path and opens the directory, Next hands
// out names until it returns false, and Close ends the listing. Next still needs folder_ to find
// the type of some entries. The name it gives points into name_, so the following Next overwrites
// it.
bool FolderList::Open(const char* path) {
    Close();
    if (path == nullptr || !ResolvePath(path, folder_, sizeof folder_, true)) return false;
    handle_ = opendir(folder_[0] != '\0' ? folder_ : ".");
    return handle_ != nullptr;
}

static bool EntryIsFolder(const char* folder, const struct dirent* entry) {
#ifdef DT_DIR
    if (entry->d_type == DT_DIR) return true;
    // Links and unknown types go on to stat, which follows links, so a link to a folder counts as
    // one.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
#endif
    char full[4096 + 260];
    size_t n = strlen(folder);
    if (n + strlen(entry->d_name) + 2 > sizeof full) return false;
    memcpy(full, folder, n);
    full[n] = '/';
    memcpy(full + n + 1, entry->d_name, strlen(entry->d_name) + 1);
    struct stat st;
    return stat(full, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderList::Next(const char** name, bool* isFolder) {
    if (handle_ == nullptr) return false;
    while (struct dirent* entry = readdir(static_cast<DIR*>(handle_))) {
        size_t n = strlen(entry->d_name);
        // A name too long for name_ is skipped, not cut.
        if (n >= sizeof name_) continue;
        memcpy(name_, entry->d_name, n + 1);
        *isFolder = EntryIsFolder(folder_, entry);
        *name = name_;
        return true;
    }
    return false;
}

void FolderList::Close() {
    if (handle_ != nullptr) closedir(static_cast<DIR*>(handle_));
    handle_ = nullptr;
}

}  // namespace os
}  // namespace keel
