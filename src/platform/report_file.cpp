// Report files: records go into the current file of the day, which is
// renamed at closing with a mark of the kinds of records it holds.
#include "keel/platform/report_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "filesystem/disk_file.h"
#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/identity.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"
#include "platform/os/os_rename.h"
#include "platform/report_file_internal.h"

namespace keel {

namespace {

enum : int32_t {
    kLineSize = 2048,
    kRecordLimit = 2044,  // prefix and text; the line end follows
    kPrintfSize = 2024,
    kFolderLimit = 60,
    kNameSize = 64,
    kMaxNameTries = 1000,  // working names tried for one new file
};

const char kSuffix[] = ".log";  // working and final suffix alike

time_t SystemClock() { return time(nullptr); }

time_t (*g_clock)() = SystemClock;

bool LocalNow(struct tm* out) { return os::LocalTime(g_clock(), out); }

const char* TagOf(int level) {
    switch (level) {
    case REPORT_LEVEL_ERROR: return "ERROR";
    case REPORT_LEVEL_WARNING: return "WARN";
    case REPORT_LEVEL_NOTE: return "NOTE";
    default: return "INFO";
    }
}

const char* MarkOf(int32_t errorSeen, int32_t warningSeen) {
    if (errorSeen != 0 && warningSeen != 0) return "_EW";
    if (errorSeen != 0) return "_E";
    if (warningSeen != 0) return "_W";
    return "";
}

// True when a closed file of this name already carries one of the marks, so
// that a new file of the name could not be given its final name.
bool FinalNameTaken(const char* path) {
    static const char* const kMarks[] = {"_E", "_W", "_EW"};
    for (const char* mark : kMarks) {
        char relative[KEEL_MAX_PATH];
        char full[KEEL_MAX_PATH];
        if (CopyText(relative, path) && AppendText(relative, mark) && AppendText(relative, kSuffix) &&
            MakeDiskPathForOpening(full, relative) && os::FileStatus(full, nullptr, nullptr))
            return true;
    }
    return false;
}

bool SameDay(const struct tm& a, const struct tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

}  // namespace

void ReportFileSetClockForTest(time_t (*clock)()) { g_clock = clock != nullptr ? clock : SystemClock; }

ReportFile::ReportFile()
    : file(nullptr),
      maxSize(0),
      errorSeen(0),
      warningSeen(0),
      sameSecondIndex(0),
      lastHour(-1),  // no file opened yet, not even at 00:00:00
      lastMinute(-1),
      lastSecond(-1),
      levelsSeen(0) {
    path[0] = '\0';
    folder[0] = '\0';
    name[0] = '\0';
    memset(&fileTime, 0, sizeof fileTime);
}

ReportFile::~ReportFile() { Close(); }

int ReportFile::Init(const char* newFolder, const char* newName, uint32_t newMaxSize) {
    if (newMaxSize == 0 || newFolder == nullptr || newName == nullptr) return 0;
    if (strlen(newFolder) > kFolderLimit || strlen(newName) >= kNameSize || strchr(newName, '%') != nullptr)
        return 0;
    // The file of the old settings is finished under its own name first;
    // records after this go to a file of the new ones.
    Close();
    CopyText(folder, newFolder);
    size_t n = strlen(folder);
    if (n > 0) {
        if (folder[n - 1] != '\\' && folder[n - 1] != '/') AppendText(folder, "\\");
        CreateDirectoryPath(folder);
    }
    CopyText(name, newName);
    maxSize = newMaxSize;
    levelsSeen = 0;
    return 1;
}

bool ReportFile::OpenNewFile() {
    errorSeen = 0;
    warningSeen = 0;
    struct tm now;
    if (!LocalNow(&now)) return false;
    char day[KEEL_MAX_PATH];
    snprintf(day, sizeof day, "%s%04d-%02d-%02d", folder, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    CreateDirectoryPath(day);
    char timePart[48];
    if (now.tm_hour == lastHour && now.tm_min == lastMinute && now.tm_sec == lastSecond) {
        ++sameSecondIndex;
        snprintf(timePart, sizeof timePart, "_%02d-%02d-%02d_%d", now.tm_hour, now.tm_min, now.tm_sec,
                 sameSecondIndex);
    } else {
        sameSecondIndex = 0;
        lastHour = now.tm_hour;
        lastMinute = now.tm_min;
        lastSecond = now.tm_sec;
        snprintf(timePart, sizeof timePart, "_%02d-%02d-%02d", now.tm_hour, now.tm_min, now.tm_sec);
    }
    // The working file is created, never opened: a name another object or
    // process holds (or an earlier run left) moves on to the next index.
    char base[KEEL_MAX_PATH];
    char working[KEEL_MAX_PATH];
    if (!CopyText(base, day) || !AppendText(base, "\\") || !AppendText(base, name)) {
        path[0] = '\0';
        return false;
    }
    DiskFile* created = new (std::nothrow) DiskFile;
    if (created == nullptr) {
        path[0] = '\0';
        return false;
    }
    for (int32_t attempt = 0; attempt < kMaxNameTries; ++attempt) {
        if (attempt > 0) {
            ++sameSecondIndex;
            snprintf(timePart, sizeof timePart, "_%02d-%02d-%02d_%d", now.tm_hour, now.tm_min,
                     now.tm_sec, sameSecondIndex);
        }
        if (!CopyText(path, base) || !AppendText(path, timePart) || !CopyText(working, path) ||
            !AppendText(working, kSuffix))
            break;
        if (FinalNameTaken(path)) continue;
        if (created->CreateNew(working)) {
            file = created;
            return true;
        }
        if (!created->NameTaken()) break;
    }
    created->Release();
    path[0] = '\0';
    return false;
}

void ReportFile::Write(int level, const char* text, int length) {
    struct tm now;
    if (!LocalNow(&now)) return;
    if (file == nullptr || file->GetSize() > maxSize || !SameDay(now, fileTime)) {
        Close();
        if (!OpenNewFile()) return;
        fileTime = now;
    }
    if (level == REPORT_LEVEL_ERROR) errorSeen = 1;
    if (level == REPORT_LEVEL_WARNING) warningSeen = 1;
    if (level == REPORT_LEVEL_ERROR || level == REPORT_LEVEL_WARNING || level == REPORT_LEVEL_NOTE)
        levelsSeen |= static_cast<uint32_t>(level);
    // A null text is an empty one, whatever length comes with it.
    size_t size = text == nullptr ? 0 : length < 0 ? strlen(text) : static_cast<size_t>(length);
    if (text == nullptr) text = "";
    char line[kLineSize];
    int prefix = snprintf(line, sizeof line, "[%04d-%02d-%02d %02d:%02d:%02d] %s ", now.tm_year + 1900,
                          now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, TagOf(level));
    if (prefix < 0 || prefix > kRecordLimit) return;
    size_t room = static_cast<size_t>(kRecordLimit - prefix);
    if (size > room) size = room;
    memcpy(line + prefix, text, size);
    memcpy(line + prefix + size, "\r\n", 2);
    file->Write(line, static_cast<uint32_t>(static_cast<size_t>(prefix) + size + 2));
}

void ReportFile::Printf(int level, const char* format, ...) {
    if (format == nullptr) return;
    char text[kPrintfSize];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    if (n >= kPrintfSize) n = kPrintfSize - 1;
    Write(level, text, n);
}

int ReportFile::Close() {
    if (file == nullptr) return 0;
    bool empty = file->GetSize() == 0;
    // Made by OpenNewFile, so a disk file: its end is checked, and a failed
    // write or close is logged once with the file's name and the reason.
    bool written = static_cast<DiskFile*>(file)->Finish();
    file->Release();
    file = nullptr;
    char relative[KEEL_MAX_PATH];
    char working[KEEL_MAX_PATH];
    if (!CopyText(relative, path) || !AppendText(relative, kSuffix) || !MakeDiskPathForOpening(working, relative))
        return 0;
    if (empty) return os::RemovePath(working) && written ? 1 : 0;
    if (!written) return 0;  // left under its working name
    const char* mark = MarkOf(errorSeen, warningSeen);
    if (mark[0] == '\0') return 1;  // the final name is the working name
    // The final name sits beside the working one: its suffix gives way to
    // the mark and the suffix again.
    char finalName[KEEL_MAX_PATH];
    CopyText(finalName, working);
    finalName[strlen(finalName) - strlen(kSuffix)] = '\0';
    if (!AppendText(finalName, mark) || !AppendText(finalName, kSuffix)) return 0;
    return os::RenamePath(working, finalName) ? 1 : 0;
}

void ReportFile::ShowSummary() {
    if (levelsSeen == 0) return;
    char text[1024];
    CopyText(text, "Report summary\n");
    static const struct {
        uint32_t bit;
        const char* what;
    } kKinds[] = {{REPORT_LEVEL_ERROR, "errors"}, {REPORT_LEVEL_WARNING, "warnings"}, {REPORT_LEVEL_NOTE, "notes"}};
    for (const auto& kind : kKinds) {
        if ((levelsSeen & kind.bit) == 0) continue;
        AppendText(text, name);
        AppendText(text, ": ");
        AppendText(text, kind.what);
        AppendText(text, " were written\n");
    }
    AppendText(text, "See the report files for details.");
    ShowMessage("%s", text);
}

}  // namespace keel
