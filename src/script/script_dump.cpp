// The dump of every string the interpreter has interned, for finding what
// holds memory in a long-running state.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "filesystem/disk_file.h"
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

bool MakeDumpFileName(char* out, size_t capacity) {
    struct tm now;
    if (!os::LocalTime(time(nullptr), &now)) return false;
    int n = snprintf(out, capacity, "%s\\strings_%04d-%02d-%02d_%02d-%02d-%02d.txt", kDumpFolder,
                     now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    return n > 0 && static_cast<size_t>(n) < capacity;
}

}  // namespace

void ScriptHostImpl::DumpStrings() {
    if (L_ == nullptr) return;
    if (!stringTableReadable_) {
        LogWrite(LOG_LEVEL_ERROR, "script string dump skipped: the string table is not readable");
        return;
    }
    CreateDirectoryPath(kDumpFolder);
    char fileName[KEEL_MAX_PATH];
    KEEL_CHECK_VOID(MakeDumpFileName(fileName, sizeof fileName));
    DiskFile disk;
    KEEL_CHECK_VOID(disk.Create(fileName));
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
