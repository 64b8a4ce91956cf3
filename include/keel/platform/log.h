// keel levelled log.
//
// One process-wide log. A line carries the local date and time, the level's
// name and the calling thread's id, and goes to any of three outputs: a log
// file, standard output, standard error. Log files live in
//   directory/name/YYYY-MM-DD/nameYYYY-MM-DD_HH-MM-SS.log
// with a new file whenever the day changes, maxLinesPerFile lines have been
// written, or LogCloseFile asks for one.
//
// Threads: any thread may call LogWrite at any time; each line reaches the
// file whole. LogInit and LogSetLevelMask are start-up calls made before other
// threads log. Nothing allocates on the logging path.
//
// Levels 0..7 (a level is taken modulo 8), named by LogLevel below; the name
// in quotes is what a line shows. The library writes at LOG_LEVEL_ERROR
// (failures the run survives), LOG_LEVEL_INFO (information) and
// LOG_LEVEL_ASSERT (assertion reports).
// Before LogSetLevelMask is called every level is written (mask 0xFF).
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

enum : uint32_t {
    LOG_TO_FILE = 1,
    LOG_TO_STDOUT = 2,
    LOG_TO_STDERR = 4,
};

enum LogLevel : int32_t {
    LOG_LEVEL_TRACE = 0,   // "TRACE"
    LOG_LEVEL_DEBUG = 1,   // "DEBUG"
    LOG_LEVEL_NOTE = 2,    // "NOTE"
    LOG_LEVEL_ERROR = 3,   // "ERROR": a failure the run survives
    LOG_LEVEL_WARN = 4,    // "WARN"
    LOG_LEVEL_EVENT = 5,   // "EVENT"
    LOG_LEVEL_INFO = 6,    // "INFO": information
    LOG_LEVEL_ASSERT = 7,  // "ASSERT": a failed internal check
};

enum : int32_t {
    LOG_DEFAULT_MAX_LINES = 0x8000,
    LOG_PATH_SIZE = 1024,
    LOG_LINE_SIZE = 1024,
};

struct LogParams {
    char directory[LOG_PATH_SIZE];  // root folder of all logs; must not be empty
    char name[LOG_PATH_SIZE];       // the log's name: its folder and file-name prefix
    uint32_t outputs;               // LOG_TO_* bits; 0 means file only
    int32_t maxLinesPerFile;        // lines per file; 0 or negative means 32768
};

// The format of every assertion report: expression text, line number, function.
#define KEEL_ASSERT_FORMAT "assertion failed: %s (line %d, in %s)"

// Replaces the log's configuration. Returns 0 (and changes nothing) when the
// directory or the name is empty; 0 when the log folder path does not fit in
// 1023 characters; 1 otherwise.
KEEL_API int LogInit(const LogParams* params);

// Bit n of mask set means level n is written. Returns 1.
KEEL_API int LogSetLevelMask(uint32_t mask);

// Closes the current log file; the next file line starts a new file. Returns 1.
KEEL_API int LogCloseFile();

// Writes one line. Returns 0 only when the line needed a new file and that
// file could not be opened; 1 otherwise (a filtered-out level included).
KEEL_API int LogWrite(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace keel
