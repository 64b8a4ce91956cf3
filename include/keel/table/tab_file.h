// keel table files: safe reading of tab-separated tables.
//
// ITabFile is how callers read and edit tables. Every getter takes a default
// and returns a status:
//    1  the value came from the table;
//   -1  the row and column exist but the cell is empty or unusable (no warning);
//    0  the row or the column does not exist (a log warning at level 3 unless
//       warnings are switched off with SetWarnings(0)).
// Whenever the status is not 1 the default is delivered: GetString copies at
// most size - 1 bytes of it and always terminates the buffer.
//
// Cells are addressed by row and column names, by numbers (from 1), or by a
// row number and a column key: a name when byName is non-zero, else
// spreadsheet-style letters (see LettersToColumn; letter B is column 1).
// Number setters grow the table to reach the cell; name setters never do.
//
// Two implementations: OpenTabFile (below) keeps an indexed table with
// strict number conversion; CreateTextTable (keel/table/text_table.h) is a
// small list-based table with lenient conversion and ragged rows.
//
// Threads: an object is used by one thread at a time.
// Ownership: factories return an object that the caller gives back with
// Release (never delete). Names returned by GetRowName / GetColumnName stay
// valid until the table changes.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

class KEEL_API ITabFile {
public:
    // Removes all rows and columns.
    virtual void Clear() = 0;
    // Clear, then the object is given up; the caller must not use it again.
    virtual void Release() = 0;
    // Non-zero: getters warn about missing rows and columns (the default).
    virtual void SetWarnings(int32_t enabled) = 0;
    virtual int32_t FindRow(const char* name) = 0;     // -1 when absent
    virtual int32_t FindColumn(const char* name) = 0;  // -1 when absent
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;

    // Status 1, -1 or 0 as above; buffer receives the text or the default.
    virtual int32_t GetString(const char* rowName, const char* columnName, const char* defaultValue,
                              char* buffer, int32_t size) = 0;
    virtual int32_t GetString(int32_t row, int32_t column, const char* defaultValue, char* buffer,
                              int32_t size) = 0;
    virtual int32_t GetString(int32_t row, const char* columnKey, const char* defaultValue, char* buffer,
                              int32_t size, int32_t byName) = 0;
    // Status as above; *out receives the value or the default.
    virtual int32_t GetInteger(const char* rowName, const char* columnName, int32_t defaultValue,
                               int32_t* out) = 0;
    virtual int32_t GetInteger(int32_t row, int32_t column, int32_t defaultValue, int32_t* out) = 0;
    virtual int32_t GetInteger(int32_t row, const char* columnKey, int32_t defaultValue, int32_t* out,
                               int32_t byName) = 0;
    virtual int32_t GetFloat(const char* rowName, const char* columnName, float defaultValue,
                             float* out) = 0;
    virtual int32_t GetFloat(int32_t row, int32_t column, float defaultValue, float* out) = 0;
    virtual int32_t GetFloat(int32_t row, const char* columnKey, float defaultValue, float* out,
                             int32_t byName) = 0;

    // Writes the table to the disk file at path: written beside the target under a temporary name,
    // synced and renamed over it, so a failed save leaves an old file whole; false, with one log
    // line naming the file and the system's reason, when the file cannot be made or a write, the
    // final flush, the sync or the rename fails.
    virtual bool Save(const char* path) = 0;
    // The name of a row (its first cell) or column (its cell in row 1); null
    // when there is no such row or column.
    virtual const char* GetRowName(int32_t row) = 0;
    virtual const char* GetColumnName(int32_t column) = 0;
    // The number of the column named name, appended when missing; -1 for a
    // null name (or when it cannot be appended).
    virtual int32_t AddColumn(const char* name) = 0;
    // Insert an empty row after or before an existing row; false when the
    // row does not exist.
    virtual bool InsertRowAfter(const char* rowKey, int32_t byName) = 0;
    virtual bool InsertRowAfter(int32_t row) = 0;
    virtual bool InsertRowBefore(const char* rowKey, int32_t byName) = 0;
    virtual bool InsertRowBefore(int32_t row) = 0;

    // Setters: false when a name is absent, a number is below 1 or memory
    // runs out. SetString's length 0 means the whole text.
    virtual bool SetString(const char* rowName, const char* columnName, const char* text) = 0;
    virtual bool SetString(int32_t row, const char* columnKey, const char* text, int32_t byName) = 0;
    virtual bool SetString(int32_t row, int32_t column, const char* text, int32_t length) = 0;
    virtual bool SetInteger(const char* rowName, const char* columnName, int32_t value) = 0;
    virtual bool SetInteger(int32_t row, const char* columnKey, int32_t value, int32_t byName) = 0;
    virtual bool SetInteger(int32_t row, int32_t column, int32_t value) = 0;
    virtual bool SetFloat(const char* rowName, const char* columnName, float value) = 0;
    virtual bool SetFloat(int32_t row, const char* columnKey, float value, int32_t byName) = 0;
    virtual bool SetFloat(int32_t row, int32_t column, float value) = 0;

    // Removes an existing row; false when it does not exist.
    virtual bool RemoveRow(const char* rowKey, int32_t byName) = 0;
    virtual bool RemoveRow(int32_t row) = 0;

    virtual ~ITabFile() {}
};

// A table loaded from path through the virtual file system (OpenFile with
// diskOnly and forWriting); null when it cannot be loaded or memory runs out.
// A null path gives an empty table.
KEEL_API ITabFile* OpenTabFile(const char* path, int32_t diskOnly, int32_t forWriting);
// OpenTabFile(path, 1, 0): from disk only.
KEEL_API ITabFile* OpenDiskTabFile(const char* path);
// Stores OpenTabFile's result in *out; true when it is not null.
KEEL_API bool OpenTabFileTo(const char* path, int32_t diskOnly, int32_t forWriting, ITabFile** out);
// A new empty table; null when memory runs out.
KEEL_API ITabFile* CreateTabFile();

// Column letters: the first two characters count, A..Z taken as a..z.
// One letter gives letter - 'a' (a 0, z 25); two give (first - 'a' + 1) * 26
// + (second - 'a') (aa 26, zz 701); no character (or a null text) gives -1.
// The value is used as a 1-based column number as it is: B is column 1.
KEEL_API int32_t LettersToColumn(const char* text);
// The inverse for 0..701, into out (3 bytes, zero-terminated): 0 "A",
// 25 "Z", 26 "AA", 701 "ZZ".
KEEL_API void ColumnToLetters(int32_t index, char* out);

}  // namespace keel
