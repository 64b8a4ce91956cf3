// The named entries of packages as a folder tree: names from each package's
// name list, checked against the package's own index (a name is used only
// when its hash is the record's and the package holds that hash), sizes from
// the index of the package that serves the name (the first in list order),
// times from that package's name list.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace keel_mount {

struct TreeNode {
    std::string name;  // as the name list spells it
    bool folder = false;
    uint32_t hash = 0;  // files: HashFileName of the package name
    uint32_t size = 0;
    int64_t time = 0;
    std::vector<int32_t> children;  // folders: in the order first seen
};

struct TreePackage {
    std::string nativePath;  // the package file
    std::string listPath;    // its name list, as the library spells it
};

class PackageTree {
public:
    // Builds the tree of packages (list order). prefix is the package-name
    // folder the tree's root stands for ("" or "data\", any case); names
    // outside it are left out. With unnamedAtRoot, every entry of the first
    // package that has no usable name is a file "#XXXXXXXX" (its hash in
    // hexadecimal) at the root. Folders and unnamed files get folderTime.
    // A package whose header or index cannot be read is left out with
    // skipUnreadable (the run-time reader skips it too); otherwise that is
    // a failure, with *error saying why.
    bool Build(const std::vector<TreePackage>& packages, const std::string& prefix,
               bool unnamedAtRoot, bool skipUnreadable, int64_t folderTime, std::string* error);

    // The node of a view path ("/", "/a/b"; any case), or -1.
    int32_t Find(const std::string& viewPath) const;
    const TreeNode& Node(int32_t n) const { return nodes_[static_cast<size_t>(n)]; }
    // Every node's view path, the root included.
    std::vector<std::string> Paths() const;
    size_t FileCount() const;

private:
    bool Insert(const std::vector<std::string>& components, uint32_t hash, uint32_t size,
                int64_t time);
    void AddNode(int32_t parent, const std::string& lowerPath, TreeNode node);

    std::vector<TreeNode> nodes_;
    std::vector<std::string> paths_;  // view path of each node, as spelled
    std::unordered_map<std::string, int32_t> byPath_;  // lower-case view path -> node
};

// ASCII lower case, '\' made '/'.
std::string FoldName(const std::string& text);

}  // namespace keel_mount
