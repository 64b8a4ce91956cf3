// The package builder: creation, opening and closing packages, settings and
// look-ups.
#include "package/package_set_impl.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "filesystem/vfs_internal.h"
#include "keel/hash/name_hash.h"
#include "package/pack_messages.h"
#include "codec/ucl_codec.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"

namespace keel {

PackageSetImpl::PackageSetImpl() : writer_(PACK_MESSAGES_TO_STDOUT) {}

PackageSetImpl::~PackageSetImpl() {
    for (int32_t i = 0; i < PACK_MAX_SLOTS; ++i) Close(i);
}

void PackageSetImpl::Release() { delete this; }

bool PackageSetImpl::IsOpen(int32_t slot) const {
    return slot >= 0 && slot < PACK_MAX_SLOTS && slots_[slot].open;
}

void PackageSetImpl::NameListPath(int32_t slot, char* out, size_t capacity) const {
    snprintf(out, capacity, PACK_NAME_LIST_FORMAT, slots_[slot].path);
}

static void ClearSlot(PackageSlot& s) {
    s.file.Close();
    free(s.index);
    s.index = nullptr;
    s.open = false;
    s.header = PackHeader{};
    s.dataEnd = 0;
    s.dirty = 0;
    s.noDuplicateCheck = 0;
    s.path[0] = '\0';
    s.sessionStart = 0;
}

// ---- Opening -------------------------------------------------------------------

static uint32_t EndOfEntries(const PackHeader& header, const PackIndexEntry* index) {
    uint64_t end = static_cast<uint64_t>(header.indexOffset) +
                   static_cast<uint64_t>(header.count) * PACK_INDEX_ENTRY_SIZE;
    if (end < PACK_HEADER_SIZE) end = PACK_HEADER_SIZE;
    for (uint32_t i = 0; i < header.count; ++i) {
        uint64_t e = static_cast<uint64_t>(index[i].offset) + PackStoredSize(index[i].storedAndFlags);
        if (e > end) end = e;
    }
    return end > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
}

static bool IndexIsSorted(const PackIndexEntry* index, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        if (index[i].hash <= index[i - 1].hash) return false;
    return true;
}

bool PackageSetImpl::OpenExisting(PackageSlot& s, int32_t slot) {
    bool isFolder = false;
    if (!os::FileStatus(s.path, &isFolder, nullptr) || isFolder || !s.file.OpenExisting(s.path)) {
        PackMessage(messages_, "cannot open the package %s", s.path);
        return false;
    }
    int64_t length = s.file.Length();
    if (!s.file.ReadAt(0, &s.header, sizeof s.header) ||
        !PackHeaderIsUsable(&s.header, length < 0 ? 0 : static_cast<uint64_t>(length))) {
        PackMessage(messages_, "%s is not a package, or its header is damaged "
                    "(more than %u entries, or an index past the end of the file)",
                    s.path, PACK_MAX_ENTRIES);
        return false;
    }
    if (!s.file.ReadAt(s.header.indexOffset, s.index, s.header.count * PACK_INDEX_ENTRY_SIZE) ||
        !IndexIsSorted(s.index, s.header.count)) {
        PackMessage(messages_, "the index of the package %s cannot be read or is not sorted",
                    s.path);
        return false;
    }
    s.header.dataOffset = PACK_HEADER_SIZE;
    s.dataEnd = EndOfEntries(s.header, s.index);
    char listPath[PACK_SLOT_PATH_SIZE + 16];
    NameListPath(slot, listPath, sizeof listPath);
    nameLists_[slot].Load(listPath);
    if (!nameLists_[slot].Matches(s.header.count, s.header.writeTime, s.header.indexCrc))
        PackMessage(messages_, "the name list %s does not match the package %s; "
                    "names may be missing or out of date", listPath, s.path);
    return true;
}

bool PackageSetImpl::CreateNew(PackageSlot& s, int32_t slot) {
    if (!s.file.Create(s.path)) {
        PackMessage(messages_, "cannot create the package %s", s.path);
        return false;
    }
    s.header = PackHeader{};
    s.header.magic = PACK_MAGIC;
    if (!s.file.WriteAt(0, &s.header, sizeof s.header)) {
        PackMessage(messages_, "cannot write the header of the package %s", s.path);
        return false;
    }
    s.header.dataOffset = PACK_HEADER_SIZE;
    s.dataEnd = PACK_HEADER_SIZE;
    s.dirty = 1;
    return nameLists_[slot].Reset();
}

int32_t PackageSetImpl::Open(const char* path, int32_t openExisting, int32_t noDuplicateCheck) {
    if (path == nullptr || path[0] == '\0') return -1;
    int32_t slot = 0;
    while (slot < PACK_MAX_SLOTS && slots_[slot].open) ++slot;
    if (slot == PACK_MAX_SLOTS) return -1;
    PackageSlot& s = slots_[slot];
    char full[KEEL_MAX_PATH];
    if (!BuildFullPath(full, EffectivePrimaryRoot(), path) || !CopyText(s.path, full)) {
        PackMessage(messages_, "the package path %s is too long", path);
        return -1;
    }
    s.index = static_cast<PackIndexEntry*>(calloc(PACK_MAX_ENTRIES, sizeof(PackIndexEntry)));
    bool ok = s.index != nullptr && (openExisting != 0 ? OpenExisting(s, slot) : CreateNew(s, slot));
    if (!ok) {
        ClearSlot(s);
        nameLists_[slot].Free();
        return -1;
    }
    s.open = true;
    s.sessionStart = s.dataEnd;
    s.noDuplicateCheck = noDuplicateCheck != 0 ? 1 : 0;
    return slot;
}

// ---- Closing -------------------------------------------------------------------

// Index first, synced, then the header: at every moment the header on disk
// refers to a complete index.
void PackageSetImpl::WriteBack(PackageSlot& s, int32_t slot) {
    PackHeader header = s.header;
    uint32_t indexBytes = header.count * PACK_INDEX_ENTRY_SIZE;
    header.indexCrc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.index), indexBytes));
    header.indexOffset = s.dataEnd;
    header.dataOffset = PACK_HEADER_SIZE;
    header.writeTime = static_cast<uint32_t>(time(nullptr));
    if (!s.file.WriteAt(s.dataEnd, s.index, indexBytes) || !s.file.Sync() ||
        !s.file.WriteAt(0, &header, sizeof header) || !s.file.Sync()) {
        PackMessage(messages_, "cannot write the index of the package %s; it keeps its "
                    "previous contents", s.path);
        return;
    }
    s.header = header;
    char listPath[PACK_SLOT_PATH_SIZE + 16];
    NameListPath(slot, listPath, sizeof listPath);
    if (!Names(slot).Save(listPath, header.writeTime, header.indexCrc))
        PackMessage(messages_, "cannot write the name list %s", listPath);
}

void PackageSetImpl::Close(int32_t slot) {
    if (!IsOpen(slot)) return;
    PackageSlot& s = slots_[slot];
    if (s.dirty != 0 && s.index != nullptr) WriteBack(s, slot);
    ClearSlot(s);
    nameLists_[slot].Free();
    pendingNames_[slot].clear();
}

// ---- Settings --------------------------------------------------------------------

void PackageSetImpl::SetBaseFolder(const char* folder) {
    baseFolder_[0] = '\0';
    baseLength_ = 0;
    nameStart_ = 0;
    if (folder == nullptr || folder[0] == '\0' || strlen(folder) >= PACK_MAX_BASE_FOLDER) return;
    CopyText(baseFolder_, folder);
    size_t n = strlen(baseFolder_);
    if (baseFolder_[n - 1] == '/') baseFolder_[n - 1] = '\\';
    if (baseFolder_[n - 1] != '\\') AppendText(baseFolder_, "\\");
    baseLength_ = static_cast<int32_t>(strlen(baseFolder_));
    nameStart_ = baseLength_ - 1;
}

void PackageSetImpl::SetOption(int32_t option, int32_t value) {
    if (option == PACK_OPTION_SPRITE_THRESHOLD) {
        spriteThreshold_ = static_cast<uint32_t>(value > 0 ? value : PACK_DEFAULT_SPRITE_THRESHOLD);
    } else if (option == PACK_OPTION_MESSAGES && value >= 0 && value <= PACK_MESSAGES_OFF) {
        messages_ = value;
        writer_.SetMessages(value);
    } else if (option == PACK_OPTION_THREADS) {
        threads_ = value < 0 ? 0 : value;
    }
}

void PackageSetImpl::SetProgressCallback(PackProgressCallback callback, void* user) {
    progress_ = callback;
    progressUser_ = user;
}

uint32_t PackageSetImpl::GetEntryCount(int32_t slot) {
    return IsOpen(slot) ? slots_[slot].header.count : 0;
}

// ---- Look-ups ---------------------------------------------------------------------

PackNameList& PackageSetImpl::Names(int32_t slot) {
    std::vector<PackNameRecord>& pending = pendingNames_[slot];
    if (!pending.empty()) {
        // Later records for a hash replace earlier ones.
        std::stable_sort(pending.begin(), pending.end(),
                         [](const PackNameRecord& a, const PackNameRecord& b) { return a.hash < b.hash; });
        std::vector<PackNameRecord> unique;
        unique.reserve(pending.size());
        for (const PackNameRecord& r : pending) {
            if (!unique.empty() && unique.back().hash == r.hash) unique.back() = r;
            else unique.push_back(r);
        }
        if (!nameLists_[slot].InsertSorted(unique.data(), static_cast<int32_t>(unique.size())))
            PackMessage(messages_, "%d names do not fit the name list of %s", static_cast<int>(unique.size()),
                        slots_[slot].path);
        pending.clear();
    }
    return nameLists_[slot];
}

bool PackageSetImpl::QueueName(int32_t slot, const PackNameRecord& record) {
    const PackNameList& list = nameLists_[slot];
    if (!list.HasRecords() ||
        list.Count() + pendingNames_[slot].size() >= static_cast<size_t>(PACK_MAX_ENTRIES))
        return false;
    pendingNames_[slot].push_back(record);
    return true;
}

void PackageSetImpl::FillInfo(int32_t slot, uint32_t position, PackFileInfo* out) {
    const PackIndexEntry& e = slots_[slot].index[position];
    *out = PackFileInfo{};
    out->slot = slot;
    out->index = static_cast<int32_t>(position);
    out->hash = e.hash;
    out->size = e.size;
    out->storedSize = PackStoredSize(e.storedAndFlags);
    out->flags = PackFlags(e.storedAndFlags);
    PackNameRecord record;
    if (Names(slot).Lookup(e.hash, &record)) {
        out->modifyTime = record.modifyTime;
        out->crc = record.crc;
        CopyText(out->name, record.name);
    }
}

bool PackageSetImpl::FindFile(uint32_t hash, PackFileInfo* out) {
    KEEL_CHECK(out != nullptr, false);
    *out = PackFileInfo{};
    out->slot = -1;
    for (int32_t slot = 0; slot < PACK_MAX_SLOTS; ++slot) {
        uint32_t position = 0;
        if (!IsOpen(slot) ||
            !PackFindEntry(slots_[slot].index, slots_[slot].header.count, hash, &position))
            continue;
        FillInfo(slot, position, out);
        return true;
    }
    return false;
}

bool PackageSetImpl::FindFileByName(const char* name, PackFileInfo* out) {
    KEEL_CHECK(name != nullptr && out != nullptr, false);
    if (!FindFile(HashFileName(name), out)) return false;
    if (out->name[0] == '\0') CopyText(out->name, name);
    return true;
}

PackageSet* CreatePackageSet() {
    auto* set = new (std::nothrow) PackageSetImpl();
    if (set == nullptr) return nullptr;
    if (!UclStartUp()) {
        set->Release();
        return nullptr;
    }
    return set;
}

}  // namespace keel
