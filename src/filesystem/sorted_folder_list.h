// One disk folder's items in a fixed order, for the walks that build
// packages and archives: the same tree must give the same bytes whatever
// order the disk lists its items in.
#pragma once

#include <string>
#include <vector>

namespace keel {

struct SortedFolderItem {
    std::string name;
    bool isFolder;
};

// The items of the folder at path (library spelling, as os::FolderList takes
// it) without those whose name starts with '.' (the folder itself, its
// parent and hidden items), sorted in byte order of the name with a '\'
// behind every folder's name. That is the byte order of the paths the items
// and everything below them get ("a.txt" before "a\x" since '.' < '\'), so a
// depth-first walk in this order visits files in byte order of their whole
// paths. False when the folder cannot be listed or memory runs out.
bool ListFolderSorted(const char* path, std::vector<SortedFolderItem>* items);

}  // namespace keel
