// The file-access record: one process-wide buffer of lines, one per opening
// for reading, written to a text file when it fills and when recording stops.
#include "keel/filesystem/file_access_record.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "filesystem/file_access_internal.h"
#include "keel/filesystem/vfs.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"
#include "platform/os/os_file_control.h"

namespace keel {

volatile int32_t fileAccessRecording = 0;

namespace {

const uint32_t kBufferSize = 0x4000000;  // 64 MiB
const uint32_t kLongestLine = 596;       // room kept free for one more line
const uint32_t kSmallestTestBuffer = 1024;
const int kMaxNameTries = 1000;
const char kHeader[] = "keel file-access record: month-day hour:minute:second, thread, path, size\n";

struct FileAccessRecord {
    os::CriticalSection lock;
    uint32_t startThread = 0;
    uint32_t capacity = 0;
    uint32_t used = 0;
    char* buffer = nullptr;
    char* writePosition = nullptr;
    // Test settings.
    uint32_t nextCapacity = kBufferSize;
    char folder[KEEL_MAX_PATH] = "";
};

FileAccessRecord g_record;

struct tm LocalNow() {
    struct tm now = {};
    if (!os::LocalTime(time(nullptr), &now)) now = tm{};
    return now;
}

// Formats one line into the free space; an assertion report and nothing
// added when it does not fit.
void AppendLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void AppendLine(const char* format, ...) {
    uint32_t space = g_record.capacity - g_record.used;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(g_record.writePosition, space, format, args);
    va_end(args);
    if (n < 0 || static_cast<uint32_t>(n) >= space) {
        KEEL_REPORT_ASSERT("record line fits in the buffer");
        return;
    }
    g_record.writePosition += n;
    g_record.used += static_cast<uint32_t>(n);
}

// Creates the record file under a name that no file has yet (the file is
// created exclusively, so two writers never share one); null when none is
// free or it cannot be created. path receives the name.
FILE* CreateRecordFile(char* path) {
    struct tm now = LocalNow();
    char base[64];
    snprintf(base, sizeof base, "file_access_%02d%02d_%02d%02d%02d", now.tm_mon + 1, now.tm_mday,
             now.tm_hour, now.tm_min, now.tm_sec);
    for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
        char name[96];
        if (attempt == 1) snprintf(name, sizeof name, "%s.txt", base);
        else snprintf(name, sizeof name, "%s_%d.txt", base, attempt);
        if (g_record.folder[0] != '\0') JoinPath(g_record.folder, name, path);
        else CopyText(path, KEEL_MAX_PATH, name);
        if (path[0] == '\0') return nullptr;
        FILE* file = os::CreateNewStream(path);
        if (file != nullptr || !os::ErrorIsFileExists(os::LastError())) return file;
    }
    return nullptr;
}

void LogWriteFailure(const char* path, int error) {
    char reason[256];
    os::ErrorText(error, reason, sizeof reason);
    LogWrite(LOG_LEVEL_ERROR, "cannot write the file-access record %s: %s", path, reason);
}

// Writes the buffer to a new file and empties it. A file that cannot be
// made or written whole is said once, with its name and the reason.
void WriteOut() {
    AppendLine("recording started by thread %u ends\n", g_record.startThread);
    char path[KEEL_MAX_PATH] = "";
    FILE* file = CreateRecordFile(path);
    if (file == nullptr) {
        LogWriteFailure(path[0] != '\0' ? path : "(no free name)", os::LastError());
    } else {
        bool written = os::StreamWrite(file, kHeader, sizeof kHeader - 1) &&
                       os::StreamWrite(file, g_record.buffer, g_record.used);
        int error = written ? 0 : os::LastError();
        bool closed = os::CloseStream(file);
        if (written && !closed) error = os::LastError();
        if (error != 0) LogWriteFailure(path, error);
    }
    g_record.used = 0;
    g_record.writePosition = g_record.buffer;
}

}  // namespace

int32_t StartFileAccessRecord() {
    os::ScopedLock hold(g_record.lock);
    if (g_record.buffer == nullptr) {
        char* buffer = static_cast<char*>(malloc(g_record.nextCapacity));
        KEEL_CHECK(buffer != nullptr, 0);
        g_record.buffer = buffer;
        g_record.capacity = g_record.nextCapacity;
        g_record.used = 0;
        g_record.writePosition = buffer;
        g_record.startThread = os::CurrentThreadId();
    }
    os::AtomicExchange(&fileAccessRecording, 1);
    return 1;
}

int32_t StopFileAccessRecord() {
    os::AtomicExchange(&fileAccessRecording, 0);
    os::ScopedLock hold(g_record.lock);
    if (g_record.buffer == nullptr) return 1;
    WriteOut();
    free(g_record.buffer);
    g_record.buffer = nullptr;
    g_record.writePosition = nullptr;
    g_record.capacity = 0;
    g_record.used = 0;
    return 1;
}

void RecordFileAccess(const char* path, uint32_t size) {
    os::ScopedLock hold(g_record.lock);
    KEEL_CHECK_VOID(path != nullptr);
    if (g_record.buffer == nullptr) return;  // stopped since the caller looked at the flag
    struct tm now = LocalNow();
    if (g_record.used + 1 + kLongestLine >= g_record.capacity) WriteOut();
    AppendLine("%02d-%02d %02d:%02d:%02d thread %u %s %u\n", now.tm_mon + 1, now.tm_mday,
               now.tm_hour, now.tm_min, now.tm_sec, os::CurrentThreadId(), path, size);
}

void NoteFileAccess(const char* path, IFile* file) {
    if (os::AtomicAdd(&fileAccessRecording, 0) == 0) return;
    uint32_t size = (file != nullptr && file->IsInPackage() != 0) ? file->GetSize() : 0;
    RecordFileAccess(path, size);
}

void SetFileAccessRecordCapacityForTest(uint32_t capacity) {
    os::ScopedLock hold(g_record.lock);
    if (capacity == 0) capacity = kBufferSize;
    g_record.nextCapacity = capacity < kSmallestTestBuffer ? kSmallestTestBuffer : capacity;
}

void SetFileAccessRecordFolderForTest(const char* folder) {
    os::ScopedLock hold(g_record.lock);
    if (!CopyText(g_record.folder, folder)) g_record.folder[0] = '\0';
}

}  // namespace keel
