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

#include "filesystem/disk_file.h"
#include "filesystem/vfs_internal.h"
#include "keel/hash/name_hash.h"
#include "package/pack_messages.h"
#include "package/pack_names.h"
#include "codec/ucl_codec.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"
#include "platform/os/os_replace.h"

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
    s.readOnly = false;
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

static void SystemReason(int error, char* out, size_t capacity) { os::ErrorText(error, out, capacity); }

// Loads the slot's name list. A Close killed after its header was written
// leaves the new list under its temporary name: when the list in place does
// not match the header and that one does, it is taken (and, by a writer,
// renamed into place). A temporary that matches nothing is what a killed
// Close left before its header; a writer removes it.
void PackageSetImpl::LoadNames(PackageSlot& s, int32_t slot) {
    char listPath[PACK_SLOT_PATH_SIZE + 16];
    NameListPath(slot, listPath, sizeof listPath);
    PackNameList& names = nameLists_[slot];
    names.Load(listPath);
    if (names.Matches(s.header.count, s.header.writeTime, s.header.indexCrc)) return;
    char pending[os::REPLACEMENT_PATH_SIZE];
    bool left = os::ReplacementNameFor(listPath, pending, sizeof pending) &&
                os::FileStatus(pending, nullptr, nullptr);
    if (left && names.LoadMatching(listPath, s.header.count, s.header.writeTime, s.header.indexCrc)) {
        // Taken from the temporary: a writer moves it into place.
        if (!s.readOnly && !os::RenameReplacing(pending, listPath)) {
            char reason[256];
            SystemReason(os::LastError(), reason, sizeof reason);
            PackMessage(messages_, "cannot rename %s to %s: %s", pending, listPath, reason);
        }
        return;
    }
    if (left && !s.readOnly) os::RemovePath(pending);
    PackMessage(messages_, "the name list %s does not match the package %s; "
                "names may be missing or out of date", listPath, s.path);
}

bool PackageSetImpl::OpenExisting(PackageSlot& s, int32_t slot) {
    bool isFolder = false;
    PackOpenResult opened = PackOpenResult::Failed;
    if (os::FileStatus(s.path, &isFolder, nullptr) && !isFolder) {
        if (s.readOnly) opened = s.file.OpenReadOnly(s.path) ? PackOpenResult::Opened : PackOpenResult::Failed;
        else opened = s.file.OpenExisting(s.path);
    }
    if (opened == PackOpenResult::Busy) {
        PackMessage(messages_, "the package %s is being written by another process", s.path);
        return false;
    }
    if (opened != PackOpenResult::Opened) {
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
    s.onDisk = s.header;
    s.header.dataOffset = PACK_HEADER_SIZE;
    s.dataEnd = EndOfEntries(s.header, s.index);
    LoadNames(s, slot);
    return true;
}

// The package is built under a temporary name and replaces path at Close.
bool PackageSetImpl::CreateNew(PackageSlot& s, int32_t slot) {
    PackOpenResult opened = s.file.CreateReplacing(s.path);
    if (opened == PackOpenResult::Busy) {
        PackMessage(messages_, "the package %s is being written by another process", s.path);
        return false;
    }
    if (opened != PackOpenResult::Opened) {
        char reason[256];
        SystemReason(os::LastError(), reason, sizeof reason);
        PackMessage(messages_, "cannot create the package %s: %s", s.path, reason);
        return false;
    }
    s.header = PackHeader{};
    s.header.magic = PACK_MAGIC;
    if (!s.file.WriteAt(0, &s.header, sizeof s.header)) {
        char reason[256];
        SystemReason(os::LastError(), reason, sizeof reason);
        PackMessage(messages_, "cannot write the header of the package %s: %s", s.path, reason);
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
    s.readOnly = openExisting == PACK_OPEN_READ_ONLY;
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

// The order makes the header the one step that commits a change:
//   1. the new index behind all data, synced;
//   2. the new name list under its temporary name, synced;
//   3. the header, synced: from here the package and the temporary list
//      agree, and the list is found there if nothing else happens;
//   4. blocks of refused files past the new index cut away;
//   5. a new package renamed to its name, then the list renamed to its own.
// A kill before 3 leaves the old header, index and list; after it, the new
// ones. Nothing before sessionStart, which the old header refers to, is
// ever written.
bool PackageSetImpl::WriteBack(PackageSlot& s, int32_t slot) {
    PackHeader header = s.header;
    uint32_t indexBytes = header.count * PACK_INDEX_ENTRY_SIZE;
    header.indexCrc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.index), indexBytes));
    header.indexOffset = s.dataEnd;
    header.dataOffset = PACK_HEADER_SIZE;
    header.writeTime = fixedTime_ != 0 ? fixedTime_ : static_cast<uint32_t>(time(nullptr));
    char reason[256];
    if (!s.file.WriteAt(s.dataEnd, s.index, indexBytes) || !s.file.Sync()) {
        SystemReason(os::LastError(), reason, sizeof reason);
        PackMessage(messages_, "cannot write the index of the package %s: %s; it keeps its "
                    "previous contents", s.path, reason);
        return false;
    }
    char listPath[PACK_SLOT_PATH_SIZE + 16];
    NameListPath(slot, listPath, sizeof listPath);
    DiskFile list;
    reason[0] = '\0';
    bool listReady = list.CreateReplacingFullPath(listPath, reason, sizeof reason);
    if (listReady && !WriteNameList(Names(slot), header.writeTime, header.indexCrc, list))
        listReady = list.Abandon(reason, sizeof reason);
    if (listReady) listReady = list.Prepare(reason, sizeof reason);
    if (!listReady) {
        char told[8];  // the reason is in the message below
        list.Abandon(told, sizeof told);
        PackMessage(messages_, "cannot write the name list %s: %s; the package %s keeps its "
                    "previous contents", listPath, reason[0] != '\0' ? reason : "out of memory",
                    s.path);
        return false;
    }
    if (!s.file.WriteAt(0, &header, sizeof header) || !s.file.Sync()) {
        SystemReason(os::LastError(), reason, sizeof reason);
        // The new header may still sit in the stream's buffer: the old one
        // goes over it, so that the close cannot commit it after all.
        if (!s.file.IsNew()) {
            s.file.WriteAt(0, &s.onDisk, sizeof s.onDisk);
            s.file.Sync();
        }
        list.Abandon();
        PackMessage(messages_, "cannot write the header of the package %s: %s; it keeps its "
                    "previous contents", s.path, reason);
        return false;
    }
    s.header = header;
    s.dirty = 0;
    uint64_t end = static_cast<uint64_t>(s.dataEnd) + indexBytes;
    if (s.file.WrittenEnd() > end && s.file.Length() > static_cast<int64_t>(end) && !s.file.Truncate(end)) {
        SystemReason(os::LastError(), reason, sizeof reason);
        PackMessage(messages_, "cannot give back the unused end of the package %s: %s", s.path, reason);
    }
    int error = 0;
    if (s.file.IsNew() && !s.file.Finish(&error)) {
        SystemReason(error, reason, sizeof reason);
        list.Abandon();
        PackMessage(messages_, "cannot give the new package its name %s: %s", s.path, reason);
        return false;
    }
    // The package and its names are complete from here: a list that cannot
    // be renamed stays under its temporary name, where it is found.
    list.KeepIfRenameFails();
    if (!list.Finish(reason, sizeof reason))
        PackMessage(messages_, "cannot rename the name list of %s into place: %s; it is kept "
                    "under its temporary name and found there", s.path, reason);
    return true;
}

bool PackageSetImpl::Close(int32_t slot) {
    if (!IsOpen(slot)) return false;
    PackageSlot& s = slots_[slot];
    bool ok = true;
    if (!s.readOnly) {
        if (s.dirty != 0 && s.index != nullptr) {
            ok = WriteBack(s, slot);
            // What the failed session wrote lies behind everything the old
            // header refers to: it is given back (bytes a failed cut leaves
            // are never referred to), and the close flushes what the session
            // last put back, such as the old header over a new one.
            if (!ok && !s.file.IsNew() && s.file.IsOpen()) {
                s.file.Truncate(s.sessionStart);
                int error = 0;
                if (!s.file.Close(&error)) {
                    char reason[256];
                    SystemReason(error, reason, sizeof reason);
                    PackMessage(messages_, "cannot close the package %s: %s; undoing the failed "
                                "session may be incomplete", s.path, reason);
                }
            }
        } else if (s.file.WrittenEnd() > s.sessionStart) {
            // Only refused files were written: their blocks are given back.
            ok = s.file.Truncate(s.sessionStart);
        }
        int error = 0;
        if (ok && s.file.IsOpen() && !s.file.Finish(&error)) {
            char reason[256];
            SystemReason(error, reason, sizeof reason);
            PackMessage(messages_, "cannot write the package %s: %s", s.path, reason);
            ok = false;
        }
    }
    ClearSlot(s);
    nameLists_[slot].Free();
    pendingNames_[slot].clear();
    return ok;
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
    } else if (option == PACK_OPTION_WRITE_TIME) {
        fixedTime_ = static_cast<uint32_t>(value);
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
