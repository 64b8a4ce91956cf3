// keel report file: a per-object text report with error and warning marks.
//
// Each ReportFile writes timestamped records into files of its own, under
//   folder\YYYY-MM-DD\<name>_HH-MM-SS[_N].log
// (N counts further files opened within the same second, and also moves on
// past a name that is taken: working files are created, never reopened, so
// two objects or processes never share one). A new file starts
// when the day changes or the file has grown past maxSize bytes. At closing a
// file is renamed to show what went into it: <...>_EW.log with error (level
// 8) and warning (level 4) records, <...>_E.log or <...>_W.log with one kind,
// unchanged otherwise; a file with no record is deleted. Paths follow the
// virtual file system's rules (relative to its root) and files are always
// written to disk. Records are "[YYYY-MM-DD HH:MM:SS] TAG text" lines ending
// in CR LF, at most 2046 bytes each.
//
// Threads: none; one object belongs to one thread.
// Ownership: the object owns its open file and closes it on destruction.
// Copies are refused, since two objects would then close one file.
#pragma once

#include <cstdint>
#include <ctime>

#include "keel/export.h"
#include "keel/filesystem/file.h"

namespace keel {

enum : int32_t {
    REPORT_LEVEL_NOTE = 2,
    REPORT_LEVEL_WARNING = 4,
    REPORT_LEVEL_ERROR = 8,
};

class KEEL_API ReportFile {
public:
    ReportFile();
    virtual ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Sets the root folder (created if missing), the base name and the size
    // limit. Returns 1, or 0 when maxSize is 0, folder is null or longer than
    // 60 bytes, or name is null, 64 bytes or longer, or holds a '%'. A file
    // still open is closed first (marked or deleted as Close does), so the
    // next record starts a file under the new folder and name; a refused
    // Init changes nothing.
    virtual int Init(const char* folder, const char* name, uint32_t maxSize);
    // Writes one record of level; a negative length means text is
    // zero-terminated. A record that cannot get a file is dropped.
    virtual void Write(int level, const char* text, int length);
    // Formats into a 2024-byte buffer (longer texts are cut) and writes it.
    void Printf(int level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    // Closes the current file and gives it its final name (or deletes it when
    // empty). Returns 1 when a file was closed and renamed or deleted, 0 when
    // none was open, a record did not reach the disk (said once in the log,
    // with the file and the reason) or the rename failed (in the last two
    // cases the file keeps its working name).
    virtual int Close();
    // Bits 2, 4 and 8 of every record level written since Init.
    uint32_t GetLevelsSeen() const { return levelsSeen; }
    // When levelsSeen is not 0, shows one message box naming the kinds of
    // records written.
    void ShowSummary();

    IFile* file;
    char path[260];    // the current file's path without its suffix
    char folder[64];   // ends in a backslash unless empty
    char name[64];
    uint32_t maxSize;
    int32_t errorSeen;
    int32_t warningSeen;
    int32_t sameSecondIndex;
    int32_t lastHour;
    int32_t lastMinute;
    int32_t lastSecond;
    uint32_t levelsSeen;
    struct tm fileTime;

protected:
    // Closes nothing; starts the next file (clearing errorSeen and
    // warningSeen). False when the time cannot be had or the file cannot be
    // opened.
    bool OpenNewFile();
};

}  // namespace keel
