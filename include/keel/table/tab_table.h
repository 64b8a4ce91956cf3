// keel indexed table: the in-memory form of a tab-separated table file.
//
// A table file is bytes without any encoding: rows end with a line feed,
// cells are separated by tabs, there is no quoting. A carriage return ends
// the text of its cell (so CR LF reads like LF), a zero byte ends the data,
// and a line feed at the very end does not start another row. The width of
// the table is the largest cell count of any line that ends with a line feed.
// Row 1 names the columns and column 1 names the rows; names are compared
// byte by byte, and when two rows (or columns) share a name the first wins.
// Rows and columns are numbered from 1.
//
// Every cell accessor comes in three forms with the same result: (row name,
// column name), (row number, column name) and (row number, column number). A
// name that is not found gives -1, which fails the range check.
//
// Cost: look-ups by number index directly, by name search an ordered index.
// Appending rows and setting cells (name cells included) keep the indexes
// up to date without rebuilding them, so a table grown row by row costs time
// in proportion to its size; inserting or removing rows or columns leaves one
// rebuild of the indexes to the next look-up by name.
//
// Threads: AddRef and Release may be called from any thread; every other
// operation is for one thread at a time.
// Ownership: CreateTabTable returns one reference; give it back with Release.
// Texts returned by GetText stay valid until the cell or the table changes.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

class KEEL_API ITabTable {
public:
    // Always fails: returns -1 and sets nothing.
    virtual int32_t QueryInterface(const void* interfaceId, void** out) = 0;
    // The new reference count.
    virtual int32_t AddRef() = 0;
    // The new reference count; at 0 the table is destroyed and 0 is returned.
    virtual int32_t Release() = 0;

    // Replaces the content with the file opened by OpenFile(path, diskOnly,
    // forWriting); false (and an empty table) when it cannot be opened or read.
    virtual bool Load(const char* path, int32_t diskOnly, int32_t forWriting) = 0;
    // Writes the table with CR LF line ends unless it was loaded from a file
    // without carriage returns: written beside the target under a temporary name, synced and
    // renamed over it, so a failed save leaves an old file whole; false, with one log line naming
    // the file and the system's reason, when the file cannot be made or a write, the final flush,
    // the sync or the rename fails.
    virtual bool Save(const char* path) = 0;
    // Removes every row and column.
    virtual void Clear() = 0;

    virtual int32_t GetHeight() = 0;  // number of rows
    virtual int32_t GetWidth() = 0;   // number of columns
    // The first row whose column 1 holds name; -1 when none (or name is null).
    virtual int32_t FindRow(const char* name) = 0;
    // The first column whose row 1 holds name; -1 when none (or name is null).
    virtual int32_t FindColumn(const char* name) = 0;

    // Inserts an empty row that takes number row (1..height); false outside.
    virtual bool InsertRow(int32_t row) = 0;
    // Appends count empty rows; false when count < 0 or memory runs out.
    virtual bool AddRows(int32_t count) = 0;
    // Removes row (1..height); false outside.
    virtual bool RemoveRow(int32_t row) = 0;
    // Inserts an empty column that takes number column (1..width); false outside.
    virtual bool InsertColumn(int32_t column) = 0;
    // Appends count empty columns; false when count < 0.
    virtual bool AddColumns(int32_t count) = 0;
    // Removes column (1..width); false outside.
    virtual bool RemoveColumn(int32_t column) = 0;

    // Copies the cell's text and its zero into buffer; false when the cell
    // does not exist or the text with its zero needs more than size bytes
    // (the buffer is then left as it was). An empty cell gives "".
    virtual bool GetString(const char* rowName, const char* columnName, char* buffer, int32_t size) = 0;
    virtual bool GetString(int32_t row, const char* columnName, char* buffer, int32_t size) = 0;
    // The cell's text ("" for an empty cell); null when the cell does not exist.
    virtual const char* GetText(const char* rowName, const char* columnName) = 0;
    virtual const char* GetText(int32_t row, const char* columnName) = 0;
    virtual bool GetString(int32_t row, int32_t column, char* buffer, int32_t size) = 0;
    virtual const char* GetText(int32_t row, int32_t column) = 0;

    // Replaces the cell's text (null or "" empties it); false when the cell
    // does not exist.
    virtual bool SetString(const char* rowName, const char* columnName, const char* text) = 0;
    virtual bool SetString(int32_t row, const char* columnName, const char* text) = 0;
    virtual bool SetString(int32_t row, int32_t column, const char* text) = 0;

    // Typed getters convert the cell's text as strtoll (base 0), strtoull or
    // strtod do; they fail, leaving *out unchanged, when the cell does not
    // exist, nothing converts, the value overflows or it lies outside the
    // type's range. Typed setters store the value as text (decimal; floats in
    // a form that reads back to the same value) and fail like SetString.
    virtual bool GetShort(const char* rowName, const char* columnName, int16_t* out) = 0;
    virtual bool GetShort(int32_t row, const char* columnName, int16_t* out) = 0;
    virtual bool GetShort(int32_t row, int32_t column, int16_t* out) = 0;
    virtual bool SetShort(const char* rowName, const char* columnName, int16_t value) = 0;
    virtual bool SetShort(int32_t row, const char* columnName, int16_t value) = 0;
    virtual bool SetShort(int32_t row, int32_t column, int16_t value) = 0;
    virtual bool GetUShort(const char* rowName, const char* columnName, uint16_t* out) = 0;
    virtual bool GetUShort(int32_t row, const char* columnName, uint16_t* out) = 0;
    virtual bool GetUShort(int32_t row, int32_t column, uint16_t* out) = 0;
    virtual bool SetUShort(const char* rowName, const char* columnName, uint16_t value) = 0;
    virtual bool SetUShort(int32_t row, const char* columnName, uint16_t value) = 0;
    virtual bool SetUShort(int32_t row, int32_t column, uint16_t value) = 0;
    virtual bool GetInt(const char* rowName, const char* columnName, int32_t* out) = 0;
    virtual bool GetInt(int32_t row, const char* columnName, int32_t* out) = 0;
    virtual bool GetInt(int32_t row, int32_t column, int32_t* out) = 0;
    virtual bool SetInt(const char* rowName, const char* columnName, int32_t value) = 0;
    virtual bool SetInt(int32_t row, const char* columnName, int32_t value) = 0;
    virtual bool SetInt(int32_t row, int32_t column, int32_t value) = 0;
    virtual bool GetUInt(const char* rowName, const char* columnName, uint32_t* out) = 0;
    virtual bool GetUInt(int32_t row, const char* columnName, uint32_t* out) = 0;
    virtual bool GetUInt(int32_t row, int32_t column, uint32_t* out) = 0;
    virtual bool SetUInt(const char* rowName, const char* columnName, uint32_t value) = 0;
    virtual bool SetUInt(int32_t row, const char* columnName, uint32_t value) = 0;
    virtual bool SetUInt(int32_t row, int32_t column, uint32_t value) = 0;
    virtual bool GetInt64(const char* rowName, const char* columnName, int64_t* out) = 0;
    virtual bool GetInt64(int32_t row, const char* columnName, int64_t* out) = 0;
    virtual bool GetInt64(int32_t row, int32_t column, int64_t* out) = 0;
    virtual bool SetInt64(const char* rowName, const char* columnName, int64_t value) = 0;
    virtual bool SetInt64(int32_t row, const char* columnName, int64_t value) = 0;
    virtual bool SetInt64(int32_t row, int32_t column, int64_t value) = 0;
    virtual bool GetUInt64(const char* rowName, const char* columnName, uint64_t* out) = 0;
    virtual bool GetUInt64(int32_t row, const char* columnName, uint64_t* out) = 0;
    virtual bool GetUInt64(int32_t row, int32_t column, uint64_t* out) = 0;
    virtual bool SetUInt64(const char* rowName, const char* columnName, uint64_t value) = 0;
    virtual bool SetUInt64(int32_t row, const char* columnName, uint64_t value) = 0;
    virtual bool SetUInt64(int32_t row, int32_t column, uint64_t value) = 0;
    virtual bool GetFloat(const char* rowName, const char* columnName, float* out) = 0;
    virtual bool GetFloat(int32_t row, const char* columnName, float* out) = 0;
    virtual bool GetFloat(int32_t row, int32_t column, float* out) = 0;
    virtual bool SetFloat(const char* rowName, const char* columnName, float value) = 0;
    virtual bool SetFloat(int32_t row, const char* columnName, float value) = 0;
    virtual bool SetFloat(int32_t row, int32_t column, float value) = 0;
    virtual bool GetDouble(const char* rowName, const char* columnName, double* out) = 0;
    virtual bool GetDouble(int32_t row, const char* columnName, double* out) = 0;
    virtual bool GetDouble(int32_t row, int32_t column, double* out) = 0;
    virtual bool SetDouble(const char* rowName, const char* columnName, double value) = 0;
    virtual bool SetDouble(int32_t row, const char* columnName, double value) = 0;
    virtual bool SetDouble(int32_t row, int32_t column, double value) = 0;

    virtual ~ITabTable() {}
};

// A new table with one reference. With a path it is loaded through
// Load(path, diskOnly, forWriting); null when that fails or memory runs out.
// A null path gives an empty table.
KEEL_API ITabTable* CreateTabTable(const char* path, int32_t diskOnly, int32_t forWriting);

}  // namespace keel
