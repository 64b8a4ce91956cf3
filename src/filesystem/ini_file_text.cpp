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

bool WriteAll(IFile* file, const char* text) {
    uint32_t n = static_cast<uint32_t>(strlen(text));
    return file->Write(text, n) == n;
}

}  // namespace

char* IniFile::CutLine(char* text, uint32_t n, uint32_t* length) {
    char* line = text + parsePosition_;
    char* end = text + n;
    char* p = line;
    char* firstZero = nullptr;
    for (; p < end && *p != '\r' && *p != '\n'; ++p) {
        if (*p == '\0' && firstZero == nullptr) firstZero = p;
    }
    *p = '\0';  // text[n] is a zero byte, so this stays inside the buffer
    parsePosition_ = static_cast<int32_t>(p - text) + 1;
    *length = static_cast<uint32_t>((firstZero != nullptr ? firstZero : p) - line);
    return line;
}

namespace {

// The number of lines that begin with a key character: room for at most that
// many keys is made in the index before parsing.
uint32_t CountKeyLines(const char* text, uint32_t n) {
    uint32_t lines = IsKeyCharacter(text[0]) ? 1 : 0;
    const char* end = text + n;
    for (const char* p = text; (p = static_cast<const char*>(memchr(p, '\n', end - p))) != nullptr;) {
        ++p;
        if (p < end && IsKeyCharacter(*p)) ++lines;
    }
    return lines;
}

}  // namespace

void IniFile::Parse(char* text, uint32_t n) {
    keyIndex_.Reserve(CountKeyLines(text, n));
    ParseSection current = {};
    CopyText(current.stored, "[" KEEL_SETTINGS_DEFAULT_SECTION "]");
    current.hash = HashString(current.stored);
    int32_t refusedSections = 0;
    int32_t refusedKeys = 0;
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
        const char* equals = static_cast<const char*>(memchr(line, '=', length));
        uint32_t keyLength = equals != nullptr ? static_cast<uint32_t>(equals - line) : length;
        if (keyLength > kMaxName) {
            ++refusedKeys;
            continue;
        }
        if (current.record == nullptr) {
            current.record = FindStoredSection(current.stored, current.hash);
            if (current.record == nullptr) current.record = AddSection(current.stored, current.hash);
            if (current.record == nullptr) continue;
        }
        const char* value = equals != nullptr ? equals + 1 : line + length;
        SetInSection(current.record, line, keyLength, value, length - (value - line));
    }
    if (refusedSections + refusedKeys > 0)
        LogWrite(LOG_LEVEL_ERROR, "settings: skipped %d section lines and %d key lines with names over %u characters",
                 refusedSections, refusedKeys, kMaxName);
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
