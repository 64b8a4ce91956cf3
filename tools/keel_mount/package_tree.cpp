/*
 * Merges the indexes and name lists of packages into one folder tree, kept as nodes, their spelled
 * paths and a map from folded path to node number. Build loads the packages first, then takes
 * their usable names in list order, looks up which package serves each hash and has Insert add the
 * file with its missing folders. Node 0 is the root, and node numbers hold until the next Build
 * clears everything. Insertion and Find both fold their keys with FoldName, so lookups ignore
 * ASCII case and the kind of separator.
 */
#include "package_tree.h"

#include <cstdio>
#include <memory>
#include <unordered_set>

#include "keel/hash/name_hash.h"
#include "keel/package/pack_name_list.h"
#include "keel/package/package_format.h"

namespace keel_mount {

namespace {

// index has to be filled before LoadNames runs, since names are checked against it. When two
// usable records share a hash, names keeps both and times keeps the later one.
struct LoadedPackage {
    std::vector<keel::PackIndexEntry> index;
    std::unordered_map<uint32_t, int64_t> times;  // hash -> modification time of its record
    std::vector<std::pair<std::string, uint32_t>> names;  // usable names, list order
};

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// Reads header and index of the package file as the run-time reader checks
// them; a package with no entries has an empty index.
bool ReadIndex(const std::string& path, std::vector<keel::PackIndexEntry>* out, std::string* error) {
    std::unique_ptr<FILE, FileCloser> f(fopen(path.c_str(), "rb"));
    if (!f) {
        *error = "cannot open the package " + path;
        return false;
    }
    keel::PackHeader header;
    // A failed seek gives -1 just as a failed ftell does, so one test covers both. The position
    // must return to 0 before the header is read.
    long length = (fseek(f.get(), 0, SEEK_END) == 0) ? ftell(f.get()) : -1;
    if (length < 0 || fseek(f.get(), 0, SEEK_SET) != 0 ||
        fread(&header, sizeof header, 1, f.get()) != 1 ||
        !keel::PackHeaderIsUsable(&header, static_cast<uint64_t>(length))) {
        *error = path + " is not a package, or its header is damaged";
        return false;
    }
    out->resize(header.count);
    if (header.count == 0) return true;
    if (fseek(f.get(), static_cast<long>(header.indexOffset), SEEK_SET) != 0 ||
        fread(out->data(), sizeof(keel::PackIndexEntry), header.count, f.get()) != header.count) {
        *error = "the index of the package " + path + " cannot be read";
        return false;
    }
    return true;
}

bool HasHash(const std::vector<keel::PackIndexEntry>& index, uint32_t hash, uint32_t* position) {
    return keel::PackFindEntry(index.data(), static_cast<uint32_t>(index.size()), hash, position);
}

// The names of the list that name an entry of index: the record's hash must
// be the name's and an entry of the package.
void LoadNames(const TreePackage& package, LoadedPackage* loaded) {
    // A list without records leaves names empty, but the package stays loaded: it can still serve
    // names that another package's list supplies.
    keel::PackNameList list;
    list.Load(package.listPath.c_str());
    if (!list.HasRecords()) return;
    const keel::PackNameRecord* r = list.Records();
    for (int32_t i = 0; i < list.Count(); ++i) {
        uint32_t position = 0;
        // The leading '\' folds to '/', which the prefix comparison in SplitBelow relies on.
        if (r[i].name[0] != '\\' || keel::HashFileName(r[i].name) != r[i].hash ||
            !HasHash(loaded->index, r[i].hash, &position))
            continue;
        loaded->times[r[i].hash] = static_cast<int64_t>(r[i].modifyTime);
        loaded->names.emplace_back(r[i].name, r[i].hash);
    }
}

// The components of name below prefix (both folded); false when name lies
// outside prefix or has an empty, "." or ".." component.
bool SplitBelow(const std::string& name, const std::string& foldedPrefix,
                std::vector<std::string>* components) {
    // Folding replaces characters one for one, so the prefix length also fits the unfolded name
    // and the components keep their spelling. With prefix "/data/", "\Data\Maps\a.txt" gives
    // "Maps" and "a.txt".
    std::string folded = FoldName(name);
    if (folded.compare(0, foldedPrefix.size(), foldedPrefix) != 0) return false;
    std::string rest = name.substr(foldedPrefix.size());
    components->clear();
    size_t start = 0;
    // With <= the loop also sees the empty part after a trailing separator: "a\" yields "a", then
    // an empty part at start 2, and is refused. An empty rest is refused the same way.
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos) end = rest.size();
        std::string c = rest.substr(start, end - start);
        if (c.empty() || c == "." || c == "..") return false;
        components->push_back(c);
        start = end + 1;
    }
    return !components->empty();
}

}  // namespace

std::string FoldName(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    return out;
}

void PackageTree::AddNode(int32_t parent, const std::string& lowerPath, TreeNode node) {
    int32_t n = static_cast<int32_t>(nodes_.size());
    const std::string& parentPath = paths_[static_cast<size_t>(parent)];
    // The joined path is a finished temporary before push_back can move the vector, so parentPath
    // is still valid when read. The root is special-cased to avoid "//a".
    paths_.push_back((parentPath == "/" ? "/" : parentPath + "/") + node.name);
    nodes_.push_back(std::move(node));
    nodes_[static_cast<size_t>(parent)].children.push_back(n);
    byPath_[lowerPath] = n;
}

// Returns true when the file was added. A refusal leaves the tree unchanged: it can happen only at
// a path that already exists, and nothing exists below a folder made in this call.
bool PackageTree::Insert(const std::vector<std::string>& components, uint32_t hash, uint32_t size,
                         int64_t time) {
    std::string lower;
    int32_t parent = 0;
    for (size_t i = 0; i < components.size(); ++i) {
        lower += "/" + FoldName(components[i]);
        auto it = byPath_.find(lower);
        bool last = i + 1 == components.size();
        if (it != byPath_.end()) {
            // A name seen before (an earlier package serves it), or a file
            // where a folder is needed, or the other way round.
            if (last || !nodes_[static_cast<size_t>(it->second)].folder) return false;
            parent = it->second;
            continue;
        }
        TreeNode node;
        node.name = components[i];
        node.folder = !last;
        node.time = nodes_[0].time;
        if (last) {
            node.hash = hash;
            node.size = size;
            node.time = time;
        }
        AddNode(parent, lower, std::move(node));
        parent = static_cast<int32_t>(nodes_.size()) - 1;
    }
    return true;
}

bool PackageTree::Build(const std::vector<TreePackage>& packages, const std::string& prefix,
                        bool unnamedAtRoot, bool skipUnreadable, int64_t folderTime,
                        std::string* error) {
    nodes_.clear();
    paths_.clear();
    byPath_.clear();
    // The root must be in place before the first Insert, which starts at parent 0 and copies the
    // root's time to new folders.
    TreeNode root;
    root.folder = true;
    root.time = folderTime;
    nodes_.push_back(root);
    paths_.push_back("/");
    byPath_["/"] = 0;

    std::vector<LoadedPackage> loaded;
    for (const TreePackage& package : packages) {
        LoadedPackage one;
        if (!ReadIndex(package.nativePath, &one.index, error)) {
            // A skipped package gets no place in loaded, so loaded[0] below is the first readable
            // package. *error keeps its message even if Build then succeeds.
            if (skipUnreadable) continue;
            return false;
        }
        LoadNames(package, &one);
        loaded.push_back(std::move(one));
    }
    // "data\" and "data" both become "/data/", while "" stays "/".
    std::string foldedPrefix = "/" + FoldName(prefix);
    if (foldedPrefix.back() != '/') foldedPrefix += '/';
    std::unordered_set<uint32_t> named;
    std::vector<std::string> components;
    for (size_t p = 0; p < loaded.size(); ++p) {
        for (const auto& name : loaded[p].names) {
            if (!SplitBelow(name.first, foldedPrefix, &components)) continue;
            // The first package in list order that holds the hash serves it.
            for (size_t w = 0; w < loaded.size(); ++w) {
                uint32_t position = 0;
                if (!HasHash(loaded[w].index, name.second, &position)) continue;
                auto t = loaded[w].times.find(name.second);
                // The search starts at package 0, not p, so a later list can name an entry of an
                // earlier package. If package 0 holds the hash without a name and package 1 lists
                // it, the size comes from 0 and the time from 1's list.
                int64_t time = t != loaded[w].times.end() ? t->second : loaded[p].times[name.second];
                if (Insert(components, name.second, loaded[w].index[position].size, time))
                    named.insert(name.second);
                // The search ends here even if Insert refused the name; a later package is not
                // tried in its place.
                break;
            }
        }
    }
    if (unnamedAtRoot && !loaded.empty()) {
        for (const keel::PackIndexEntry& e : loaded[0].index) {
            // named holds the hashes that got a file above, so those do not appear a second time
            // under a number.
            if (e.hash == 0 || named.count(e.hash) != 0) continue;
            char text[16];
            // Nine characters and the terminator fit in text; hash 0x1A2B becomes "#00001A2B".
            snprintf(text, sizeof text, "#%08X", e.hash);
            Insert({text}, e.hash, e.size, folderTime);
        }
    }
    return true;
}

// Keys other than the root have no trailing separator, so "/a/" gives -1 where "/a" is found.
int32_t PackageTree::Find(const std::string& viewPath) const {
    auto it = byPath_.find(FoldName(viewPath));
    return it == byPath_.end() ? -1 : it->second;
}

std::vector<std::string> PackageTree::Paths() const { return paths_; }

size_t PackageTree::FileCount() const {
    size_t n = 0;
    for (const TreeNode& node : nodes_) n += node.folder ? 0 : 1;
    return n;
}

}  // namespace keel_mount
