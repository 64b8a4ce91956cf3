// TabTable: the indexed table behind ITabTable.
//
// Each row keeps only the cells it has: a row may be shorter than the
// table's width, and the cells past its end read as empty. So a line of many
// tabs costs one long row, not that length in every row of the file. No row
// holds more cells than the width; a cell pointer is null (empty) or owns a
// malloc'ed, zero-terminated copy of the cell's text.
//
// The two name indexes map the texts of column 1 and of row 1 (the cell
// texts themselves, not copies; "" for an empty cell) to the lowest number
// that carries them. They are kept up to date as rows are appended and name
// cells change, so a table grown row by row never rebuilds them; a change
// of the numbering (inserting or removing rows or columns), and a renaming
// whose name would have to be searched for far down the table, only mark
// them stale, and the next look-up by name rebuilds them once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "keel/table/tab_table.h"

namespace keel {

class IFile;

// Orders zero-terminated texts byte by byte, as strcmp does.
struct TextLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// The three addressing forms of one accessor.
#define KEEL_TAB_TABLE_GETTER(Name, Type)                                      \
    bool Name(const char* rowName, const char* columnName, Type* out) override; \
    bool Name(int32_t row, const char* columnName, Type* out) override;         \
    bool Name(int32_t row, int32_t column, Type* out) override;
#define KEEL_TAB_TABLE_SETTER(Name, Type)                                      \
    bool Name(const char* rowName, const char* columnName, Type value) override; \
    bool Name(int32_t row, const char* columnName, Type value) override;         \
    bool Name(int32_t row, int32_t column, Type value) override;

class TabTable : public ITabTable {
public:
    using Row = std::vector<char*>;

    TabTable() = default;
    ~TabTable() override;
    TabTable(const TabTable&) = delete;
    TabTable& operator=(const TabTable&) = delete;

    int32_t QueryInterface(const void* interfaceId, void** out) override;
    int32_t AddRef() override;
    int32_t Release() override;
    bool Load(const char* path, int32_t diskOnly, int32_t forWriting) override;
    bool Save(const char* path) override;
    void Clear() override;
    int32_t GetHeight() override { return rowCount_; }
    int32_t GetWidth() override { return columnCount_; }
    int32_t FindRow(const char* name) override;
    int32_t FindColumn(const char* name) override;
    bool InsertRow(int32_t row) override;
    bool AddRows(int32_t count) override;
    bool RemoveRow(int32_t row) override;
    bool InsertColumn(int32_t column) override;
    bool AddColumns(int32_t count) override;
    bool RemoveColumn(int32_t column) override;

    bool GetString(const char* rowName, const char* columnName, char* buffer, int32_t size) override;
    bool GetString(int32_t row, const char* columnName, char* buffer, int32_t size) override;
    const char* GetText(const char* rowName, const char* columnName) override;
    const char* GetText(int32_t row, const char* columnName) override;
    bool GetString(int32_t row, int32_t column, char* buffer, int32_t size) override;
    const char* GetText(int32_t row, int32_t column) override;
    bool SetString(const char* rowName, const char* columnName, const char* text) override;
    bool SetString(int32_t row, const char* columnName, const char* text) override;
    bool SetString(int32_t row, int32_t column, const char* text) override;

    KEEL_TAB_TABLE_GETTER(GetShort, int16_t)
    KEEL_TAB_TABLE_SETTER(SetShort, int16_t)
    KEEL_TAB_TABLE_GETTER(GetUShort, uint16_t)
    KEEL_TAB_TABLE_SETTER(SetUShort, uint16_t)
    KEEL_TAB_TABLE_GETTER(GetInt, int32_t)
    KEEL_TAB_TABLE_SETTER(SetInt, int32_t)
    KEEL_TAB_TABLE_GETTER(GetUInt, uint32_t)
    KEEL_TAB_TABLE_SETTER(SetUInt, uint32_t)
    KEEL_TAB_TABLE_GETTER(GetInt64, int64_t)
    KEEL_TAB_TABLE_SETTER(SetInt64, int64_t)
    KEEL_TAB_TABLE_GETTER(GetUInt64, uint64_t)
    KEEL_TAB_TABLE_SETTER(SetUInt64, uint64_t)
    KEEL_TAB_TABLE_GETTER(GetFloat, float)
    KEEL_TAB_TABLE_SETTER(SetFloat, float)
    KEEL_TAB_TABLE_GETTER(GetDouble, double)
    KEEL_TAB_TABLE_SETTER(SetDouble, double)

    // Refills both name indexes from row 1 and column 1; the first row or
    // column with a given name wins. False (and empty, still stale indexes)
    // when memory runs out.
    bool RebuildIndexes();

    // Replaces the content with the bytes data[0..size) (data[size] must be
    // writable; the bytes are cut in place). False when memory runs out.
    bool LoadFromBuffer(char* data, uint32_t size);

    // How often the indexes have been rebuilt since the table was made.
    int32_t IndexBuildCount() const { return indexBuilds_; }

private:
    // The cell's text pointer (null when empty) of an existing cell.
    char* CellAt(int32_t row, int32_t column) const;
    bool InRange(int32_t row, int32_t column) const;
    void FreeRow(Row& row);
    // Empties both indexes (their keys may point at cells about to change)
    // and leaves the rebuild to the next look-up.
    void MarkIndexesStale();
    // Rebuilds stale indexes; false when that fails.
    bool EnsureIndexes();
    // The index entries after the name cell of (row, column) changed from
    // oldText (still readable) to the cell's current text.
    void RenameRow(int32_t row, const char* oldText);
    void RenameColumn(int32_t column, const char* oldText);
    bool SaveRows(IFile* file);

    std::map<const char*, int32_t, TextLess> rowIndex_;
    std::map<const char*, int32_t, TextLess> columnIndex_;
    std::vector<Row> rows_;
    int32_t rowCount_ = 0;
    int32_t columnCount_ = 0;
    int32_t useCrLf_ = 1;
    volatile int32_t refCount_ = 1;
    int32_t indexBuilds_ = 0;
    bool indexesStale_ = false;
};

#undef KEEL_TAB_TABLE_GETTER
#undef KEEL_TAB_TABLE_SETTER

}  // namespace keel
