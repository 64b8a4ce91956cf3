// The package builder: adding files and folder trees.
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "filesystem/sorted_folder_list.h"
#include "filesystem/vfs_internal.h"
#include "keel/hash/name_hash.h"
#include "package/pack_messages.h"
#include "package/pack_names.h"
#include "package/package_set_impl.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os_file_control.h"
#include "platform/os/os_threads.h"

namespace keel {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Appends text to path (capacity bytes) with every '/' written as '\'.
bool AppendNormalised(char* path, size_t capacity, const char* text) {
    size_t n = strlen(path);
    for (; *text != '\0'; ++text) {
        if (n + 1 >= capacity) return false;
        path[n++] = *text == '/' ? '\\' : *text;
    }
    path[n] = '\0';
    return true;
}

bool HasSpriteExtension(const char* name) {
    const char* dot = strrchr(name, '.');
    if (dot == nullptr || strpbrk(dot, "\\/") != nullptr) return false;
    const char* want = PACK_SPRITE_EXTENSION;
    for (++dot; *dot != '\0' || *want != '\0'; ++dot, ++want) {
        char c = (*dot >= 'A' && *dot <= 'Z') ? static_cast<char>(*dot + 32) : *dot;
        if (c != *want) return false;
    }
    return true;
}

}  // namespace

// Room before the package, with its index behind the data, would pass what
// the run-time reader reads (PACK_MAX_PACKAGE_SIZE).
uint32_t PackageSetImpl::RoomLeft(const PackageSlot& s, uint32_t extraEntries) const {
    uint64_t used = static_cast<uint64_t>(s.dataEnd) +
                    (static_cast<uint64_t>(s.header.count) + extraEntries) * PACK_INDEX_ENTRY_SIZE;
    return used >= PACK_MAX_PACKAGE_SIZE ? 0 : static_cast<uint32_t>(PACK_MAX_PACKAGE_SIZE - used);
}

void PackageSetImpl::ReportProgress(uint32_t size, const char* name) {
    progressState_.files += 1;
    progressState_.bytes += size;
    progressState_.name = name;
    if (progress_ != nullptr) progress_(&progressState_, progressUser_);
    progressState_.name = nullptr;
}

// The start of a file path: the base folder, or a lone '\' when there is
// none, so that the package name always starts with its separator.
void PackageSetImpl::StartFilePath() {
    CopyText(filePath_, baseFolder_[0] != '\0' ? baseFolder_ : "\\");
}

int32_t PackageSetImpl::NameStart() const { return baseFolder_[0] != '\0' ? nameStart_ : 0; }

bool PackageSetImpl::AddFile(int32_t slot, const char* name) { return AddNamedFiles(slot, &name, 1, 1); }

bool PackageSetImpl::AddFiles(int32_t slot, const char* const* names, int32_t count) {
    if (names == nullptr || count < 0) return false;
    return AddNamedFiles(slot, names, count, CompressThreads());
}

bool PackageSetImpl::AddNamedFiles(int32_t slot, const char* const* names, int32_t count, int32_t threads) {
    if (!IsOpen(slot) || slots_[slot].readOnly) return false;
    for (int32_t i = 0; i < count; ++i)
        if (names[i] == nullptr || names[i][0] == '\0') return false;
    currentSlot_ = slot;
    adder_.Start(threads);
    addFailed_ = false;
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) {
        const char* name = names[i];
        while (IsSeparator(*name)) ++name;
        StartFilePath();
        if (!AppendNormalised(filePath_, sizeof filePath_, name)) {
            if (!Settle()) break;
            PackMessage(messages_, "the path of %s is too long", name);
            ok = false;
            break;
        }
        ok = AddCurrentFile();
    }
    ok = Settle() && ok;
    adder_.Stop();
    return ok;
}

bool PackageSetImpl::AddFolder(int32_t slot, const char* folder, PackFileFilter filter) {
    if (folder == nullptr || folder[0] == '\0' || !IsOpen(slot) || slots_[slot].readOnly)
        return false;
    currentSlot_ = slot;
    StartFilePath();
    if (strcmp(folder, ".") != 0) {
        while (IsSeparator(*folder)) ++folder;
        size_t n = strlen(folder);
        bool fits = AppendNormalised(filePath_, sizeof filePath_, folder) &&
                    (n == 0 || IsSeparator(folder[n - 1]) || AppendText(filePath_, "\\"));
        if (!fits) {
            PackMessage(messages_, "the path of the folder %s is too long", folder);
            return false;
        }
    }
    filter_ = filter;
    adder_.Start(CompressThreads());
    addFailed_ = false;
    bool ok = AddFolderRecursive(static_cast<int32_t>(strlen(filePath_)));
    ok = Settle() && ok;
    adder_.Stop();
    filter_ = nullptr;
    return ok;
}

bool PackageSetImpl::AddFolderRecursive(int32_t length) {
    char listed[KEEL_MAX_PATH];
    std::vector<SortedFolderItem> items;  // in byte order of the package names
    if (!BuildFullPath(listed, EffectivePrimaryRoot(), filePath_) || !ListFolderSorted(listed, &items)) {
        if (!Settle()) return false;
        PackMessage(messages_, "cannot list the folder %s", filePath_);
        return false;
    }
    for (const SortedFolderItem& listedItem : items) {
        const char* item = listedItem.name.c_str();
        bool isFolder = listedItem.isFolder;
        filePath_[length] = '\0';
        const char* name = filePath_ + NameStart();
        if (!AppendText(filePath_, item) || (isFolder && !AppendText(filePath_, "\\")) ||
            strlen(name) >= static_cast<size_t>(PACK_NAME_SIZE)) {
            if (!Settle()) return false;
            PackMessage(messages_, "the package name %s is %d characters or longer; it is "
                        "not added", name, PACK_NAME_SIZE);
            return false;
        }
        bool ok = true;
        if (isFolder) {
            ok = AddFolderRecursive(static_cast<int32_t>(strlen(filePath_)));
        } else if (filter_ == nullptr || filter_(filePath_) != 0) {
            ok = AddCurrentFile();
        }
        if (!ok) return false;
    }
    return true;
}

// The first open slot searched for duplicates (the current one always,
// others unless they allow duplicates) that holds hash, or -1; *position is
// where hash belongs in the current slot.
int32_t PackageSetImpl::SlotHolding(uint32_t hash, uint32_t* position) const {
    int32_t holder = -1;
    for (int32_t i = 0; i < PACK_MAX_SLOTS; ++i) {
        if (!IsOpen(i) || (i != currentSlot_ && slots_[i].noDuplicateCheck != 0)) continue;
        uint32_t at = 0;
        bool found = PackFindEntry(slots_[i].index, slots_[i].header.count, hash, &at);
        if (i == currentSlot_) *position = at;
        if (found && holder < 0) holder = i;
    }
    return holder;
}

// Files still in flight count as added. When the file is refused, those
// are written first: one of them may fail before it, and then the walk
// ends there, as it does when files are added one after the other; else
// the refusal is decided again with everything written.
bool PackageSetImpl::PrepareEntry(uint32_t* outPosition, uint32_t* outHash) {
    PackageSlot& current = slots_[currentSlot_];
    const char* name = filePath_ + NameStart();
    *outHash = HashFileName(name);
    bool refused = current.header.count + adder_.InFlight() >= PACK_MAX_ENTRIES ||
                   adder_.Holds(*outHash) || SlotHolding(*outHash, outPosition) >= 0;
    if (!refused) return true;
    if (!Settle()) return false;
    if (current.header.count >= PACK_MAX_ENTRIES) {
        PackMessage(messages_, "the package %s is full: it holds at most %u entries",
                    current.path, PACK_MAX_ENTRIES);
        return false;
    }
    int32_t holder = SlotHolding(*outHash, outPosition);
    if (holder >= 0) {
        PackMessage(messages_, "%s (hash %08X) is already in the package %s", name, *outHash,
                    slots_[holder].path);
        return false;
    }
    return true;
}

void PackageSetImpl::InsertIndexEntry(PackageSlot& s, uint32_t position,
                                      const PackIndexEntry& entry) {
    memmove(s.index + position + 1, s.index + position,
            static_cast<size_t>(s.header.count - position) * sizeof(PackIndexEntry));
    s.index[position] = entry;
    s.header.count += 1;
    s.dirty = 1;
}

int32_t PackageSetImpl::CompressThreads() const {
    int32_t n = threads_ > 0 ? threads_ : os::ProcessorCount();
    return n < 1 ? 1 : n > PACK_MAX_THREADS ? PACK_MAX_THREADS : n;
}

bool PackageSetImpl::AddCurrentFile() {
    const char* name = filePath_ + NameStart();
    if (!PackNameFitsList(name)) {
        if (!Settle()) return false;
        PackMessage(messages_, "the package name %s is %d characters or longer, or holds a "
                    "TAB or line break; it is not added", name, PACK_NAME_SIZE);
        return false;
    }
    uint32_t position = 0;
    uint32_t hash = 0;
    if (!PrepareEntry(&position, &hash)) return false;
    IFile* source = OpenFile(filePath_, 1, 0);
    if (source == nullptr) {
        if (!Settle()) return false;
        PackMessage(messages_, "cannot open %s", filePath_);
        return false;
    }
    uint32_t size = SourceSize(source);
    if (size == 0) {
        source->Release();
        return true;
    }
    return SubmitCurrentFile(source, size, hash);
}

// The length of the file being added, from its status on disk (one system
// call, where the stream would seek to the end and read the last block
// there), and its modification time from the same status; from the open
// file when the status cannot be read (the time is then looked up once the
// file is read).
uint32_t PackageSetImpl::SourceSize(IFile* source) {
    char disk[KEEL_MAX_PATH];
    int64_t length = -1;
    bool hasTime = false;
    sourceStatusRead_ = MakeDiskPathForOpening(disk, filePath_) &&
                        os::FileSizeAndModifyTime(disk, &length, &sourceTime_, &hasTime) &&
                        length >= 0 && length <= 0xFFFFFFFFll;
    if (!sourceStatusRead_) return source->GetSize();
    if (!hasTime) sourceTime_ = static_cast<uint32_t>(time(nullptr));
    return static_cast<uint32_t>(length);
}

// Hands the open file to the pipeline, after writing as many older files as
// it takes to make room; with one thread the file is written at once.
bool PackageSetImpl::SubmitCurrentFile(IFile* source, uint32_t size, uint32_t hash) {
    while (adder_.MustWaitFor(size)) {
        if (!CommitOldest()) {
            source->Release();
            return false;
        }
    }
    PackAddJob& job = adder_.Reserve();
    CopyText(job.path, filePath_);
    job.statusRead = sourceStatusRead_;
    job.modifyTime = sourceTime_;
    job.nameStart = NameStart();
    job.hash = hash;
    job.spriteName = HasSpriteExtension(filePath_) && size >= spriteThreshold_;
    job.source = source;
    job.size = size;
    job.content = nullptr;
    adder_.Submit();
    return !adder_.Inline() || CommitOldest();
}

bool PackageSetImpl::CommitOldest() {
    // Oldest waits until the job is compressed: also after a failure, since
    // a job retired while a thread still works on it would be reused under it.
    const PackAddJob& job = adder_.Oldest();
    bool ok = !addFailed_ && CommitJob(job);
    if (!ok) addFailed_ = true;
    adder_.Retire();
    return ok;
}

bool PackageSetImpl::Settle() {
    while (!adder_.Empty()) CommitOldest();
    return !addFailed_;
}

bool PackageSetImpl::CommitJob(const PackAddJob& job) {
    if (job.content == nullptr) {
        PackMessage(messages_, "cannot read %s", job.path);
        return false;
    }
    PackageSlot& s = slots_[currentSlot_];
    uint32_t storedAndFlags = 0;
    uint32_t room = RoomLeft(s, 1);
    if (!writer_.Write(s.file, s.dataEnd, job.content, job.entry, room, &storedAndFlags)) {
        if (room < job.size)
            PackMessage(messages_, "%s is not added: the package %s would grow past 2 GiB, the most a "
                        "package is read up to", job.path, s.path);
        return false;
    }
    PackNameRecord record = {};
    record.hash = job.hash;
    record.size = job.size;
    record.storedAndFlags = storedAndFlags;
    record.modifyTime = fixedTime_ != 0 ? fixedTime_ : job.modifyTime;
    record.crc = job.crc;
    CopyText(record.name, job.path + job.nameStart);
    uint32_t position = 0;
    PackFindEntry(s.index, s.header.count, job.hash, &position);
    InsertIndexEntry(s, position, {job.hash, s.dataEnd, job.size, storedAndFlags});
    s.dataEnd += PackStoredSize(storedAndFlags);
    // The record goes where its hash belongs in the list (the index position
    // whenever list and package match) when the list is next read or saved.
    bool listed = QueueName(currentSlot_, record);
    ReportProgress(job.size, record.name);
    return listed;
}

}  // namespace keel
