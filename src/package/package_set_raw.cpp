// The package builder: copying entries in their stored form.
#include <cstring>

#include "package/pack_messages.h"
#include "package/package_set_impl.h"
#include "platform/fixed_string.h"

namespace keel {

namespace {

// Folds ASCII letters only and treats both slashes as one, so "Data/A.txt" equals "data\a.TXT".
// Other bytes must match exactly.
bool SameNameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x == '/') x = '\\';
        if (y == '/') y = '\\';
        if (x != y) return false;
        // The characters are equal at this point, so a terminator in one means both names have
        // ended.
        if (x == '\0') return true;
    }
}

// Takes no flag or exactly one of the two; a value with both set is turned down.
bool FlagsAreReadable(uint32_t flags) {
    return flags == 0 || flags == PACK_FLAG_UCL || flags == PACK_FLAG_BLOCKS;
}

}  // namespace

// Hands out the bytes as stored, without the decoding ReadEntry does. A negative file length is
// passed as 0 here too.
uint32_t PackageSetImpl::ReadRawEntry(int32_t slot, int32_t index, void* buffer,
                                      uint32_t bufferSize) {
    if (!IsOpen(slot) || index < 0 || static_cast<uint32_t>(index) >= slots_[slot].header.count)
        return 0;
    PackageSlot& s = slots_[slot];
    int64_t length = s.file.Length();
    return reader_.ReadStored(s.file, length < 0 ? 0 : static_cast<uint64_t>(length),
                              s.index[index], buffer, bufferSize);
}

bool PackageSetImpl::WriteRawEntry(const PackFileInfo* info, const void* storedBytes) {
    // The stored size shares one field with the flags, so a size above PACK_SIZE_MASK would run
    // into the flag bits.
    if (info == nullptr || storedBytes == nullptr || !IsOpen(info->slot) ||
        slots_[info->slot].readOnly || info->hash == 0 ||
        info->size == 0 || info->storedSize == 0 || info->storedSize > PACK_SIZE_MASK ||
        !FlagsAreReadable(info->flags))
        return false;
    PackageSlot& s = slots_[info->slot];
    uint32_t position = 0;
    bool found = PackFindEntry(s.index, s.header.count, info->hash, &position);
    // Only a new hash needs another index entry; replacing one still works in a full package.
    if (!found && s.header.count >= PACK_MAX_ENTRIES) {
        PackMessage(messages_, "the package %s is full: it holds at most %u entries", s.path,
                    PACK_MAX_ENTRIES);
        return false;
    }
    // Space is reused only when it was written since the package was
    // opened: older space may still be read through the index on disk.
    bool inPlace = found && PackStoredSize(s.index[position].storedAndFlags) >= info->storedSize &&
                   s.index[position].offset >= s.sessionStart;
    // With sessionStart at 1000, an entry at offset 1200 storing 300 bytes is overwritten by 250
    // new ones, while an entry at 400 is left alone and the new bytes go to dataEnd.
    uint32_t offset = inPlace ? s.index[position].offset : s.dataEnd;
    // The room asked for includes one more index entry when the hash is new.
    if (!inPlace && RoomLeft(s, found ? 0 : 1) < info->storedSize) {
        PackMessage(messages_, "the package %s has no room left for %u more bytes: it would grow "
                    "past 2 GiB, the most a package is read up to", s.path, info->storedSize);
        return false;
    }
    currentSlot_ = info->slot;
    // The write comes before the index, the name list and dataEnd are changed, so on failure those
    // still describe the package as it was.
    if (!s.file.WriteAt(offset, storedBytes, info->storedSize)) {
        PackMessage(messages_, "cannot write %u bytes to the package %s", info->storedSize, s.path);
        return false;
    }
    // Names merges the queued records first, so the lookup also sees names that were waiting to be
    // inserted.
    PackNameList& names = Names(info->slot);
    PackNameRecord old;
    if (found && names.Lookup(info->hash, &old) && !SameNameNoCase(old.name, info->name))
        PackMessage(messages_, "two names with one hash %08X: %s and %s; the entry is replaced",
                    info->hash, old.name, info->name);
    PackIndexEntry entry = {info->hash, offset, info->size, info->storedSize | info->flags};
    if (found) {
        s.index[position] = entry;
        s.dirty = 1;
    } else {
        InsertIndexEntry(s, position, entry);
    }
    // Only appended bytes move dataEnd; an entry rewritten in place keeps its offset and takes no
    // new space.
    if (!inPlace) s.dataEnd += info->storedSize;
    PackNameRecord record = {};
    record.hash = info->hash;
    record.size = info->size;
    record.storedAndFlags = entry.storedAndFlags;
    record.modifyTime = info->modifyTime;
    record.crc = info->crc;
    CopyText(record.name, info->name);
    // Find supplies the list position that Insert is handed in record.index, so the list must not
    // change between the two calls.
    names.Find(info->hash, &record.index);
    names.Insert(&record);
    return true;
}

}  // namespace keel
