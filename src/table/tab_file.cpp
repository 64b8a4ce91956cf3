// TabFile: defaults, statuses and warnings over a TabTable.
#include "table/tab_file.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/check.h"
#include "table/table_warnings.h"

namespace keel {

int32_t ColumnFromKey(ITabFile* file, const char* columnKey, int32_t byName) {
    if (columnKey == nullptr) return -1;
    // A nonzero byName searches the table's own names, so the result depends on its content;
    // letters convert without looking at the table.
    return byName != 0 ? file->FindColumn(columnKey) : LettersToColumn(columnKey);
}

int32_t RowFromKey(ITabFile* file, const char* rowKey, int32_t byName) {
    if (rowKey == nullptr) return -1;
    return byName != 0 ? file->FindRow(rowKey) : LettersToColumn(rowKey);
}

// Gives back the one reference the constructor took over. The table itself goes away only when no
// other holder is left.
TabFile::~TabFile() { table_->Release(); }

bool TabFile::Load(const char* path, int32_t diskOnly, int32_t forWriting) {
    Clear();
    if (table_->Load(path, diskOnly, forWriting)) return true;
    // Drops whatever a failed load may have left behind, so the file is empty rather than half
    // filled.
    Clear();
    return false;
}

void TabFile::Clear() { table_->Clear(); }

void TabFile::Release() {
    // Emptied explicitly because the table can outlive this object when someone else holds a
    // reference to it. The file itself has no count: one Release ends it.
    Clear();
    delete this;
}

// ---- Getters ---------------------------------------------------------------------

int32_t TabFile::CellStatus(int32_t row, int32_t column) {
    // Rows and columns count from 1, so the -1 of a failed look-up fails here and needs no check
    // of its own in the readers.
    bool exists = row >= 1 && row <= GetHeight() && column >= 1 && column <= GetWidth();
    return exists ? -1 : 0;
}

int32_t TabFile::ReadString(int32_t row, int32_t column, const char* defaultValue, char* buffer, int32_t size) {
    KEEL_CHECK(buffer != nullptr && size >= 1, 0);
    int32_t status = CellStatus(row, column);
    // An empty cell counts as having no value: the caller gets the default, with status -1 because
    // the cell exists.
    if (status != 0 && table_->GetString(row, column, buffer, size) && buffer[0] != '\0') return 1;
    DeliverDefault(defaultValue, buffer, size);
    return status;
}

int32_t TabFile::ReadInteger(int32_t row, int32_t column, int32_t defaultValue, int32_t* out) {
    KEEL_CHECK(out != nullptr, 0);
    int32_t status = CellStatus(row, column);
    if (status != 0) {
        if (table_->GetInt(row, column, out)) return 1;
        // 2^31 .. 2^32 - 1 arrive as their 32-bit two's complement.
        uint32_t unsignedValue = 0;
        // Tried only after the signed read fails. A cell of 4294967295 is delivered as -1, with
        // status 1.
        if (table_->GetUInt(row, column, &unsignedValue)) {
            *out = static_cast<int32_t>(unsignedValue);
            return 1;
        }
    }
    *out = defaultValue;
    return status;
}

int32_t TabFile::ReadFloat(int32_t row, int32_t column, float defaultValue, float* out) {
    KEEL_CHECK(out != nullptr, 0);
    int32_t status = CellStatus(row, column);
    if (status != 0 && table_->GetFloat(row, column, out)) return 1;
    *out = defaultValue;
    return status;
}

// ---- Names and rows --------------------------------------------------------------

const char* TabFile::GetRowName(int32_t row) {
    if (row < 1 || row > GetHeight()) return nullptr;
    // Column 1 holds the row names, just as row 1 holds the column names.
    return table_->GetText(row, 1);
}

const char* TabFile::GetColumnName(int32_t column) {
    if (column < 1 || column > GetWidth()) return nullptr;
    return table_->GetText(1, column);
}

int32_t TabFile::AddColumn(const char* name) {
    if (name == nullptr) return -1;
    int32_t found = FindColumn(name);
    // An existing column of this name is returned as it is, so adding the same name twice makes
    // one column.
    if (found != -1) return found;
    // The name is stored in row 1, so a table without rows needs one first.
    if (GetHeight() == 0 && !table_->AddRows(1)) return -1;
    if (!table_->AddColumns(1)) return -1;
    int32_t column = GetWidth();
    if (!table_->SetString(1, column, name)) return -1;
    return column;
}

bool TabFile::InsertRowAfter(int32_t row) {
    if (row < 1 || row > GetHeight()) return false;
    // InsertRow puts the new row before an existing one and refuses a number past the end, so
    // going after the last row means appending. With 5 rows, after 3 inserts at 4, while after 5
    // adds a row.
    return row == GetHeight() ? table_->AddRows(1) : table_->InsertRow(row + 1);
}

bool TabFile::InsertRowBefore(int32_t row) {
    if (row < 1 || row > GetHeight()) return false;
    return table_->InsertRow(row);
}

bool TabFile::RemoveRow(int32_t row) {
    if (row < 1 || row > GetHeight()) return false;
    return table_->RemoveRow(row);
}

bool TabFile::InsertRowAfter(const char* rowKey, int32_t byName) {
    // A key that is not found arrives as -1, which the number form refuses.
    return InsertRowAfter(RowFromKey(this, rowKey, byName));
}

bool TabFile::InsertRowBefore(const char* rowKey, int32_t byName) {
    return InsertRowBefore(RowFromKey(this, rowKey, byName));
}

bool TabFile::RemoveRow(const char* rowKey, int32_t byName) { return RemoveRow(RowFromKey(this, rowKey, byName)); }

// ---- Setters ---------------------------------------------------------------------

bool TabFile::GrowTo(int32_t row, int32_t column) {
    if (row < 1 || column < 1) return false;
    // Adds just the shortfall: with 3 rows, a write to row 7 adds 4. A table that is large enough
    // is left alone.
    if (row > GetHeight() && !table_->AddRows(row - GetHeight())) return false;
    if (column > GetWidth() && !table_->AddColumns(column - GetWidth())) return false;
    return true;
}

bool TabFile::SetString(int32_t row, int32_t column, const char* text, int32_t length) {
    KEEL_CHECK(length >= 0, false);
    if (row < 1 || column < 1) return false;
    if (text == nullptr) text = "";
    // Measured even when a length is given, so text must be null-terminated.
    size_t whole = std::strlen(text);
    // Length 0 means the whole text, and a longer length is cut to it: "abc" with 2 stores "ab",
    // with 0 or 9 "abc".
    size_t used = (length == 0 || static_cast<size_t>(length) > whole) ? whole : static_cast<size_t>(length);
    try {
        // The table takes a terminated string, hence the copy. It is made before GrowTo, so
        // running out of memory here leaves the table's shape unchanged.
        std::string copy(text, used);
        return GrowTo(row, column) && table_->SetString(row, column, copy.c_str());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TabFile::SetInteger(int32_t row, int32_t column, int32_t value) {
    // Growth comes first because the target cell must exist before it is written.
    return GrowTo(row, column) && table_->SetInt(row, column, value);
}

bool TabFile::SetFloat(int32_t row, int32_t column, float value) {
    return GrowTo(row, column) && table_->SetFloat(row, column, value);
}

// ---- Factories -------------------------------------------------------------------

ITabFile* CreateTabFile() {
    ITabTable* table = CreateTabTable(nullptr, 0, 0);
    if (table == nullptr) return nullptr;
    TabFile* file = new (std::nothrow) TabFile(table);
    // No TabFile took over the reference, so it is given back here or the table would leak.
    if (file == nullptr) table->Release();
    return file;
}

ITabFile* OpenTabFile(const char* path, int32_t diskOnly, int32_t forWriting) {
    ITabFile* created = CreateTabFile();
    // A null path is no error: it yields a new empty file.
    if (created == nullptr || path == nullptr) return created;
    // The cast holds because CreateTabFile makes nothing but TabFile objects.
    TabFile* file = static_cast<TabFile*>(created);
    if (file->Load(path, diskOnly, forWriting)) return file;
    file->Release();
    return nullptr;
}

ITabFile* OpenDiskTabFile(const char* path) { return OpenTabFile(path, 1, 0); }

bool OpenTabFileTo(const char* path, int32_t diskOnly, int32_t forWriting, ITabFile** out) {
    KEEL_CHECK(out != nullptr, false);
    *out = OpenTabFile(path, diskOnly, forWriting);
    // True also for a null path, unless creating the empty file failed.
    return *out != nullptr;
}

}  // namespace keel
