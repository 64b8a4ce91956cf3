// TabFile: the ITabFile over an indexed TabTable, with strict conversions.
#pragma once

#include <cstdint>

#include "keel/table/tab_file.h"
#include "keel/table/tab_table.h"
#include "table/named_cell_access.h"

namespace keel {

class TabFile : public NamedCellAccess {
public:
    // Takes over one reference of table (which must not be null).
    explicit TabFile(ITabTable* table) : table_(table) {}
    ~TabFile() override;
    TabFile(const TabFile&) = delete;
    TabFile& operator=(const TabFile&) = delete;

    // Replaces the content with the table file at path; false (and an empty
    // table) when it cannot be loaded.
    bool Load(const char* path, int32_t diskOnly, int32_t forWriting);
    ITabTable* table() { return table_; }

    void Clear() override;
    void Release() override;
    int32_t FindRow(const char* name) override { return table_->FindRow(name); }
    int32_t FindColumn(const char* name) override { return table_->FindColumn(name); }
    int32_t GetWidth() override { return table_->GetWidth(); }
    int32_t GetHeight() override { return table_->GetHeight(); }

    bool Save(const char* path) override { return table_->Save(path); }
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
    // 0 when the row or column does not exist, else -1 (the cell's own
    // result decides about 1).
    int32_t CellStatus(int32_t row, int32_t column);
    // The number forms of the getters (the shared getters add the warning).
    int32_t ReadString(int32_t row, int32_t column, const char* defaultValue, char* buffer, int32_t size) override;
    int32_t ReadInteger(int32_t row, int32_t column, int32_t defaultValue, int32_t* out) override;
    int32_t ReadFloat(int32_t row, int32_t column, float defaultValue, float* out) override;
    // Grows the table to hold cell (row, column); false when it cannot.
    bool GrowTo(int32_t row, int32_t column);

    ITabTable* table_;
};

}  // namespace keel
