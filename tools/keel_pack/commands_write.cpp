// create, add and copy.
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands.h"
#include "console.h"
#include "keel/filesystem/vfs.h"
#include "progress.h"

namespace keel_pack {

keel::PackageSet* MakeSet(const Options& o) {
    keel::PackageSet* set = keel::CreatePackageSet();
    if (set == nullptr) {
        std::fprintf(stderr, "keel-pack: cannot set up the package library\n");
        return nullptr;
    }
    set->SetOption(keel::PACK_OPTION_MESSAGES, 1);
    if (o.spriteThreshold > 0) set->SetOption(keel::PACK_OPTION_SPRITE_THRESHOLD, o.spriteThreshold);
    set->SetOption(keel::PACK_OPTION_THREADS, o.threads);
    return set;
}

int32_t OpenPackage(keel::PackageSet* set, const std::string& path, bool existing, bool noDup) {
    int32_t slot = set->Open(LibraryPath(path).c_str(), existing ? 1 : 0, noDup ? 1 : 0);
    if (slot < 0) std::fprintf(stderr, "keel-pack: cannot %s %s\n", existing ? "open" : "create",
                               path.c_str());
    return slot;
}

bool RelativePath(const Options& o, const std::string& path, std::string* out) {
    std::string p = path;
    bool absolute = !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':'));
    if (absolute) {
        std::string base = o.folder;
        while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
        if (base.empty() || p.compare(0, base.size(), base) != 0 || p.size() <= base.size() ||
            (p[base.size()] != '/' && p[base.size()] != '\\')) {
            std::fprintf(stderr, "keel-pack: %s does not lie below the folder -C %s\n",
                         path.c_str(), o.folder.c_str());
            return false;
        }
        p = p.substr(base.size() + 1);
    }
    while (p.size() > 2 && p[0] == '.' && (p[1] == '/' || p[1] == '\\')) p = p.substr(2);
    *out = p.empty() ? "." : p;
    return true;
}

namespace {

// A file is added with AddFile, anything else as a folder.
bool AddPath(keel::PackageSet* set, int32_t slot, const Options& o, const std::string& path) {
    std::string relative;
    if (!RelativePath(o, path, &relative)) return false;
    if (relative == ".") return set->AddFolder(slot, ".", nullptr);
    std::string base = LibraryPath(o.folder);
    std::string full = base.empty() ? relative : base + "\\" + relative;
    if (keel::FileExists(full.c_str())) return set->AddFile(slot, relative.c_str());
    return set->AddFolder(slot, relative.c_str(), nullptr);
}

int AddAll(const Options& o, bool existing) {
    keel::PackageSet* set = MakeSet(o);
    if (set == nullptr) return EXIT_FAILED;
    std::string base = LibraryPath(o.folder);
    if (base.size() >= keel::PACK_MAX_BASE_FOLDER) {
        std::fprintf(stderr, "keel-pack: the folder %s is too long (at most %d characters)\n",
                     o.folder.c_str(), keel::PACK_MAX_BASE_FOLDER - 1);
        set->Release();
        return EXIT_FAILED;
    }
    set->SetBaseFolder(base.c_str());
    int32_t slot = OpenPackage(set, o.package, existing, o.noDuplicateCheck);
    if (slot < 0) {
        set->Release();
        return EXIT_FAILED;
    }
    Progress progress(!o.quiet && StderrIsTerminal(), o.verbose, "added");
    progress.Attach(set);
    bool ok = true;
    std::vector<std::string> paths = o.paths;
    if (paths.empty()) paths.push_back(".");
    for (const std::string& path : paths) ok = AddPath(set, slot, o, path) && ok;
    progress.Finish();
    uint32_t count = set->GetEntryCount(slot);
    set->Close(slot);
    set->Release();
    if (!o.quiet) std::fprintf(stderr, "keel-pack: %s holds %u entries\n", o.package.c_str(), count);
    return ok ? EXIT_OK : EXIT_FAILED;
}

struct CopyList {
    std::vector<keel::PackFileInfo> entries;
};

int CollectSource(keel::PackFileInfo* info, void* user) {
    if (info->slot == 0) static_cast<CopyList*>(user)->entries.push_back(*info);
    return 1;
}

bool TargetExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

}  // namespace

int RunCreate(const Options& o) { return AddAll(o, false); }
int RunAdd(const Options& o) { return AddAll(o, true); }

int RunCopy(const Options& o) {
    keel::PackageSet* set = MakeSet(o);
    if (set == nullptr) return EXIT_FAILED;
    int32_t source = OpenPackage(set, o.package, true, true);
    int32_t target = source < 0 ? -1 : OpenPackage(set, o.target, TargetExists(o.target), true);
    if (target < 0) {
        set->Release();
        return EXIT_FAILED;
    }
    CopyList list;
    int32_t count = 0;
    set->EnumerateFiles(&CollectSource, &list, &count, o.prefix.c_str());
    bool ok = true;
    std::vector<unsigned char> stored;
    for (keel::PackFileInfo info : list.entries) {
        stored.resize(info.storedSize);
        if (set->ReadRawEntry(source, info.index, stored.data(), info.storedSize) != info.storedSize) {
            std::fprintf(stderr, "keel-pack: cannot read %s (hash %08X)\n", info.name, info.hash);
            ok = false;
            continue;
        }
        info.slot = target;
        if (!set->WriteRawEntry(&info, stored.data())) ok = false;
        if (o.verbose) std::fprintf(stderr, "copied %s\n", info.name);
    }
    set->Release();
    if (!o.quiet)
        std::fprintf(stderr, "keel-pack: copied %zu entries\n", list.entries.size());
    return ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace keel_pack
