// IniFile's lists: finding, adding and removing sections and keys, and the
// string operations on them.
#include "filesystem/ini_file.h"

#include <cstdlib>
#include <cstring>

#include "keel/hash/name_hash.h"
#include "platform/check.h"
#include "platform/fixed_string.h"

namespace keel {

namespace {

const size_t kMaxName = KEEL_SETTINGS_NAME_SIZE - 1;

// A section record and its name in one allocation; the name never changes.
IniSection* NewSection(const char* name, size_t length, uint32_t hash) {
    IniSection* section = static_cast<IniSection*>(calloc(1, sizeof(IniSection) + length + 1));
    if (section == nullptr) return nullptr;
    section->hash = hash;
    section->name = reinterpret_cast<char*>(section + 1);
    memcpy(section->name, name, length);
    section->name[length] = '\0';
    section->lastKey = &section->keyRoot;
    return section;
}

// A key record with its name and its first value in one allocation. A value
// set later is a separate heap copy (see FreeValue).
IniKey* NewKey(const char* name, size_t nameLength, uint32_t hash, const char* value,
               size_t valueLength) {
    IniKey* key = static_cast<IniKey*>(malloc(sizeof(IniKey) + nameLength + valueLength + 2));
    if (key == nullptr) return nullptr;
    key->hash = hash;
    key->name = reinterpret_cast<char*>(key + 1);
    memcpy(key->name, name, nameLength);
    key->name[nameLength] = '\0';
    key->value = key->name + nameLength + 1;
    memcpy(key->value, value, valueLength);
    key->value[valueLength] = '\0';
    key->next = nullptr;
    return key;
}

char* InlineValue(IniKey* key) { return key->name + strlen(key->name) + 1; }

void FreeValue(IniKey* key) {
    if (key->value != InlineValue(key)) free(key->value);
}

void FreeKey(IniKey* key) {
    FreeValue(key);
    free(key);
}

char* CopyOfText(const char* text, size_t length) {
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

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
    bool strip = n > 2 && stored[0] == '[' && stored[n - 1] == ']' && stored[1] != '[';
    if (!strip) {
        CopyText(out, KEEL_SETTINGS_NAME_SIZE, stored);
        return;
    }
    memcpy(out, stored + 1, n - 2);
    out[n - 2] = '\0';
}

IniFile::IniFile() : root_(), parsePosition_(0), lastSection_(nullptr), tail_(&root_), sectionCount_(0) {}

IniFile::~IniFile() { Clear(); }

void IniFile::FreeSection(IniSection* section) {
    IniKey* key = section->keyRoot.next;
    while (key != nullptr) {
        IniKey* next = key->next;
        FreeKey(key);
        key = next;
    }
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
    keyIndex_.Reset();
}

void IniFile::Release() {
    Clear();
    ReturnIniFile(this);
}

IniSection* IniFile::FindStoredSection(const char* stored, uint32_t hash) {
    IniSection* last = lastSection_;
    if (last != nullptr && last->hash == hash && strcmp(last->name, stored) == 0) return last;
    IniSection* found = sectionIndex_.Find(nullptr, hash, stored);
    if (found != nullptr) lastSection_ = found;
    return found;
}

IniSection* IniFile::FindSection(const char* section) {
    KEEL_CHECK(section != nullptr, nullptr);
    char stored[KEEL_SETTINGS_NAME_SIZE];
    if (!MakeStoredSectionName(section, stored)) return nullptr;
    return FindStoredSection(stored, HashString(stored));
}

IniKey* IniFile::FindKey(IniSection* section, const char* key) {
    KEEL_CHECK(key != nullptr, nullptr);
    if (section == nullptr || strlen(key) > kMaxName) return nullptr;
    return keyIndex_.Find(section, HashString(key), key);
}

IniSection* IniFile::AddSection(const char* stored, uint32_t hash) {
    IniSection* section = NewSection(stored, strlen(stored), hash);
    if (section == nullptr) return nullptr;
    if (!sectionIndex_.Insert(nullptr, section)) {
        free(section);
        return nullptr;
    }
    tail_->next = section;
    tail_ = section;
    ++sectionCount_;
    lastSection_ = section;
    return section;
}

bool IniFile::SetInSection(IniSection* section, const char* key, size_t keyLength, const char* value,
                           size_t valueLength) {
    if (!keyIndex_.MakeRoomForOne()) return false;
    char name[KEEL_SETTINGS_NAME_SIZE];
    memcpy(name, key, keyLength);
    name[keyLength] = '\0';
    uint32_t hash = HashString(name);
    bool made = false;
    IniKey* record = keyIndex_.FindOrPlace(
        section, hash, name, [&] { return NewKey(name, keyLength, hash, value, valueLength); }, &made);
    if (record == nullptr) return false;
    if (made) {
        section->lastKey->next = record;
        section->lastKey = record;
        return true;
    }
    char* copy = CopyOfText(value, valueLength);
    if (copy == nullptr) return false;
    FreeValue(record);
    record->value = copy;
    return true;
}

void IniFile::SetString(const char* section, const char* key, const char* value) {
    KEEL_CHECK_VOID(section != nullptr && key != nullptr && value != nullptr);
    size_t keyLength = strlen(key);
    char stored[KEEL_SETTINGS_NAME_SIZE];
    if (keyLength == 0 || keyLength > kMaxName || !MakeStoredSectionName(section, stored)) return;
    uint32_t hash = HashString(stored);
    IniSection* target = FindStoredSection(stored, hash);
    bool added = target == nullptr;
    if (added) target = AddSection(stored, hash);
    if (target == nullptr) return;
    if (!SetInSection(target, key, keyLength, value, strlen(value)) && added)
        RemoveSection(section);
}

void IniFile::WriteString(const char* section, const char* key, const char* value) {
    SetString(section, key, value);
}

void IniFile::UnlinkSection(IniSection* section) {
    IniSection* before = &root_;
    while (before->next != section) before = before->next;
    before->next = section->next;
    if (tail_ == section) tail_ = before;
    for (IniKey* key = section->keyRoot.next; key != nullptr; key = key->next)
        keyIndex_.Remove(section, key);
    sectionIndex_.Remove(nullptr, section);
    --sectionCount_;
}

void IniFile::RemoveSection(const char* section) {
    IniSection* found = FindSection(section);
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
    if (owner->lastKey == found) owner->lastKey = before;
    keyIndex_.Remove(owner, found);
    FreeKey(found);
    if (owner->keyRoot.next == nullptr) RemoveSection(section);
}

int32_t IniFile::GetSectionCount() { return sectionCount_; }

bool IniFile::HasSection(const char* section) { return FindSection(section) != nullptr; }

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

bool IniFile::GetStringDefault(const char* section, const char* key, const char* defaultValue,
                               char* out, int32_t size) {
    KEEL_CHECK(out != nullptr, false);
    if (size < 1) return false;
    if (GetString(section, key, out, size)) return true;
    CopyText(out, static_cast<size_t>(size), defaultValue);
    return false;
}

}  // namespace keel
