// diff: a patch holding only the files of a new folder that a released
// package (or an old folder) lacks or holds with other contents.
//
// Files are the same when their length and CRC-32 agree; times are never
// compared, so a tree checked out again gives no changes. Names are matched
// as the library looks them up: by HashFileName, so case and '/' versus '\'
// do not matter. Neither patch format can hide a file of the base, so files
// of BASE missing from NEW are listed and stop the patch unless
// --allow-removed is given.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands.h"
#include "console.h"
#include "diff_options.h"
#include "keel/archive/archive_writer.h"
#include "keel/filesystem/folder_walk.h"
#include "keel/filesystem/vfs.h"
#include "keel/hash/name_hash.h"
#include "keel/package/pack_name_list.h"
#include "progress.h"

namespace keel_pack {

namespace {

bool EndsWithNoCase(const std::string& text, const char* tail) {
    size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != tail[i]) return false;
    }
    return true;
}

// One file of a tree, or one entry of the base package.
struct Item {
    std::string name;     // below the folder, '\' between parts ("maps\a.txt")
    uint32_t size = 0;
    uint32_t crc = 0;
    bool crcKnown = false;
    int32_t entry = -1;   // index in the base package; -1 for a disk file
    bool seen = false;    // NEW holds it (base items)
};

struct Tree {
    std::string folder;  // library spelling; empty for a package
    std::vector<Item> items;
    std::unordered_map<uint32_t, size_t> byHash;  // HashFileName("\" + name)
    bool failed = false;
};

std::string PackageName(const std::string& name) { return "\\" + name; }

std::string DiskPath(const Tree& tree, const std::string& name) {
    return tree.folder.empty() ? name : tree.folder + "\\" + name;
}

// Length and, when crc is not null, CRC-32 of a disk file; false after a
// message when it cannot be read.
bool ReadState(const std::string& path, uint32_t* size, uint32_t* crc) {
    keel::IFile* file = keel::OpenFile(path.c_str(), 1, 0);
    if (file == nullptr) {
        std::fprintf(stderr, "keel-pack: cannot open %s\n", path.c_str());
        return false;
    }
    *size = file->GetSize();
    bool ok = true;
    if (crc != nullptr) {
        const void* content = *size != 0 ? file->GetBuffer() : nullptr;
        ok = *size == 0 || content != nullptr;
        *crc = ok ? static_cast<uint32_t>(crc32(0, static_cast<const Bytef*>(content), *size)) : 0;
    }
    file->Release();
    if (!ok) std::fprintf(stderr, "keel-pack: cannot read %s\n", path.c_str());
    return ok;
}

bool AddItem(Tree* tree, Item item) {
    uint32_t hash = keel::HashFileName(PackageName(item.name).c_str());
    auto found = tree->byHash.find(hash);
    if (found != tree->byHash.end()) {
        std::fprintf(stderr, "keel-pack: %s and %s have one name hash %08X; a package holds "
                     "only one of them\n", tree->items[found->second].name.c_str(),
                     item.name.c_str(), hash);
        return false;
    }
    tree->byHash.emplace(hash, tree->items.size());
    tree->items.push_back(std::move(item));
    return true;
}

// Walk callback: every file of NEW with its length and CRC.
int TakeNewFile(const char* relativePath, void* user) {
    Tree* tree = static_cast<Tree*>(user);
    Item item;
    item.name = relativePath;
    item.crcKnown = ReadState(DiskPath(*tree, item.name), &item.size, &item.crc);
    if (!item.crcKnown || !AddItem(tree, std::move(item))) tree->failed = true;
    return 1;
}

// Walk callback: every file of an old folder with its length; its CRC is
// read only when a file of NEW has the same name and length.
int TakeOldFile(const char* relativePath, void* user) {
    Tree* tree = static_cast<Tree*>(user);
    Item item;
    item.name = relativePath;
    if (!ReadState(DiskPath(*tree, item.name), &item.size, nullptr) || !AddItem(tree, std::move(item)))
        tree->failed = true;
    return 1;
}

bool WalkTree(const std::string& folder, keel::FolderWalkCallback take, Tree* tree) {
    tree->folder = LibraryPath(folder);
    if (!keel::WalkFolder(tree->folder.c_str(), take, tree)) {
        std::fprintf(stderr, "keel-pack: cannot list every folder below %s, or a path there is "
                     "longer than 259 bytes\n", folder.c_str());
        return false;
    }
    return !tree->failed;
}

// True when the base package's name list belongs to it, so that its CRCs
// can be trusted; otherwise entries are decoded to learn theirs.
bool NameListMatches(const std::string& package) {
    std::string path = LibraryPath(package);
    keel::IFile* file = keel::OpenFile(path.c_str(), 1, 0);
    if (file == nullptr) return false;
    keel::PackHeader header = {};
    bool read = file->Read(&header, sizeof header) == sizeof header;
    file->Release();
    char listPath[600];
    std::snprintf(listPath, sizeof listPath, PACK_NAME_LIST_FORMAT, path.c_str());
    keel::PackNameList list;
    return read && list.LoadMatching(listPath, header.count, header.writeTime, header.indexCrc);
}

int CollectEntry(keel::PackFileInfo* info, void* user) {
    static_cast<std::vector<keel::PackFileInfo>*>(user)->push_back(*info);
    return 1;
}

// The base package: one item per entry, named from its name list ("#" and
// the hash for entries without a name, which then match no file of NEW by
// name but still by hash).
class BasePackage {
public:
    ~BasePackage() {
        if (set_ != nullptr) set_->Release();
    }

    bool Open(const Options& o, Tree* tree) {
        trusted_ = NameListMatches(o.package);
        set_ = MakeSet(o);
        if (set_ == nullptr) return false;
        slot_ = OpenPackageForReading(set_, o.package);
        if (slot_ < 0) return false;
        if (!trusted_)
            std::fprintf(stderr, "keel-pack: the name list of %s does not match it; its entries "
                         "are decoded to compare them\n", o.package.c_str());
        std::vector<keel::PackFileInfo> entries;
        int32_t count = 0;
        set_->EnumerateFiles(&CollectEntry, &entries, &count, "");
        for (const keel::PackFileInfo& info : entries) {
            Item item;
            char hashName[16];
            std::snprintf(hashName, sizeof hashName, "#%08X", info.hash);
            item.name = info.name[0] == '\\' ? info.name + 1 : info.name[0] != '\0' ? info.name : hashName;
            item.size = info.size;
            item.crc = info.crc;
            item.crcKnown = trusted_ && info.name[0] != '\0';
            item.entry = info.index;
            tree->byHash.emplace(info.hash, tree->items.size());
            tree->items.push_back(std::move(item));
        }
        return true;
    }

    // Decodes an entry for its CRC; false when it cannot be read.
    bool Decode(Item* item) {
        std::vector<unsigned char> content(item->size);
        if (item->size == 0 ||
            set_->ReadEntryData(slot_, item->entry, content.data(), item->size) != item->size)
            return false;
        item->crc = static_cast<uint32_t>(crc32(0, content.data(), item->size));
        item->crcKnown = true;
        return true;
    }

    void Close() {
        if (set_ != nullptr) set_->Release();
        set_ = nullptr;
    }

private:
    keel::PackageSet* set_ = nullptr;
    int32_t slot_ = -1;
    bool trusted_ = false;
};

struct Outcome {
    std::vector<const Item*> added;
    std::vector<const Item*> changed;
    std::vector<const Item*> store;    // added and changed, in NEW's order
    std::vector<std::string> removed;  // with the reason where it is not plain removal
    std::vector<const Item*> leftOut;  // empty files a package cannot hold
    int32_t unchanged = 0;
};

// The CRC of a base item, read when it is first needed.
bool BaseCrc(const Options& o, Tree* base, BasePackage* package, Item* item) {
    if (item->crcKnown) return true;
    bool ok = item->entry >= 0 ? package->Decode(item)
                               : (item->crcKnown = ReadState(DiskPath(*base, item->name), &item->size, &item->crc));
    if (!ok)
        std::fprintf(stderr, "keel-pack: cannot read %s of %s; it is taken as changed\n",
                     item->name.c_str(), o.package.c_str());
    return ok;
}

void Compare(const Options& o, const Tree& fresh, Tree* base, BasePackage* package, bool toPackage,
             Outcome* out) {
    for (const Item& item : fresh.items) {
        auto found = base->byHash.find(keel::HashFileName(PackageName(item.name).c_str()));
        Item* old = found == base->byHash.end() ? nullptr : &base->items[found->second];
        if (old != nullptr) old->seen = true;
        bool same = old != nullptr && old->size == item.size && BaseCrc(o, base, package, old) &&
                    old->crc == item.crc;
        if (same) {
            ++out->unchanged;
        } else if (toPackage && item.size == 0) {
            // A package holds no empty file: a new one is left out, as create
            // leaves it out, and one that became empty cannot hide the base's.
            if (old == nullptr || old->size == 0) out->leftOut.push_back(&item);
            else out->removed.push_back(PackageName(item.name) + " (empty in NEW; a package holds no empty file)");
        } else {
            (old == nullptr ? out->added : out->changed).push_back(&item);
            out->store.push_back(&item);
        }
    }
    std::vector<std::string> gone;
    for (const Item& item : base->items)
        if (!item.seen) gone.push_back(PackageName(item.name));
    std::sort(gone.begin(), gone.end());
    out->removed.insert(out->removed.end(), gone.begin(), gone.end());
}

bool WritePackagePatch(const Options& o, const Tree& fresh, const Outcome& outcome) {
    keel::PackageSet* set = MakeSet(o);
    if (set == nullptr) return false;
    if (fresh.folder.size() >= keel::PACK_MAX_BASE_FOLDER) {
        std::fprintf(stderr, "keel-pack: the folder %s is too long (at most %d characters)\n",
                     o.target.c_str(), keel::PACK_MAX_BASE_FOLDER - 1);
        set->Release();
        return false;
    }
    set->SetBaseFolder(fresh.folder.c_str());
    int32_t slot = OpenPackage(set, o.output, false, false);
    if (slot < 0) {
        set->Release();
        return false;
    }
    Progress progress(!o.quiet && StderrIsTerminal(), false, "stored");
    progress.Attach(set);
    bool ok = true;
    for (size_t i = 0; ok && i < outcome.store.size(); ++i)
        ok = set->AddFile(slot, outcome.store[i]->name.c_str());
    progress.Finish();
    if (!set->Close(slot)) {
        std::fprintf(stderr, "keel-pack: %s was not written\n", o.output.c_str());
        ok = false;
    } else if (!ok) {
        std::fprintf(stderr, "keel-pack: %s lacks files of %s; it is no patch to ship\n",
                     o.output.c_str(), o.target.c_str());
    }
    set->Release();
    return ok;
}

bool WriteArchivePatch(const Options& o, const Tree& fresh, const Outcome& outcome) {
    keel::ArchiveWriter writer;
    if (!writer.Create(LibraryPath(o.output).c_str(), static_cast<uint8_t>(o.hashKind),
                       static_cast<uint8_t>(o.checkKind))) {
        std::fprintf(stderr, "keel-pack: %s\n", writer.GetLastError());
        return false;
    }
    for (const Item* item : outcome.store) {
        if (!writer.AddFile(DiskPath(fresh, item->name).c_str(), item->name.c_str(),
                            static_cast<uint8_t>(o.method))) {
            std::fprintf(stderr, "keel-pack: %s\n", writer.GetLastError());
            writer.Abandon();
            return false;
        }
    }
    if (!writer.Finish()) {
        std::fprintf(stderr, "keel-pack: %s: %s\n", o.output.c_str(), writer.GetLastError());
        return false;
    }
    return true;
}

void PrintOutcome(const Options& o, const Outcome& outcome) {
    if (o.verbose) {
        for (const Item* item : outcome.added) std::printf("added    %s\n", PackageName(item->name).c_str());
        for (const Item* item : outcome.changed) std::printf("changed  %s\n", PackageName(item->name).c_str());
        for (const Item* item : outcome.leftOut)
            std::printf("left out %s (empty; a package holds no empty file)\n", PackageName(item->name).c_str());
    }
    for (const std::string& name : outcome.removed) std::printf("removed  %s\n", name.c_str());
    std::printf("%zu added, %zu changed, %d unchanged, %zu removed\n", outcome.added.size(),
                outcome.changed.size(), static_cast<int>(outcome.unchanged), outcome.removed.size());
}

}  // namespace

bool PatchIsArchive(const std::string& path) { return EndsWithNoCase(path, ".zvpk"); }

bool CheckDiffOptions(const Options& o, std::string* error) {
    if (o.command != "diff") {
        if (!o.output.empty() || o.allowRemoved) *error = "-o and --allow-removed belong to the diff command";
        return error->empty();
    }
    if (o.output.empty()) *error = "diff needs -o PATCH";
    else if (!PatchIsArchive(o.output) && !EndsWithNoCase(o.output, ".pak"))
        *error = "PATCH must end in .pak (a package) or .zvpk (an archive)";
    else if (o.archiveOptions && !PatchIsArchive(o.output))
        *error = "--hash-kind, --check-kind and --method apply to a .zvpk patch only";
    else if (o.output == o.package)
        *error = "PATCH must not be BASE";
    return error->empty();
}

int RunDiff(const Options& o) {
    Tree fresh;
    if (!WalkTree(o.target, &TakeNewFile, &fresh)) return EXIT_FAILED;
    Tree base;
    BasePackage package;
    std::string basePath = LibraryPath(o.package);
    if (keel::FileExists(basePath.c_str())) {
        if (!package.Open(o, &base)) return EXIT_FAILED;
    } else if (!WalkTree(o.package, &TakeOldFile, &base)) {
        return EXIT_FAILED;
    }
    bool toArchive = PatchIsArchive(o.output);
    Outcome outcome;
    Compare(o, fresh, &base, &package, !toArchive, &outcome);
    package.Close();
    PrintOutcome(o, outcome);
    if (!outcome.removed.empty() && !o.allowRemoved) {
        std::fprintf(stderr, "keel-pack: %zu %s of %s cannot be removed by a patch; no patch "
                     "written (--allow-removed writes it anyway)\n", outcome.removed.size(),
                     outcome.removed.size() == 1 ? "file" : "files", o.package.c_str());
        return EXIT_FAILED;
    }
    if (outcome.store.empty()) {
        if (!o.quiet)
            std::fprintf(stderr, "keel-pack: %s adds or changes no file; no patch written\n",
                         o.target.c_str());
        return EXIT_OK;
    }
    bool ok = toArchive ? WriteArchivePatch(o, fresh, outcome) : WritePackagePatch(o, fresh, outcome);
    if (ok && !o.quiet)
        std::fprintf(stderr, "keel-pack: %s holds %zu files\n", o.output.c_str(), outcome.store.size());
    return ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace keel_pack
