// The dump of every string the interpreter has interned, for finding what
// holds memory in a long-running state.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "filesystem/disk_file.h"
#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"
#include "platform/check.h"
#include "platform/os/os.h"
#include "script/script_host_impl.h"
#include "script/string_table.h"

namespace keel {

namespace {

const char kDumpFolder[] = "ScriptDump";

// Collects output in a fixed buffer and writes it to the file when full.
struct DumpWriter {
    IFile* file;
    uint32_t used;
    char buffer[4096];
};

void Flush(DumpWriter* w) {
    if (w->used > 0) w->file->Write(w->buffer, w->used);
    w->used = 0;
}

void Put(DumpWriter* w, const char* data, size_t length) {
    while (length > 0) {
        if (w->used == sizeof w->buffer) Flush(w);
        size_t n = sizeof w->buffer - w->used;
        if (n > length) n = length;
        memcpy(w->buffer + w->used, data, n);
        w->used += static_cast<uint32_t>(n);
        data += n;
        length -= n;
    }
}

void PutLine(void* context, const char* text, size_t length) {
    DumpWriter* w = static_cast<DumpWriter*>(context);
    Put(w, text, length);
    Put(w, "\n", 1);
}

// Further dumps within one second get "_1", "_2", ... behind the time.
const int kMaxDumpsPerSecond = 1000;

bool DumpFileName(const struct tm& now, int index, char* out, size_t capacity) {
    char suffix[16] = "";
    if (index > 0) snprintf(suffix, sizeof suffix, "_%d", index);
    int n = snprintf(out, capacity, "%s\\strings_%04d-%02d-%02d_%02d-%02d-%02d%s.txt", kDumpFolder,
                     now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec,
                     suffix);
    return n > 0 && static_cast<size_t>(n) < capacity;
}

bool DiskHas(const char* path) {
    char full[KEEL_MAX_PATH];
    return MakeDiskPathForCreating(full, path) && DiskFileExists(full);
}

// Creates the dump file under the first name of this second that no file
// has yet. The lock keeps two hosts dumping at once from taking one name.
bool CreateDumpFile(DiskFile* disk) {
    static os::CriticalSection naming;
    struct tm now;
    if (!os::LocalTime(time(nullptr), &now)) return false;
    os::ScopedLock hold(naming);
    char fileName[KEEL_MAX_PATH];
    for (int index = 0; index < kMaxDumpsPerSecond; ++index) {
        if (!DumpFileName(now, index, fileName, sizeof fileName)) return false;
        if (!DiskHas(fileName)) return disk->Create(fileName);
    }
    return false;
}

}  // namespace

void ScriptHostImpl::DumpStrings() {
    if (L_ == nullptr) return;
    if (!stringTableReadable_) {
        LogWrite(LOG_LEVEL_ERROR, "script string dump skipped: the string table is not readable");
        return;
    }
    CreateDirectoryPath(kDumpFolder);
    DiskFile disk;
    KEEL_CHECK_VOID(CreateDumpFile(&disk));
    DumpWriter writer;
    writer.file = &disk;
    writer.used = 0;
    uint32_t count = 0;
    int32_t size = 0;
    ReadStringTableSize(L_, &count, &size);
    char head[64];
    int n = snprintf(head, sizeof head, "%u strings, table size %d\n", count, size);
    Put(&writer, head, static_cast<size_t>(n));
    ForEachInternedString(L_, PutLine, &writer);
    Flush(&writer);
    // A write that failed (a full disk) is logged here, once, with the reason.
    disk.Finish();
}

}  // namespace keel
