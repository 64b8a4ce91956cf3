// TextTable: the list-based ITabFile. Rows are a list of TextRow, each with
// its own list of TextCell; rows may have different numbers of cells. A cell
// always owns a malloc'ed, zero-terminated text ("" for an empty cell).
#pragma once

#include <cstddef>
#include <cstdint>

#include "keel/filesystem/file.h"
#include "keel/table/tab_file.h"
#include "table/named_cell_access.h"
#include "table/text_list.h"

namespace keel {

struct TextCell : ListNode {
    ~TextCell() override;
    char* text = nullptr;
};

struct TextRow : ListNode {
    ~TextRow() override;
    NodeList* cells = nullptr;
};

class TextTable : public NamedCellAccess {
public:
    TextTable() = default;
    ~TextTable() override { Clear(); }

    // Replaces the content with the text of file (GetSize bytes from its
    // current position); false when they cannot be read.
    bool Load(IFile* file);

    void Clear() override { rows_.DestroyAll(); }
    void Release() override;
    int32_t FindRow(const char* name) override;
    int32_t FindColumn(const char* name) override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;

    bool Save(const char* path) override;
    const char* GetRowName(int32_t row) override;
    const char* GetColumnName(int32_t column) override;
    int32_t AddColumn(const char* name) override;
    bool InsertRowAfter(const char* rowKey, int32_t byName) override;
    bool InsertRowAfter(int32_t row) override;
    bool InsertRowBefore(const char* rowKey, int32_t byName) override;
    bool InsertRowBefore(int32_t row) override;

    using NamedCellAccess::SetFloat;
    using NamedCellAccess::SetInteger;
    using NamedCellAccess::SetString;
    bool SetString(int32_t row, int32_t column, const char* text, int32_t length) override;
    bool SetInteger(int32_t row, int32_t column, int32_t value) override;
    bool SetFloat(int32_t row, int32_t column, float value) override;

    bool RemoveRow(const char* rowKey, int32_t byName) override;
    bool RemoveRow(int32_t row) override;

private:
    // The row with that number (from 1), or null.
    TextRow* RowAt(int32_t row) const;
    // The cell of (row, column), or null when it does not exist.
    TextCell* CellAt(int32_t row, int32_t column) const;
    // 1 with the cell's text in *text, -1 for an empty cell, 0 for none.
    int32_t CellStatus(int32_t row, int32_t column, const char** text) const;
    // The number forms of the getters (the shared getters add the warning).
    int32_t ReadString(int32_t row, int32_t column, const char* defaultValue, char* buffer, int32_t size) override;
    int32_t ReadInteger(int32_t row, int32_t column, int32_t defaultValue, int32_t* out) override;
    int32_t ReadFloat(int32_t row, int32_t column, float defaultValue, float* out) override;
    // Appends a row holding the pieces of line[0..length) between tabs.
    bool AppendLine(const char* line, size_t length);
    bool SaveRows(IFile* file);

    NodeList rows_;
};

// The integer reading of text cells: white space, an optional sign, then
// decimal digits up to the first other character; 0 without digits.
// Values past 32 bits wrap around.
int32_t TextToInteger(const char* text);

// Narrows a double to float without undefined behaviour: values past the
// float range become infinities of their sign.
float NarrowToFloat(double value);

// Empties the process-wide cache of idle text tables.
void ClearTextTableCacheForTest();

}  // namespace keel
