/*
 * Picks the entries a command works on and, for a copy, settles what happens to those the target
 * already has. SelectEntries gathers one slot's entries through Collect, filters them by prefix
 * and member, and tracks which arguments took something so that the others can be named.
 * RefusePresent compares a selection with the target's index read straight from disk. Selection
 * goes by name where an entry has one, but presence in the target goes by hash.
 */
#include "select.h"

#include <cstdio>
#include <string>

#include "keel/hash/name_hash.h"
#include "display.h"
#include "names.h"
#include "package_file.h"

namespace keel_pack {

namespace {

struct Collected {
    int32_t slot;
    std::vector<keel::PackFileInfo>* entries;
};

int Collect(keel::PackFileInfo* info, void* user) {
    auto* c = static_cast<Collected*>(user);
    // The enumeration is not limited to one package, so entries of other slots are passed over
    // here.
    if (info->slot == c->slot) c->entries->push_back(*info);
    return 1;
}

// A MEMBER takes a named entry by its name; an entry without a name by its
// hash, given as #XXXXXXXX or as the name that hashes to it.
bool Takes(const std::string& member, const std::string& folded, const keel::PackFileInfo& e) {
    // A named entry is decided here, so giving its hash does not select it.
    if (e.name[0] != '\0') return MemberTakes(folded, FoldName(e.name));
    char shown[16];
    // Hash 0xAB12 is shown as #0000AB12; #0000ab12 also matches, since both sides are folded
    // before comparing.
    std::snprintf(shown, sizeof shown, "#%08X", e.hash);
    if (member == shown || (member.size() == 9 && member[0] == '#' &&
                            FoldName(member) == FoldName(shown)))
        return true;
    return !HasWildcard(member) && keel::HashFileName(folded.c_str()) == e.hash;
}

}  // namespace

bool SelectEntries(keel::PackageSet* set, int32_t slot, const Options& o,
                   std::vector<keel::PackFileInfo>* out) {
    std::vector<keel::PackFileInfo> all;
    Collected collected{slot, &all};
    int32_t count = 0;
    set->EnumerateFiles(&Collect, &collected, &count, "");
    std::string prefix = FoldName(o.prefix);
    std::vector<std::string> members;
    for (const std::string& m : o.paths) members.push_back(FoldName(m));
    std::vector<bool> used(members.size(), false);
    bool prefixUsed = false;
    for (const keel::PackFileInfo& e : all) {
        // Without a name an entry lies below no prefix.
        if (!o.prefix.empty() && prefix != "\\" && (e.name[0] == '\0' || !PrefixTakes(prefix, FoldName(e.name))))
            continue;
        prefixUsed = true;
        bool taken = members.empty();
        // The loop does not stop at the first match: each member that takes the entry is marked,
        // so overlapping members are not reported as missing, and the entry is still added once.
        for (size_t i = 0; i < members.size(); ++i) {
            if (Takes(o.paths[i], members[i], e)) {
                used[i] = true;
                taken = true;
            }
        }
        if (taken) out->push_back(e);
    }
    bool ok = true;
    if (!o.prefix.empty() && !prefixUsed) {
        std::fprintf(stderr, "keel-pack: no entry of %s lies below --prefix %s\n", o.package.c_str(),
                     o.prefix.c_str());
        ok = false;
    }
    for (size_t i = 0; prefixUsed && i < members.size(); ++i) {
        if (!used[i]) {
            std::fprintf(stderr, "keel-pack: %s: not in %s\n", o.paths[i].c_str(), o.package.c_str());
            ok = false;
        }
    }
    return ok;
}

bool RefusePresent(const Options& o, bool targetExists, std::vector<keel::PackFileInfo>* entries) {
    if (!targetExists) return true;
    PackageOnDisk target = ReadPackageFile(o.target);
    if (target.problem != nullptr) return true;  // opening the target says what is wrong
    std::vector<keel::PackFileInfo> kept;
    size_t present = 0;
    for (const keel::PackFileInfo& e : *entries) {
        // Equal hashes count as present even if the names differ, as the index holds one entry per
        // hash.
        if (!keel::PackFindEntry(target.index.data(), static_cast<uint32_t>(target.index.size()), e.hash, nullptr)) {
            kept.push_back(e);
            continue;
        }
        ++present;
        if (o.replace) {
            kept.push_back(e);
            if (o.verbose) std::fprintf(stderr, "replacing %s\n", e.name);
            continue;
        }
        if (e.name[0] != '\0')
            std::fprintf(stderr, "keel-pack: %s: already in %s\n", ShownName(e.name + 1).c_str(), o.target.c_str());
        else
            std::fprintf(stderr, "keel-pack: #%08X: already in %s\n", e.hash, o.target.c_str());
    }
    // With --replace the entries stay as they were, and it wins over --skip-bad because it is
    // tested first.
    if (present == 0 || o.replace) return true;
    if (o.skipBad) {
        std::fprintf(stderr, "keel-pack: %s left out (--skip-bad)\n", Count(present, "entry", "entries").c_str());
        entries->swap(kept);
        return true;
    }
    std::fprintf(stderr, "keel-pack: %s already in %s; nothing copied (--replace replaces them, "
                 "--skip-bad copies the others)\n", Count(present, "entry is", "entries are").c_str(),
                 o.target.c_str());
    return false;
}

}  // namespace keel_pack
