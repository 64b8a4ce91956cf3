// Win32 backend of the folder listing (see src/platform/os/os_folder_list.h).
#include "platform/os/os_folder_list.h"

#include "platform/os/win32/windows_api.h"

#include <cstring>

namespace keel {
namespace os {

namespace {

// The state behind handle_: the search that FindFirstFileA opens already delivers an item, so one
// must be held back until Next asks for it.
struct Listing {
    HANDLE find;
    bool pending;  // the first item, from FindFirstFileA, is not handed out yet
    bool pendingIsFolder;
};

}  // namespace

// A name too long for the buffer is cut to capacity - 1 bytes and still terminated, so capacity
// must be at least 1.
static void TakeItem(const WIN32_FIND_DATAA& data, char* name, size_t capacity, bool* isFolder) {
    size_t n = strlen(data.cFileName);
    if (n >= capacity) n = capacity - 1;
    memcpy(name, data.cFileName, n);
    name[n] = '\0';
    *isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FolderList::Open(const char* path) {
    Close();
    if (path == nullptr) return false;
    size_t n = strlen(path);
    if (n + 3 >= sizeof folder_) return false;
    memcpy(folder_, path, n);
    if (n > 0 && folder_[n - 1] != '\\' && folder_[n - 1] != '/') folder_[n++] = '\\';
    memcpy(folder_ + n, "*.*", 4);
    WIN32_FIND_DATAA data;
    // This also fetches the first item, which waits in name_ with pending set.
    HANDLE h = FindFirstFileA(folder_, &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    Listing* listing = new Listing{h, true, false};
    TakeItem(data, name_, sizeof name_, &listing->pendingIsFolder);
    handle_ = listing;
    return true;
}

// The name handed out points into name_, so the following Next or Open overwrites it. Entries such
// as "." and ".." are passed on unfiltered.
bool FolderList::Next(const char** name, bool* isFolder) {
    if (handle_ == nullptr) return false;
    Listing* listing = static_cast<Listing*>(handle_);
    if (!listing->pending) {
        WIN32_FIND_DATAA data;
        if (!FindNextFileA(listing->find, &data)) return false;
        TakeItem(data, name_, sizeof name_, &listing->pendingIsFolder);
    }
    listing->pending = false;
    *name = name_;
    *isFolder = listing->pendingIsFolder;
    return true;
}

void FolderList::Close() {
    if (handle_ != nullptr) {
        Listing* listing = static_cast<Listing*>(handle_);
        FindClose(listing->find);
        delete listing;
    }
    // Cleared so that a repeated Close, or a Next after it, finds nothing to use.
    handle_ = nullptr;
}

}  // namespace os
}  // namespace keel
