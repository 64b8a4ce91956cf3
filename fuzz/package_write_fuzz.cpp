// Opens arbitrary bytes as an existing package for writing, notes every entry
// that reads back, then adds a file to it and copies its entries into a
// second package. After closing, every entry that read before must read the
// same bytes from both packages: a write never damages what was readable.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "keel/hash/name_hash.h"
#include "keel/package/package_set.h"

namespace {

const uint32_t kMaxEntryBytes = 1u << 20;  // entries are read into this much room

typedef std::map<uint32_t, std::vector<uint8_t>> Contents;

// The decoded bytes of the entries of slot that decode, by hash (the first
// of a repeated hash), at most 256 of them.
Contents ByHash(keel::PackageSet* set, int32_t slot, std::vector<uint8_t>* room) {
    Contents found;
    struct Walk {
        keel::PackageSet* set;
        int32_t slot;
        std::vector<uint8_t>* room;
        Contents* found;
    } walk{set, slot, room, &found};
    int32_t count = 0;
    set->EnumerateFiles(
        [](keel::PackFileInfo* info, void* user) -> int {
            auto* w = static_cast<Walk*>(user);
            if (info->slot != w->slot) return 1;
            uint32_t n = w->set->ReadEntryData(info->slot, info->index, w->room->data(), kMaxEntryBytes);
            if (n != 0 && w->found->count(info->hash) == 0)
                w->found->emplace(info->hash, std::vector<uint8_t>(w->room->begin(), w->room->begin() + n));
            return w->found->size() < 256;
        },
        &walk, &count, "");
    return found;
}

void SameAsBefore(const Contents& before, const Contents& after) {
    for (const auto& entry : before) {
        auto it = after.find(entry.first);
        if (it == after.end() || it->second != entry.second) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = keel_fuzz::Folder("package_write_fuzz");
    static std::vector<uint8_t> room(kMaxEntryBytes);
    keel_fuzz::WriteFile(folder, "old.pak", data, size);
    keel_fuzz::WriteFile(folder, "old.pak.txt", std::string());
    keel_fuzz::WriteFile(folder, "added.txt", std::string("a file added to a damaged package\n"));
    keel::PackageSet* set = keel::CreatePackageSet();
    if (set == nullptr) abort();
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    int32_t slot = set->Open("old.pak", 1, 0);
    if (slot < 0) {
        set->Release();
        return 0;
    }
    Contents before = ByHash(set, slot, &room);
    set->AddFile(slot, "added.txt");
    int32_t copy = set->Open("copy.pak", 0, 0);
    if (copy < 0) abort();
    struct Copy {
        keel::PackageSet* set;
        int32_t from, to;
        std::vector<uint8_t>* room;
        Contents* copied;
        const Contents* before;
    } job{set, slot, copy, &room, nullptr, &before};
    Contents copiedBefore;
    job.copied = &copiedBefore;
    int32_t walked = 0;
    set->EnumerateFiles(
        [](keel::PackFileInfo* info, void* user) -> int {
            auto* c = static_cast<Copy*>(user);
            if (info->slot != c->from) return 1;
            uint32_t stored = c->set->ReadRawEntry(info->slot, info->index, c->room->data(), kMaxEntryBytes);
            if (stored == 0 || stored != info->storedSize) return 1;
            keel::PackFileInfo target = *info;
            target.slot = c->to;
            auto it = c->before->find(info->hash);
            if (c->set->WriteRawEntry(&target, c->room->data()) && it != c->before->end())
                c->copied->insert(*it);
            return 1;
        },
        &job, &walked, "");
    set->Close(copy);
    set->Close(slot);
    int32_t again = set->Open("old.pak", 1, 0);
    if (again < 0 && !before.empty()) abort();
    if (again >= 0) {
        SameAsBefore(before, ByHash(set, again, &room));
        set->Close(again);
    }
    int32_t copied = set->Open("copy.pak", 1, 0);
    if (copied < 0 && !copiedBefore.empty()) abort();
    if (copied >= 0) {
        SameAsBefore(copiedBefore, ByHash(set, copied, &room));
        set->Close(copied);
    }
    set->Release();
    return 0;
}
