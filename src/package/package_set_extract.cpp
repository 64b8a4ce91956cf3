// The package builder: reading entries back, extracting them to disk and
// listing them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filesystem/disk_file.h"
#include "filesystem/vfs_internal.h"
#include "keel/hash/name_hash.h"
#include "package/pack_messages.h"
#include "package/pack_names.h"
#include "package/package_set_impl.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os_file_control.h"

namespace keel {

// The buffer belongs to the caller, who releases it with free as ReadEntryData and ExtractEntry
// do. A closed slot or an index outside 0..count-1 gives null before the file is touched.
uint8_t* PackageSetImpl::ReadEntry(int32_t slot, int32_t index, uint32_t* outLength) {
    if (!IsOpen(slot) || index < 0 || static_cast<uint32_t>(index) >= slots_[slot].header.count)
        return nullptr;
    PackageSlot& s = slots_[slot];
    // A negative length is handed on as 0, because the cast would turn -1 into a file size near
    // 2^64 and leave the reader with no useful bound.
    int64_t length = s.file.Length();
    return reader_.ReadEntry(s.file, length < 0 ? 0 : static_cast<uint64_t>(length),
                             s.index[index], outLength);
}

// Returns the number of bytes copied, or 0 on failure. The size in the index is compared with
// bufferSize before decoding, so a 5000-byte entry asked for with a 4096-byte buffer gives 0 and
// copies nothing.
uint32_t PackageSetImpl::ReadEntryData(int32_t slot, int32_t index, void* buffer,
                                       uint32_t bufferSize) {
    if (buffer == nullptr || !IsOpen(slot) || index < 0 ||
        static_cast<uint32_t>(index) >= slots_[slot].header.count ||
        slots_[slot].index[index].size > bufferSize)
        return 0;
    uint32_t length = 0;
    uint8_t* data = ReadEntry(slot, index, &length);
    if (data == nullptr) return 0;
    memcpy(buffer, data, length);
    free(data);
    return length;
}

bool PackageSetImpl::ExtractEntry(int32_t slot, int32_t index, const char* outPath) {
    if (outPath == nullptr || outPath[0] == '\0') return false;
    uint32_t length = 0;
    uint8_t* data = ReadEntry(slot, index, &length);
    // The message needs the slot's path, so it is written only for an open slot; a closed one just
    // returns false.
    if (data == nullptr) {
        if (IsOpen(slot))
            PackMessage(messages_, "entry %d of the package %s cannot be read", index,
                        slots_[slot].path);
        return false;
    }
    // An existing file is replaced whole, or kept as it was.
    DiskFile out;
    char reason[256] = "";
    bool ok = out.CreateReplacing(outPath, reason, sizeof reason);
    // Finish decides whether the extraction succeeded, and it or CreateReplacing fills the reason
    // text for the message below.
    if (ok) {
        out.Write(data, length);
        ok = out.Finish(reason, sizeof reason);
    }
    free(data);
    if (!ok) PackMessage(messages_, "cannot write %s: %s", outPath, reason);
    return ok;
}

// Goes from the hash to a position in the slot's index and on to ExtractEntry. A hash the slot
// does not hold gives false without a message.
bool PackageSetImpl::ExtractFileByHash(int32_t slot, uint32_t hash, const char* outPath) {
    uint32_t position = 0;
    if (!IsOpen(slot) ||
        !PackFindEntry(slots_[slot].index, slots_[slot].header.count, hash, &position))
        return false;
    return ExtractEntry(slot, static_cast<int32_t>(position), outPath);
}

// The name is only hashed, not compared with the name list, so this works for entries whose names
// are not recorded.
bool PackageSetImpl::ExtractFileByName(int32_t slot, const char* name, const char* outPath) {
    if (name == nullptr || name[0] == '\0') return false;
    return ExtractFileByHash(slot, HashFileName(name), outPath);
}

// Looks the entry's hash up in the name list and applies prefix: true when
// the entry is taken; *named tells whether record holds its name.
bool PackageSetImpl::PrefixAccepts(int32_t slot, uint32_t position, const char* prefix,
                                   PackNameRecord* record, bool* named) {
    *named = Names(slot).Lookup(slots_[slot].index[position].hash, record) &&
             record->name[0] != '\0';
    // An empty prefix takes unnamed entries too, while any other prefix leaves them out, as there
    // is no name to compare. The comparison is case-sensitive and sees the name as recorded,
    // before ExtractOne changes its slashes.
    if (prefix[0] == '\0') return true;
    return *named && strncmp(record->name, prefix, strlen(prefix)) == 0;
}

// An entry the prefix leaves out returns true, so that skipping does not count as a failure in
// ExtractAll. Only an entry that was written raises *outCount and reports progress.
bool PackageSetImpl::ExtractOne(int32_t slot, uint32_t position, const char* outFolder,
                                const char* prefix, int32_t* outCount) {
    PackNameRecord record;
    bool named = false;
    if (!PrefixAccepts(slot, position, prefix, &record, &named)) return true;
    if (!named) {
        // An unnamed entry is called after its hash: 0x1A2B becomes \hash-00001A2B. Its time is
        // set to 0 so that the file time step below is passed over.
        snprintf(record.name, sizeof record.name, "\\hash-%08X", slots_[slot].index[position].hash);
        record.modifyTime = 0;
    }
    // Must come before the checks and the search for the last folder below, which looks for
    // backslashes only.
    for (char* c = record.name; *c != '\0'; ++c)
        if (*c == '/') *c = '\\';
    // Tested before the path is built, so a refused name creates neither a folder nor a file.
    if (!PackNameStaysInside(record.name)) {
        PackMessage(messages_, "the name %s would leave the output folder; the entry is "
                    "not extracted", record.name);
        return false;
    }
    // When the folder already ends in a separator, the name's first character is dropped to avoid
    // a double one: "out\" and "\a\b.txt" give "out\a\b.txt".
    size_t n = strlen(outFolder);
    bool shared = n > 0 && (outFolder[n - 1] == '\\' || outFolder[n - 1] == '/');
    char path[KEEL_MAX_PATH];
    // A cut path would name a different file, so text that does not fit fails the entry.
    if (!CopyText(path, outFolder) || !AppendText(path, record.name + (shared ? 1 : 0))) {
        PackMessage(messages_, "the output path for %s is too long", record.name);
        return false;
    }
    char* last = strrchr(path, '\\');
    // Creates subfolders only when the last backslash lies beyond the one joining folder and name.
    // With "out" (n = 3), "\a.txt" has it at 3 and needs nothing, while "\a\b.txt" has it at 5 and
    // creates "out\a". The backslash is then put back for ExtractEntry.
    if (last != nullptr && last > path + n - (shared ? 1 : 0)) {
        *last = '\0';
        CreateDirectoryPath(path);
        *last = '\\';
    }
    bool ok = ExtractEntry(slot, static_cast<int32_t>(position), path);
    char full[KEEL_MAX_PATH];
    // The time is set once ExtractEntry has finished the file, and a failure here does not fail
    // the entry.
    if (ok && record.modifyTime != 0 && MakeDiskPathForCreating(full, path))
        os::SetFileTimes(full, record.modifyTime);
    if (!ok) return false;
    *outCount += 1;
    ReportProgress(slots_[slot].index[position].size, record.name);
    return true;
}

// *outCount is cleared before the other arguments are checked, so a refused call leaves 0 in it.
// On a partial failure it holds the number of entries that were written.
bool PackageSetImpl::ExtractAll(int32_t slot, int32_t* outCount, const char* outFolder,
                                const char* prefix) {
    KEEL_CHECK(outCount != nullptr, false);
    *outCount = 0;
    if (prefix == nullptr) prefix = "";
    if (!IsOpen(slot) || outFolder == nullptr || outFolder[0] == '\0' ||
        strlen(outFolder) > PACK_MAX_BASE_FOLDER)
        return false;
    CreateDirectoryPath(outFolder);
    // ExtractOne stands on the left of && so that it runs for each entry even after one has
    // failed; the other way round, the first failure would end the extraction.
    bool all = true;
    for (uint32_t i = 0; i < slots_[slot].header.count; ++i)
        all = ExtractOne(slot, i, outFolder, prefix, outCount) && all;
    return all;
}

// Lists each open slot in order. A null callback just counts the entries, and a callback that
// returns 0 ends the listing with false.
bool PackageSetImpl::EnumerateFiles(PackEnumerateCallback callback, void* user, int32_t* outCount,
                                    const char* prefix) {
    KEEL_CHECK(outCount != nullptr, false);
    *outCount = 0;
    if (prefix == nullptr) prefix = "";
    for (int32_t slot = 0; slot < PACK_MAX_SLOTS; ++slot) {
        if (!IsOpen(slot)) continue;
        for (uint32_t i = 0; i < slots_[slot].header.count; ++i) {
            uint32_t hash = slots_[slot].index[i].hash;
            bool hidden = false;
            // A hash also held by a lower open slot is left out here, so a file in slots 0 and 2
            // is listed once, from slot 0. This happens before the prefix test, so the lower
            // slot's entry hides the later one even if the prefix rejects it.
            for (int32_t earlier = 0; earlier < slot && !hidden; ++earlier)
                hidden = IsOpen(earlier) &&
                         PackFindEntry(slots_[earlier].index, slots_[earlier].header.count, hash,
                                       nullptr);
            PackNameRecord record;
            bool named = false;
            if (hidden || !PrefixAccepts(slot, i, prefix, &record, &named)) continue;
            PackFileInfo info;
            FillInfo(slot, i, &info);
            *outCount += 1;
            // The count was raised before the call, so it includes the entry at which the callback
            // stopped.
            if (callback != nullptr && callback(&info, user) == 0) return false;
        }
    }
    return true;
}

}  // namespace keel
