#include "filesystem/sorted_folder_list.h"

#include <algorithm>
#include <new>

#include "platform/os/os_folder_list.h"

namespace keel {

namespace {

// name + '\' for a folder, compared byte by byte as unsigned characters
// (std::string compares through char_traits<char>, which does so too).
bool ComesBefore(const SortedFolderItem& a, const SortedFolderItem& b) {
    size_t n = std::min(a.name.size(), b.name.size());
    int c = a.name.compare(0, n, b.name, 0, n);
    if (c != 0) return c < 0;
    auto next = [](const SortedFolderItem& item, size_t at) -> int {
        if (at < item.name.size()) return static_cast<unsigned char>(item.name[at]);
        return item.isFolder && at == item.name.size() ? '\\' : -1;
    };
    // Equal up to the shorter name: the one that ends first (a file) or
    // continues with the smaller byte comes first.
    for (size_t at = n;; ++at) {
        int x = next(a, at);
        int y = next(b, at);
        if (x != y || x < 0) return x < y;
    }
}

}  // namespace

bool ListFolderSorted(const char* path, std::vector<SortedFolderItem>* items) {
    items->clear();
    os::FolderList list;
    if (!list.Open(path)) return false;
    const char* name = nullptr;
    bool isFolder = false;
    try {
        while (list.Next(&name, &isFolder)) {
            if (name[0] != '.') items->push_back({name, isFolder});
        }
    } catch (const std::bad_alloc&) {
        items->clear();
        return false;
    }
    std::sort(items->begin(), items->end(), ComesBefore);
    return true;
}

}  // namespace keel
