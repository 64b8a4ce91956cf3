// The process-wide levelled log: console outputs and daily log files.
#include "keel/platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/log_internal.h"
#include "platform/os/os.h"

namespace keel {

namespace {

const char* const kLevelNames[8] = {"TRACE", "DEBUG", "NOTE",  "ERROR",
                                    "WARN",  "EVENT", "INFO",  "ASSERT"};

struct LogState {
    LogParams params;
    char logFolder[LOG_PATH_SIZE];
    uint32_t levelMask;
    int fileDescriptor;
    int reopenRequested;
    int32_t linesInFile;
    struct tm fileDate;
    time_t (*clock)();
};

time_t SystemClock() { return time(nullptr); }

LogState MakeInitialState() {
    LogState s;
    memset(&s, 0, sizeof s);
    s.levelMask = 0xFF;
    s.fileDescriptor = -1;
    s.clock = SystemClock;
    return s;
}

LogState g_log = MakeInitialState();
os::CriticalSection g_logLock;

bool LocalNow(struct tm* out) {
    if (os::LocalTime(g_log.clock(), out)) return true;
    memset(out, 0, sizeof *out);
    return false;
}

// The console diagnostic for a folder or file the log could not create.
void ReportCreateFailure(const char* what, const char* path, int error) {
    char reason[256];
    os::ErrorText(error, reason, sizeof reason);
    char text[LOG_PATH_SIZE + 512];
    snprintf(text, sizeof text, "keel log: cannot create %s '%s': %s\n", what, path, reason);
    os::WriteStderr(text);
}

void CloseCurrentFile() {
    if (g_log.fileDescriptor != -1) {
        os::FileClose(g_log.fileDescriptor);
        g_log.fileDescriptor = -1;
    }
}

// Creates one folder of the log tree; false (after the diagnostic) when it
// neither exists nor could be made.
bool EnsureFolder(const char* path) {
    int error = 0;
    if (os::MakeDirectory(path, &error) != os::CreateDirResult::Failed) return true;
    ReportCreateFailure("log folder", path, error);
    return false;
}

// Formats into out (LOG_PATH_SIZE bytes, at most 1023 characters). False when
// the text does not fit.
bool FormatPath(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, LOG_PATH_SIZE - 1, format, args);
    va_end(args);
    out[LOG_PATH_SIZE - 1] = '\0';
    return n >= 0 && n < LOG_PATH_SIZE - 1;
}

// Writes value in width digits with leading zeros (value < 10^width).
char* PutDigits(char* out, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// Writes value in decimal without leading zeros.
char* PutDecimal(char* out, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// The level's name padded with spaces to six characters, then a space.
char* PutLevelName(char* out, int level) {
    const char* name = kLevelNames[level & 7];
    int n = 0;
    for (; name[n] != '\0'; ++n) out[n] = name[n];
    for (; n < 6; ++n) out[n] = ' ';
    out[n] = ' ';
    return out + n + 1;
}

// Builds the line prefix "YYYY-MM-DD hh:mm:ss LEVEL  [thread] "; returns its
// length (1023 when it did not fit). The prefix is written directly rather
// than formatted: it is the same on every line, and a second formatting call
// per line would cost a noticeable part of a line written to the file.
int FormatPrefix(char* line, const struct tm& t, int level) {
    const uint32_t thread = os::CurrentThreadId();
    const int year = t.tm_year + 1900;
    const bool plain = year >= 0 && year <= 9999 && t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_mday >= 0 &&
                       t.tm_mday < 100 && t.tm_hour >= 0 && t.tm_hour < 100 && t.tm_min >= 0 &&
                       t.tm_min < 100 && t.tm_sec >= 0 && t.tm_sec < 100;
    if (!plain) {
        int n = snprintf(line, LOG_LINE_SIZE - 1, "%04d-%02d-%02d %02d:%02d:%02d %-6s [%u] ", year,
                         t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, kLevelNames[level & 7],
                         thread);
        line[LOG_LINE_SIZE - 1] = '\0';
        return (n < 0 || n >= LOG_LINE_SIZE - 1) ? LOG_LINE_SIZE - 1 : n;
    }
    char* out = PutDigits(line, unsigned(year), 4);
    *out++ = '-';
    out = PutDigits(out, unsigned(t.tm_mon + 1), 2);
    *out++ = '-';
    out = PutDigits(out, unsigned(t.tm_mday), 2);
    *out++ = ' ';
    out = PutDigits(out, unsigned(t.tm_hour), 2);
    *out++ = ':';
    out = PutDigits(out, unsigned(t.tm_min), 2);
    *out++ = ':';
    out = PutDigits(out, unsigned(t.tm_sec), 2);
    *out++ = ' ';
    out = PutLevelName(out, level);
    *out++ = '[';
    out = PutDecimal(out, thread);
    *out++ = ']';
    *out++ = ' ';
    *out = '\0';
    return static_cast<int>(out - line);
}

// Adds a line feed unless the line already ends with LF or CR; returns the
// new length. A full line has its last character replaced by the line feed.
int TerminateLine(char* line, int n) {
    if (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) return n;
    if (n == LOG_LINE_SIZE - 1) n = LOG_LINE_SIZE - 2;
    line[n] = '\n';
    line[n + 1] = '\0';
    return n + 1;
}

bool SameDay(const struct tm& a, const struct tm& b) {
    return a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

// The file step of LogWrite, run under the log lock. Returns 0 when a new
// file was needed and could not be opened.
int WriteToFile(const char* line, int n, const struct tm& lineTime) {
    os::ScopedLock hold(g_logLock);
    bool newFile = g_log.reopenRequested != 0 ||
                   g_log.linesInFile >= g_log.params.maxLinesPerFile ||
                   !SameDay(lineTime, g_log.fileDate);
    if (newFile) {
        g_log.reopenRequested = 0;
        g_log.fileDate = lineTime;
        if (!LogOpenFile()) return 0;
        g_log.linesInFile = 0;
    }
    if (g_log.fileDescriptor != -1 &&
        os::FileWrite(g_log.fileDescriptor, line, static_cast<uint32_t>(n)) != n) {
        os::WriteStderr("keel log: a line could not be written to the log file\n");
    }
    ++g_log.linesInFile;
    return 1;
}

}  // namespace

int LogInit(const LogParams* params) {
    if (params == nullptr || params->directory[0] == '\0' || params->name[0] == '\0') return 0;
    size_t dirLength = strnlen(params->directory, LOG_PATH_SIZE);
    // A field without its terminator is no text: refuse, reading no byte
    // past it and changing nothing.
    if (dirLength == LOG_PATH_SIZE || strnlen(params->name, LOG_PATH_SIZE) == LOG_PATH_SIZE) return 0;
    bool needsSlash = dirLength > 0 && params->directory[dirLength - 1] != '/' &&
                      params->directory[dirLength - 1] != '\\';
    // No room for the separator the log appends: refuse, changing nothing.
    if ((params->outputs == 0 || (params->outputs & LOG_TO_FILE) != 0) && needsSlash &&
        dirLength >= LOG_PATH_SIZE - 1)
        return 0;

    os::ScopedLock hold(g_logLock);
    LogParams& p = g_log.params;
    p = *params;
    if (p.outputs == 0) p.outputs = LOG_TO_FILE;
    if (p.maxLinesPerFile <= 0) p.maxLinesPerFile = LOG_DEFAULT_MAX_LINES;
    p.directory[LOG_PATH_SIZE - 1] = '\0';
    p.name[LOG_PATH_SIZE - 1] = '\0';
    if ((p.outputs & LOG_TO_FILE) == 0) return 1;

    size_t n = strlen(p.directory);
    if (p.directory[n - 1] == '\\') p.directory[n - 1] = '/';
    if (p.directory[n - 1] != '/') {
        p.directory[n] = '/';
        p.directory[n + 1] = '\0';
    }
    size_t m = strlen(p.name);
    if (p.name[m - 1] == '/' || p.name[m - 1] == '\\') p.name[m - 1] = '\0';
    return FormatPath(g_log.logFolder, "%s%s", p.directory, p.name) ? 1 : 0;
}

int LogSetLevelMask(uint32_t mask) {
    g_log.levelMask = mask;
    return 1;
}

int LogCloseFile() {
    os::ScopedLock hold(g_logLock);
    CloseCurrentFile();
    g_log.reopenRequested = 1;
    return 1;
}

int LogWrite(int level, const char* format, ...) {
    if ((g_log.levelMask & (1u << (level & 7))) == 0) return 1;
    struct tm now;
    LocalNow(&now);
    char line[LOG_LINE_SIZE];
    int n = FormatPrefix(line, now, level);
    if (n < LOG_LINE_SIZE - 1 && format != nullptr) {
        va_list args;
        va_start(args, format);
        int room = LOG_LINE_SIZE - 1 - n;
        int count = vsnprintf(line + n, static_cast<size_t>(room) + 1, format, args);
        va_end(args);
        n = (count < 0 || count >= room) ? LOG_LINE_SIZE - 1 : n + count;
        line[LOG_LINE_SIZE - 1] = '\0';
    }
    n = TerminateLine(line, n);

    uint32_t outputs = g_log.params.outputs;
    if (outputs & LOG_TO_STDOUT) os::WriteStdout(line);
    if (outputs & LOG_TO_STDERR) os::WriteStderr(line);
    if ((outputs & LOG_TO_FILE) != 0 && WriteToFile(line, n, now) == 0) return 0;
    return 1;
}

int LogOpenFile() {
    if (!EnsureFolder(g_log.params.directory) || !EnsureFolder(g_log.logFolder)) {
        CloseCurrentFile();
        return 0;
    }
    CloseCurrentFile();
    struct tm t;
    LocalNow(&t);
    char dayFolder[LOG_PATH_SIZE];
    if (FormatPath(dayFolder, "%s/%04d-%02d-%02d", g_log.logFolder, t.tm_year + 1900,
                   t.tm_mon + 1, t.tm_mday))
        EnsureFolder(dayFolder);
    char filePath[LOG_PATH_SIZE];
    int error = 0;
    if (!FormatPath(filePath, "%s/%s%04d-%02d-%02d_%02d-%02d-%02d.log", dayFolder,
                    g_log.params.name, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                    t.tm_min, t.tm_sec)) {
        os::WriteStderr("keel log: the log file's path does not fit in 1023 characters\n");
        return 0;
    }
    // A second opening within the same second appends to the same file, so
    // the earlier file's lines are kept.
    g_log.fileDescriptor = os::OpenAppendFile(filePath, &error);
    if (g_log.fileDescriptor == -1) {
        ReportCreateFailure("log file", filePath, error);
        return 0;
    }
    return 1;
}

void LogResetForTest() {
    os::ScopedLock hold(g_logLock);
    CloseCurrentFile();
    g_log = MakeInitialState();
}

void LogSetClockForTest(time_t (*clock)()) {
    g_log.clock = clock != nullptr ? clock : SystemClock;
}

const char* LogFolderForTest() { return g_log.logFolder; }

}  // namespace keel
