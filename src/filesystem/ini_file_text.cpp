// IniFile's text form: loading and parsing a settings file, and saving one.
#include <cstdlib>
#include <cstring>

#include "filesystem/disk_file.h"
#include "filesystem/ini_file.h"
#include "keel/filesystem/vfs.h"
#include "keel/hash/name_hash.h"
#include "keel/platform/log.h"
#include "platform/check.h"
#include "platform/fixed_string.h"

namespace keel {

namespace {

const uint32_t kMaxName = KEEL_SETTINGS_NAME_SIZE - 1;

bool IsKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' ||
           c == '.' || c == '_' || c == '-';
}

// The section keys are put into while a file is parsed. The record is looked
// up or made only when the first key arrives, so a section line without keys
// creates nothing. A refused (too long) section line drops its keys instead
// of letting them fall into another section.
struct ParseSection {
    char stored[KEEL_SETTINGS_NAME_SIZE];
    uint32_t hash;
    IniSection* record;
    bool refused;
};

// A key line cut from the text, waiting to be set. Parsing runs a few keys
// ahead of setting them and asks for each one's index slot as soon as its
// hash is known, so that in a large section the slot has arrived from memory
// by the time the key is set. Keys are still set one by one in file order.
struct PendingKey {
    IniSection* section;
    const char* key;
    uint32_t keyLength;
    uint32_t hash;
    const char* value;
    uint32_t valueLength;
};

const uint32_t kKeysAhead = 16;  // a power of two

bool WriteAll(IFile* file, const char* text) {
    uint32_t n = static_cast<uint32_t>(strlen(text));
    return file->Write(text, n) == n;
}

}  // namespace

namespace {

// The number of lines from text up to the next section line (or end) that
// begin with a key character: the keys a section line brings at most.
uint32_t CountKeyLines(const char* text, const char* end) {
    uint32_t lines = 0;
    for (const char* p = text; p < end;) {
        if (*p == '[') break;
        if (IsKeyCharacter(*p)) ++lines;
        p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        ++p;
    }
    return lines;
}

}  // namespace

char* IniFile::CutLine(char* text, uint32_t n, uint32_t* length) {
    char* line = text + parsePosition_;
    char* end = text + n;
    char* p = line;
    char* firstZero = nullptr;
    for (; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c > '\r') continue;  // most bytes: one test
        if (c == '\r' || c == '\n') break;
        if (c == '\0' && firstZero == nullptr) firstZero = p;
    }
    *p = '\0';  // text[n] is a zero byte, so this stays inside the buffer
    parsePosition_ = static_cast<int32_t>(p - text) + 1;
    *length = static_cast<uint32_t>((firstZero != nullptr ? firstZero : p) - line);
    return line;
}

void IniFile::Parse(char* text, uint32_t n) {
    ParseSection current = {};
    CopyText(current.stored, "[" KEEL_SETTINGS_DEFAULT_SECTION "]");
    current.hash = HashString(current.stored);
    int32_t refusedSections = 0;
    PendingKey pending[kKeysAhead];
    uint32_t queued = 0, set = 0;  // keys cut and keys set so far
    auto setKey = [this](const PendingKey& k) {
        SetInSection(k.section, k.key, k.keyLength, k.hash, k.value, k.valueLength, true);
    };
    parsePosition_ = 0;
    while (static_cast<uint32_t>(parsePosition_) < n) {
        uint32_t length = 0;
        char* line = CutLine(text, n, &length);
        if (line[0] == '[') {
            current.refused = length > kMaxName;
            refusedSections += current.refused ? 1 : 0;
            if (!current.refused) {
                memcpy(current.stored, line, length + 1);
                current.hash = HashString(current.stored);
                current.record = nullptr;
            }
            continue;
        }
        if (!IsKeyCharacter(line[0]) || current.refused) continue;
        char* equals = static_cast<char*>(memchr(line, '=', length));
        uint32_t keyLength = equals != nullptr ? static_cast<uint32_t>(equals - line) : length;
        if (current.record == nullptr) {
            current.record = FindStoredSection(current.stored, current.hash);
            if (current.record == nullptr) current.record = AddSection(current.stored, current.hash);
            if (current.record == nullptr) continue;
            // Room for the keys below this line at once, instead of growing
            // the index step by step.
            current.record->keys.Reserve(CountKeyLines(line, text + n));
        }
        const char* value = equals != nullptr ? equals + 1 : line + length;
        uint32_t valueLength = length - static_cast<uint32_t>(value - line);
        if (equals != nullptr) *equals = '\0';  // terminates the key in place
        uint32_t hash = HashString(line);
        current.record->keys.Prefetch(hash);
        if (queued - set == kKeysAhead) setKey(pending[set++ % kKeysAhead]);
        pending[queued++ % kKeysAhead] = PendingKey{current.record, line, keyLength, hash, value, valueLength};
    }
    while (set != queued) setKey(pending[set++ % kKeysAhead]);
    if (refusedSections > 0)
        LogWrite(LOG_LEVEL_ERROR, "settings: skipped %d section lines with names over %u characters and their keys",
                 refusedSections, kMaxName);
}

bool IniFile::LoadFromMemory(const void* data, uint32_t size) {
    Clear();
    KEEL_CHECK(data != nullptr || size == 0, false);
    if (size > 0xFFFFFFFFu - 4) return false;
    char* text = static_cast<char*>(malloc(size_t(size) + 4));
    if (text == nullptr) return false;
    if (size > 0) memcpy(text, data, size);
    memset(text + size, 0, 4);
    Parse(text, size);
    free(text);
    return true;
}

bool IniFile::Load(IFile* file) {
    Clear();
    KEEL_CHECK(file != nullptr, false);
    uint32_t size = file->GetSize();
    if (size > 0xFFFFFFFFu - 4) return false;
    char* text = static_cast<char*>(malloc(size_t(size) + 4));
    if (text == nullptr) return false;
    bool complete = file->Read(text, size) == size;
    if (complete) {
        memset(text + size, 0, 4);
        Parse(text, size);
    }
    free(text);
    return complete;
}

// Written beside the target and renamed over it at the end, so a failed
// save leaves the old file whole.
bool IniFile::Save(const char* path) {
    DiskFile disk;
    if (path == nullptr || !disk.CreateReplacing(path)) return false;
    IFile* file = &disk;
    bool ok = true;
    for (IniSection* section = root_.next; ok && section != nullptr; section = section->next) {
        ok = WriteAll(file, section->name) && WriteAll(file, "\r\n");
        for (IniKey* key = section->keyRoot.next; ok && key != nullptr; key = key->next) {
            ok = WriteAll(file, key->name) && WriteAll(file, "=") && WriteAll(file, key->value) &&
                 WriteAll(file, "\r\n");
        }
        ok = ok && WriteAll(file, "\r\n");
    }
    return disk.FinishIf(ok);
}

}  // namespace keel
