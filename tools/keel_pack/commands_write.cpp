// create, add and copy.
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands.h"
#include "console.h"
#include "keel/filesystem/vfs.h"
#include "display.h"
#include "package_file.h"
#include "progress.h"
#include "scan.h"
#include "select.h"
#include "transfer.h"

namespace keel_pack {

// Makes the set that the commands work through, with the options that hold for the whole run. Null
// after a message when the library gives none; otherwise the caller owns the set and must release
// it.
keel::PackageSet* MakeSet(const Options& o) {
    keel::PackageSet* set = keel::CreatePackageSet();
    if (set == nullptr) {
        std::fprintf(stderr, "keel-pack: cannot set up the package library\n");
        return nullptr;
    }
    set->SetOption(keel::PACK_OPTION_MESSAGES, 1);
    // Zero leaves the sprite threshold and the write time unset in the library, while the thread
    // count is passed on whatever it is.
    if (o.spriteThreshold > 0) set->SetOption(keel::PACK_OPTION_SPRITE_THRESHOLD, o.spriteThreshold);
    if (o.fixedTime != 0) set->SetOption(keel::PACK_OPTION_WRITE_TIME, static_cast<int32_t>(o.fixedTime));
    set->SetOption(keel::PACK_OPTION_THREADS, o.threads);
    return set;
}

// Closes the package written to; false, after saying so, when what was
// written did not all reach the disk (the package keeps its old contents).
bool ClosePackage(keel::PackageSet* set, int32_t slot, const std::string& path) {
    if (set->Close(slot)) return true;
    std::fprintf(stderr, "keel-pack: %s was not written; it keeps its previous contents\n",
                 path.c_str());
    return false;
}

// Makes a path relative to the folder -C. With the folder "/data/", "/data/art/a.png" becomes
// "art/a.png". Leading "./" steps are dropped, so "././x" becomes "x", and what ends up empty
// becomes ".". On failure *out is left untouched.
bool RelativePath(const Options& o, const std::string& path, std::string* out) {
    std::string p = path;
    bool absolute = !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':'));
    if (absolute) {
        std::string base = o.folder;
        while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
        // The character after the base must be a separator; without that test "/database/x" would
        // pass as lying below "/data". The comparison is exact, so case and the kind of slash must
        // agree.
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

bool TargetExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// create and add differ in where the scan is judged. create judges it before opening, so a refused
// scan leaves an earlier package alone; add has to open first, since DropPresent works on the set
// with the package open in it.
int AddAll(const Options& o, bool existing) {
    // Noted before OpenPackage, which may make the file and so hide whether one was there.
    bool replaced = !existing && TargetExists(o.package);
    if (replaced && o.noClobber) {
        std::fprintf(stderr, "keel-pack: %s exists; --no-clobber keeps it\n", o.package.c_str());
        return EXIT_FAILED;
    }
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
    // The scan comes first: a create whose names cannot all be stored writes nothing.
    ScanResult scan = ScanPaths(o);
    if (!existing && !AcceptScan(o, scan, true)) {
        set->Release();
        return EXIT_FAILED;
    }
    int32_t slot = OpenPackage(set, o.package, existing, o.noDuplicateCheck);
    if (slot < 0) {
        set->Release();
        return EXIT_FAILED;
    }
    if (existing) {
        DropPresent(set, &scan);
        if (!AcceptScan(o, scan, false)) {
            set->Release();
            return EXIT_FAILED;
        }
    }
    Progress progress(ShowProgress(o), o.verbose, "added");
    progress.SetTotal(static_cast<int64_t>(scan.bytes));
    progress.Attach(set);
    int32_t added = 0;
    bool ok = AddScanned(set, slot, scan, &progress, &added);
    progress.Finish();
    // Read while the slot is still open; the cleanup and the summary need it after the close.
    uint32_t count = set->GetEntryCount(slot);
    // Runs even when AddScanned reported a failure, so that the entries that did go in can still
    // be written.
    bool closed = ClosePackage(set, slot, o.package);
    set->Release();
    // Nothing stored, nothing left (a package that was there before keeps
    // what Close made of it).
    if (!existing && count == 0 && !replaced) RemovePackageFiles(o.package);
    if (!o.quiet && closed) PrintAddSummary(o, existing, added, count);
    return ok && closed ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

int RunCreate(const Options& o) { return AddAll(o, false); }
int RunAdd(const Options& o) { return AddAll(o, true); }

// Moves entries in their stored form, without decoding them. Source and target are slots of the
// same set, so one Release at the end covers both.
int RunCopy(const Options& o) {
    keel::PackageSet* set = MakeSet(o);
    if (set == nullptr) return EXIT_FAILED;
    int32_t source = OpenPackageForReading(set, o.package);
    std::vector<keel::PackFileInfo> entries;
    bool existed = TargetExists(o.target);
    // What to copy, and the names already in the target, are settled
    // before the target is opened.
    if (source < 0 || !SelectEntries(set, source, o, &entries) ||
        !RefusePresent(o, existed, &entries)) {
        set->Release();
        return EXIT_FAILED;
    }
    // RefusePresent has already dealt with names in the target, so the duplicate check is switched
    // off here.
    int32_t target = OpenPackage(set, o.target, existed, true);
    if (target < 0) {
        set->Release();
        return EXIT_FAILED;
    }
    bool ok = true;
    int32_t copied = 0;
    std::vector<unsigned char> stored;
    // Taken by value because slot is changed below to point at the target, while the list keeps
    // the entry as it was selected.
    for (keel::PackFileInfo info : entries) {
        stored.resize(info.storedSize);
        if (set->ReadRawEntry(source, info.index, stored.data(), info.storedSize) != info.storedSize) {
            std::fprintf(stderr, "keel-pack: cannot read %s (hash %08X)\n", info.name, info.hash);
            ok = false;
            continue;
        }
        info.slot = target;
        if (!set->WriteRawEntry(&info, stored.data())) {
            ok = false;
            continue;
        }
        ++copied;
        if (o.verbose) std::fprintf(stderr, "copied %s\n", info.name);
    }
    // The copies exist only once the target is closed.
    bool closed = ClosePackage(set, target, o.target);
    // A failed close leaves the target as it was, so the copies made do not count. That zero also
    // lets the next step remove a target that did not exist before.
    if (!closed) copied = 0;
    set->Release();
    if (!existed && copied == 0) RemovePackageFiles(o.target);
    if (!o.quiet && closed)
        std::fprintf(stderr, "keel-pack: copied %s to %s\n",
                     Count(static_cast<uint64_t>(copied), "entry", "entries").c_str(), o.target.c_str());
    return ok && closed ? EXIT_OK : EXIT_FAILED;
}

}  // namespace keel_pack
