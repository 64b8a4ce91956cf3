// Reading a package name list back from its text file. Nothing in the file is
// trusted: a line that does not parse, a record out of order or a name that
// does not fit ends reading there.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "filesystem/disk_file.h"
#include "keel/package/pack_name_list.h"
#include "keel/package/package_format.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"
#include "platform/os/os_replace.h"

namespace keel {

namespace {

bool IsDigit(char c, int base) {
    if (c >= '0' && c <= '9') return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Skips separators (TAB, space, '-', ':'), then reads an unsigned number of
// at most 32 bits. False when there is no number or it is too large.
bool ReadNumber(const char** cursor, int base, uint32_t* value) {
    const char* p = *cursor;
    while (*p == '\t' || *p == ' ' || *p == '-' || *p == ':') ++p;
    if (!IsDigit(*p, base)) return false;
    uint64_t v = 0;
    int digits = 0;
    while (IsDigit(*p, base)) {
        int d = (*p >= '0' && *p <= '9') ? *p - '0' : ((*p | 0x20) - 'a' + 10);
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull || ++digits > 10) return false;
        ++p;
    }
    *cursor = p;
    *value = static_cast<uint32_t>(v);
    return true;
}

bool ReadNumbers(const char** cursor, const int* bases, uint32_t* values, int n) {
    for (int i = 0; i < n; ++i)
        if (!ReadNumber(cursor, bases[i], &values[i])) return false;
    return true;
}

// Local date and time to seconds since 1970; 0 when it cannot be converted.
uint32_t ToSeconds(const uint32_t* v) {
    if (v[0] < 1900 || v[0] > 3000 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 ||
        v[3] > 23 || v[4] > 59 || v[5] > 60)
        return 0;
    struct tm t = {};
    t.tm_year = static_cast<int>(v[0]) - 1900;
    t.tm_mon = static_cast<int>(v[1]) - 1;
    t.tm_mday = static_cast<int>(v[2]);
    t.tm_hour = static_cast<int>(v[3]);
    t.tm_min = static_cast<int>(v[4]);
    t.tm_sec = static_cast<int>(v[5]);
    t.tm_isdst = -1;
    time_t seconds = mktime(&t);
    if (seconds <= 0 || static_cast<uint64_t>(seconds) > 0xFFFFFFFFull) return 0;
    return static_cast<uint32_t>(seconds);
}

// The name field: from the first '\' to the next TAB. A line without '\'
// has an empty name and its size starts after the second TAB behind the
// last ':'. On success *rest points at the TAB before the size.
bool ReadName(char* line, char* name, const char** rest) {
    char* slash = strchr(line, '\\');
    if (slash != nullptr) {
        char* tab = strchr(slash, '\t');
        if (tab == nullptr || tab - slash >= PACK_NAME_SIZE) return false;
        *tab = '\0';
        CopyText(name, PACK_NAME_SIZE, slash);
        *tab = '\t';
        *rest = tab;
        return true;
    }
    name[0] = '\0';
    char* colon = strrchr(line, ':');
    char* tab = colon != nullptr ? strchr(colon, '\t') : nullptr;
    tab = tab != nullptr ? strchr(tab + 1, '\t') : nullptr;
    if (tab == nullptr) return false;
    *rest = tab;
    return true;
}

// Parses record line k; false when it does not describe record k.
bool ParseRecord(char* line, int32_t k, PackNameRecord* r) {
    static const int kHead[8] = {10, 16, 10, 10, 10, 10, 10, 10};
    static const int kTail[4] = {10, 10, 10, 16};
    uint32_t head[8];
    uint32_t tail[4];
    const char* cursor = line;
    if (!ReadNumbers(&cursor, kHead, head, 8) || head[0] != static_cast<uint32_t>(k)) return false;
    const char* rest = nullptr;
    if (!ReadName(line, r->name, &rest) || !ReadNumbers(&rest, kTail, tail, 4)) return false;
    if (tail[1] > PACK_SIZE_MASK || tail[2] > 31) return false;
    r->index = k;
    r->hash = head[1];
    r->modifyTime = ToSeconds(head + 2);
    r->size = tail[0];
    r->storedAndFlags = tail[1] | (tail[2] << 27);
    r->crc = tail[3];
    return true;
}

// Cuts the next line off text (length bytes left); null at the end.
// *ended tells whether the line ended with a line feed: every line a save
// writes does, so a record without one was cut short (its last number may
// have lost digits) and is not read.
char* NextLine(char** text, size_t* left, bool* ended = nullptr) {
    if (*left == 0) return nullptr;
    char* line = *text;
    char* feed = static_cast<char*>(memchr(line, '\n', *left));
    if (ended != nullptr) *ended = feed != nullptr;
    size_t n = feed != nullptr ? static_cast<size_t>(feed - line) + 1 : *left;
    line[n - 1] = feed != nullptr ? '\0' : line[n - 1];
    *text += n;
    *left -= n;
    return line;
}

}  // namespace

bool PackNameList::Load(const char* path) {
    if (!Reset()) return false;
    DiskFile file;
    if (path == nullptr || !file.OpenFullPath(path, "rb", false)) return false;
    const char* content = static_cast<const char*>(file.GetBuffer());
    uint32_t size = file.GetSize();
    if (content == nullptr || size == 0) return false;
    // A copy with a terminator behind the last byte, so that the last line
    // keeps its last character.
    char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (text == nullptr) return false;
    memcpy(text, content, size);
    text[size] = '\0';
    file.Close();
    char* cursor = text;
    size_t left = size;
    static const int kFirst[9] = {10, 10, 10, 10, 10, 10, 10, 10, 16};
    uint32_t first[9];
    const char* line0 = NextLine(&cursor, &left);
    bool ok = line0 != nullptr && ReadNumbers(&line0, kFirst, first, 9) &&
              first[0] <= PACK_MAX_ENTRIES;
    if (ok) {
        packageTime = first[7];
        packageCrc = first[8];
        NextLine(&cursor, &left);
        NextLine(&cursor, &left);
        bool ended = false;
        while (char* line = NextLine(&cursor, &left, &ended)) {
            if (!ended || count >= static_cast<int32_t>(PACK_MAX_ENTRIES)) break;
            PackNameRecord& r = records[count];
            if (!ParseRecord(line, count, &r)) break;
            if (count > 0 && r.hash <= records[count - 1].hash) break;
            ++count;
        }
    }
    free(text);
    return ok && static_cast<uint32_t>(count) == first[0];
}

bool PackNameList::LoadMatching(const char* path, uint32_t count, uint32_t time, uint32_t crc) {
    Load(path);
    if (Matches(count, time, crc)) return true;
    char pending[os::REPLACEMENT_PATH_SIZE];
    if (path == nullptr || !os::ReplacementNameFor(path, pending, sizeof pending) ||
        !os::FileStatus(pending, nullptr, nullptr))
        return false;
    PackNameList left;
    if (!left.Load(pending) || !left.Matches(count, time, crc)) return false;
    Load(pending);
    return Matches(count, time, crc);
}

}  // namespace keel
