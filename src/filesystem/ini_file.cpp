// IniFile's lists: finding, adding and removing sections and keys, and the
// string operations on them.
#include "filesystem/ini_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "keel/hash/name_hash.h"
#include "platform/check.h"
#include "platform/fixed_string.h"

namespace keel {

namespace {

// The longest name that fits a KEEL_SETTINGS_NAME_SIZE buffer with its terminator.
const size_t kMaxName = KEEL_SETTINGS_NAME_SIZE - 1;

// Keys are listed only when they fit a caller's name buffer: a cut name would
// find no key, or another one.
IniKey* FirstListedKey(IniKey* key) {
    while (key != nullptr && strlen(key->name) > kMaxName) key = key->next;
    return key;
}

// A section record and its name in one allocation; the name never changes.
IniSection* NewSection(const char* name, size_t length, uint32_t hash) {
    IniSection* section = static_cast<IniSection*>(calloc(1, sizeof(IniSection) + length + 1));
    if (section == nullptr) return nullptr;
    // calloc runs no constructor, so the index is built in place here; FreeSection has to destroy
    // it by hand before freeing the block.
    new (&section->keys) SettingsIndex<IniKey>();
    section->hash = hash;
    section->name = reinterpret_cast<char*>(section + 1);
    memcpy(section->name, name, length);
    section->name[length] = '\0';
    // An empty list has its own root as last key, so the first key is appended like any other.
    section->lastKey = &section->keyRoot;
    return section;
}

// Fills a key record whose name and first value follow it in one block.
IniKey* MakeKey(void* block, uint32_t flags, const char* name, size_t nameLength, uint32_t hash,
                const char* value, size_t valueLength) {
    IniKey* key = static_cast<IniKey*>(block);
    key->hash = hash;
    key->flags = flags;
    key->name = reinterpret_cast<char*>(key + 1);
    memcpy(key->name, name, nameLength);
    key->name[nameLength] = '\0';
    // The value starts right after the name's terminator: for "width" and "800" the name takes
    // bytes 0 to 5, the value bytes 6 to 9, which is why the block needs both lengths plus 2.
    key->value = key->name + nameLength + 1;
    memcpy(key->value, value, valueLength);
    key->value[valueLength] = '\0';
    key->next = nullptr;
    return key;
}

// The value goes first because its pointer is read from the record. A first value lies inside the
// record's own block and has no heap flag, so it goes with that block; arena memory is left to the
// arena.
void FreeKey(IniKey* key) {
    if ((key->flags & INI_KEY_VALUE_ON_HEAP) != 0) free(key->value);
    if ((key->flags & INI_KEY_IN_ARENA) == 0) free(key);
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

// Sections are stored with their brackets, so "video" and "[video]" name the same one. The added
// pair counts towards the limit. False means the name is too long and out was not written.
bool MakeStoredSectionName(const char* section, char* out) {
    size_t n = strlen(section);
    bool bracketed = section[0] == '[';
    if (n + (bracketed ? 0 : 2) > kMaxName) return false;
    if (bracketed) {
        memcpy(out, section, n + 1);
        return true;
    }
    out[0] = '[';
    memcpy(out + 1, section, n);
    out[n + 1] = ']';
    out[n + 2] = '\0';
    return true;
}

void MakeVisibleSectionName(const char* stored, char* out) {
    size_t n = strlen(stored);
    // "[video]" becomes "video", but "[]" and "[[a]]" stay as they are: "[[a]]" stripped to "[a]"
    // would be taken as already bracketed and find another section.
    bool strip = n > 2 && stored[0] == '[' && stored[n - 1] == ']' && stored[1] != '[';
    if (!strip) {
        CopyText(out, KEEL_SETTINGS_NAME_SIZE, stored);
        return;
    }
    memcpy(out, stored + 1, n - 2);
    out[n - 2] = '\0';
}

IniFile::IniFile() : root_(), parsePosition_(0), lastSection_(nullptr), tail_(&root_), sectionCount_(0) {}

// Text from a file shares the arena and is released all at once by Clear; anything set later is
// allocated singly, so that it can be freed when replaced or removed.
void* IniFile::AllocateText(size_t size, bool fromFile) {
    return fromFile ? arena_.Allocate(size) : malloc(size);
}

IniFile::~IniFile() { Clear(); }

// Does not unlink the section, so it also serves one that never reached the list. A linked one
// must go through UnlinkSection first, unless the whole list is being cleared.
void IniFile::FreeSection(IniSection* section) {
    IniKey* key = section->keyRoot.next;
    while (key != nullptr) {
        IniKey* next = key->next;
        FreeKey(key);
        key = next;
    }
    section->keys.~SettingsIndex();
    free(section);
}

void IniFile::Clear() {
    IniSection* section = root_.next;
    while (section != nullptr) {
        IniSection* next = section->next;
        FreeSection(section);
        section = next;
    }
    root_.next = nullptr;
    tail_ = &root_;
    lastSection_ = nullptr;
    sectionCount_ = 0;
    parsePosition_ = 0;
    sectionIndex_.Reset();
    // Must come after the sections are freed, because FreeKey reads the flags of records that lie
    // in the arena.
    arena_.Reset();
}

void IniFile::Release() {
    Clear();
    ReturnIniFile(this);
}

IniSection* IniFile::FindStoredSection(const char* stored, uint32_t hash) {
    // Repeated access to one section skips the index. The hash is compared first as the cheap
    // test, but the name decides.
    IniSection* last = lastSection_;
    if (last != nullptr && last->hash == hash && strcmp(last->name, stored) == 0) return last;
    IniSection* found = sectionIndex_.Find(hash, stored);
    if (found != nullptr) lastSection_ = found;
    return found;
}

IniSection* IniFile::FindSection(const char* section) {
    KEEL_CHECK(section != nullptr, nullptr);
    char stored[KEEL_SETTINGS_NAME_SIZE];
    // A name too long to be stored counts as not found.
    if (!MakeStoredSectionName(section, stored)) return nullptr;
    return FindStoredSection(stored, HashString(stored));
}

IniKey* IniFile::FindKey(IniSection* section, const char* key) {
    KEEL_CHECK(key != nullptr, nullptr);
    if (section == nullptr) return nullptr;
    return section->keys.Find(HashString(key), key);
}

IniSection* IniFile::AddSection(const char* stored, uint32_t hash) {
    IniSection* section = NewSection(stored, strlen(stored), hash);
    if (section == nullptr) return nullptr;
    // The index comes first because it can fail: at this point the section is in no list and can
    // simply be freed. The caller must have checked that the name is new.
    if (!sectionIndex_.Insert(section)) {
        FreeSection(section);
        return nullptr;
    }
    tail_->next = section;
    tail_ = section;
    ++sectionCount_;
    lastSection_ = section;
    return section;
}

bool IniFile::SetInSection(IniSection* section, const char* key, size_t keyLength, uint32_t hash,
                           const char* value, size_t valueLength, bool fromFile) {
    // Room is made before the search, so that a new record has a place in the index.
    if (!section->keys.MakeRoomForOne()) return false;
    bool made = false;
    IniKey* record = section->keys.FindOrPlace(
        hash, key,
        [&]() -> IniKey* {
            void* block = AllocateText(sizeof(IniKey) + keyLength + valueLength + 2, fromFile);
            if (block == nullptr) return nullptr;
            uint32_t flags = fromFile ? uint32_t(INI_KEY_IN_ARENA) : 0u;
            return MakeKey(block, flags, key, keyLength, hash, value, valueLength);
        },
        &made);
    if (record == nullptr) return false;
    // Only a new key is appended; an existing one gets a new value and keeps its place in the
    // order.
    if (made) {
        section->lastKey->next = record;
        section->lastKey = record;
        return true;
    }
    // The copy is made before the old value is freed, so a failed allocation keeps the old value,
    // and value may even point into it.
    char* copy = static_cast<char*>(AllocateText(valueLength + 1, fromFile));
    if (copy == nullptr) return false;
    memcpy(copy, value, valueLength);
    copy[valueLength] = '\0';
    if ((record->flags & INI_KEY_VALUE_ON_HEAP) != 0) free(record->value);
    record->value = copy;
    // The flag describes the value only. A key read from a file and then set to "22" gets a 3-byte
    // heap copy while its record stays in the arena, so FreeKey later frees just the value.
    record->flags = fromFile ? (record->flags & ~INI_KEY_VALUE_ON_HEAP) : (record->flags | INI_KEY_VALUE_ON_HEAP);
    return true;
}

void IniFile::SetString(const char* section, const char* key, const char* value) {
    KEEL_CHECK_VOID(section != nullptr && key != nullptr && value != nullptr);
    // An empty key could be stored but not saved: "=value" is no key line.
    KEEL_CHECK_VOID(key[0] != '\0');
    char stored[KEEL_SETTINGS_NAME_SIZE];
    if (!MakeStoredSectionName(section, stored)) return;
    uint32_t hash = HashString(stored);
    IniSection* target = FindStoredSection(stored, hash);
    // Remembered so that a section made for this key is taken out again when the key cannot be
    // stored, instead of staying behind empty.
    bool added = target == nullptr;
    if (added) target = AddSection(stored, hash);
    if (target == nullptr) return;
    if (!SetInSection(target, key, strlen(key), HashString(key), value, strlen(value), false) && added)
        RemoveSection(section);
}

void IniFile::WriteString(const char* section, const char* key, const char* value) {
    SetString(section, key, value);
}

// The section must be in this list, since the walk has no other end. It is not freed here.
void IniFile::UnlinkSection(IniSection* section) {
    IniSection* before = &root_;
    while (before->next != section) before = before->next;
    before->next = section->next;
    if (tail_ == section) tail_ = before;
    sectionIndex_.Remove(section);
    --sectionCount_;
}

void IniFile::RemoveSection(const char* section) {
    IniSection* found = FindSection(section);
    // Cleared after the lookup, which may itself have set it to the section about to be freed.
    lastSection_ = nullptr;
    if (found == nullptr) return;
    UnlinkSection(found);
    FreeSection(found);
}

void IniFile::RemoveKey(const char* section, const char* key) {
    IniSection* owner = FindSection(section);
    IniKey* found = FindKey(owner, key);
    if (found == nullptr) return;
    IniKey* before = &owner->keyRoot;
    while (before->next != found) before = before->next;
    before->next = found->next;
    // When the only key goes, lastKey returns to the root and the next append works as on a new
    // section.
    if (owner->lastKey == found) owner->lastKey = before;
    owner->keys.Remove(found);
    FreeKey(found);
    // A section does not outlive its last key, so owner may be gone after this line.
    if (owner->keyRoot.next == nullptr) RemoveSection(section);
}

int32_t IniFile::GetSectionCount() { return sectionCount_; }

bool IniFile::HasSection(const char* section) { return FindSection(section) != nullptr; }

// Null or "" starts the walk and each returned name continues it: with video and audio stored, ""
// gives "video" and "video" gives "audio". After the last section, or for an unknown one, out
// stays untouched, so the caller should empty it before each call.
void IniFile::GetNextSection(const char* section, char* out) {
    KEEL_CHECK_VOID(out != nullptr);
    IniSection* next = root_.next;
    if (!IsEmpty(section)) {
        IniSection* found = FindSection(section);
        next = found != nullptr ? found->next : nullptr;
    }
    if (next != nullptr) MakeVisibleSectionName(next->name, out);
}

void IniFile::GetNextKey(const char* section, const char* key, char* out) {
    KEEL_CHECK_VOID(out != nullptr);
    IniSection* owner = FindSection(section);
    if (owner == nullptr) return;
    IniKey* next = owner->keyRoot.next;
    if (!IsEmpty(key)) {
        IniKey* found = FindKey(owner, key);
        next = found != nullptr ? found->next : nullptr;
    }
    // Keys with names too long for out are passed over, not treated as the end of the walk.
    next = FirstListedKey(next);
    if (next != nullptr) CopyText(out, KEEL_SETTINGS_NAME_SIZE, next->name);
}

bool IniFile::GetString(const char* section, const char* key, char* out, int32_t size) {
    KEEL_CHECK(out != nullptr, false);
    if (size < 1) return false;
    IniKey* found = FindKey(FindSection(section), key);
    if (found == nullptr) return false;
    CopyText(out, static_cast<size_t>(size), found->value);
    return true;
}

// False does not have to mean failure: it is also the result when the default was copied.
bool IniFile::GetStringDefault(const char* section, const char* key, const char* defaultValue,
                               char* out, int32_t size) {
    KEEL_CHECK(out != nullptr, false);
    if (size < 1) return false;
    if (GetString(section, key, out, size)) return true;
    CopyText(out, static_cast<size_t>(size), defaultValue);
    return false;
}

}  // namespace keel
