// Writing a package name list as a text file a person can read.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "filesystem/disk_file.h"
#include "keel/package/pack_name_list.h"
#include "keel/package/package_format.h"
#include "package/pack_names.h"
#include "platform/os/os.h"

namespace keel {

namespace {

// Load skips exactly two lines after the first without reading them, so the wording is free but
// the number of title lines is not.
const char kTitleLine1[] =
    "# package name list: entries, package date and time, package time, index CRC\n";
const char kTitleLine2[] = "index\thash\tdate\ttime\tname\tsize\tstored\tmethod\tcrc\n";

// "YYYY-MM-DD\tHH:MM:SS" in local time; zeros when the time is 0 or cannot
// be shown.
void FormatTime(uint32_t seconds, char* out, size_t capacity) {
    struct tm t;
    if (seconds == 0 || !os::LocalTime(static_cast<time_t>(seconds), &t)) {
        // The year 0 is out of range for Load, which turns this text back into a time of 0.
        snprintf(out, capacity, "0000-00-00\t00:00:00");
        return;
    }
    snprintf(out, capacity, "%04d-%02d-%02d\t%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// Collects text and writes it out in chunks of about 10 KB.
class ChunkWriter {
public:
    explicit ChunkWriter(DiskFile& file) : file_(file) {}
    void Add(const char* text, size_t length) {
        // On entry used_ is below kChunk, so the extra 1024 bytes hold any text of up to 1024
        // bytes; there is no check for longer text.
        memcpy(buffer_ + used_, text, length);
        used_ += length;
        if (used_ >= kChunk) Flush();
    }
    void Flush() {
        // A failed write is remembered in ok_ while the buffer is emptied all the same, so callers
        // can go on adding and ask once at the end.
        if (used_ > 0 && file_.Write(buffer_, static_cast<uint32_t>(used_)) != used_) ok_ = false;
        used_ = 0;
    }
    bool ok() const { return ok_; }

private:
    static const size_t kChunk = 10240;
    DiskFile& file_;
    char buffer_[kChunk + 1024];
    size_t used_ = 0;
    bool ok_ = true;
};

void AddLine(ChunkWriter& out, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void AddLine(ChunkWriter& out, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A line that was cut counts as 1023 characters, not the length vsnprintf wanted.
    if (n > 0) out.Add(line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

}  // namespace

bool WriteNameList(const PackNameList& list, uint32_t time, uint32_t crc, DiskFile& file) {
    ChunkWriter out(file);
    char when[64];
    FormatTime(time, when, sizeof when);
    // Load compares this count with the records it could read, which is how it notices a file that
    // was cut short.
    AddLine(out, "%d\t%s\t%u\t%08X\n", list.Count(), when, time, crc);
    out.Add(kTitleLine1, sizeof kTitleLine1 - 1);
    out.Add(kTitleLine2, sizeof kTitleLine2 - 1);
    const PackNameRecord* records = list.Records();
    for (int32_t k = 0; k < list.Count() && records != nullptr; ++k) {
        const PackNameRecord& r = records[k];
        FormatTime(r.modifyTime, when, sizeof when);
        // The top five bits of storedAndFlags get their own column, and Load shifts them back by
        // 27. An empty name still leaves its two TABs, which Load counts from the last colon to
        // find the size.
        AddLine(out, "%d\t%08X\t%s\t%s\t%u\t%u\t%u\t%08X\n", k, r.hash, when, r.name, r.size,
                PackStoredSize(r.storedAndFlags), r.storedAndFlags >> 27, r.crc);
    }
    // The last partial chunk is still in the buffer, and ok() covers it only after this.
    out.Flush();
    return out.ok();
}

// The list replaces the file at path whole: a failed save leaves the old one.
bool PackNameList::Save(const char* path, uint32_t time, uint32_t crc) {
    // Set before the file is opened, so the list in memory takes the new time and CRC even if
    // saving fails.
    packageTime = time;
    packageCrc = crc;
    DiskFile file;
    if (path == nullptr || !file.CreateReplacingFullPath(path)) return false;
    return file.FinishIf(WriteNameList(*this, time, crc, file));
}

}  // namespace keel
