// Folder listing through the operating-system seam: the items of one folder,
// one at a time, in the order the system lists them ("." and ".." included,
// callers skip what they do not want).
//
// Threads: a FolderList is used by one thread. Names handed out stay valid
// until the next call on the same list.
#pragma once

#include <cstddef>

namespace keel {
namespace os {

class FolderList {
public:
    FolderList() = default;
    ~FolderList() { Close(); }
    FolderList(const FolderList&) = delete;
    FolderList& operator=(const FolderList&) = delete;

    // Starts listing the folder at path (library spelling); false when it
    // cannot be listed.
    bool Open(const char* path);
    // The next item's name and whether it is a folder; false at the end.
    bool Next(const char** name, bool* isFolder);
    void Close();

private:
    void* handle_ = nullptr;  // the backend's listing state
    char folder_[4096] = "";
    char name_[1024] = "";
};

}  // namespace os
}  // namespace keel
