// TabTable: life cycle, shape edits and the name indexes.
#include "table/tab_table.h"

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <new>

#include "platform/check.h"
#include "platform/os/os.h"

namespace keel {

namespace {
const char kEmptyText[] = "";

const char* KeyOf(const char* text) { return text != nullptr ? text : kEmptyText; }
}  // namespace

TabTable::~TabTable() { Clear(); }

int32_t TabTable::QueryInterface(const void*, void**) { return -1; }

int32_t TabTable::AddRef() { return os::AtomicIncrement(&refCount_); }

int32_t TabTable::Release() {
    int32_t count = os::AtomicDecrement(&refCount_);
    if (count == 0) delete this;
    return count;
}

void TabTable::FreeRow(Row& row) {
    for (char* cell : row) free(cell);
    row.clear();
}

void TabTable::Clear() {
    rowIndex_.clear();
    columnIndex_.clear();
    for (Row& row : rows_) FreeRow(row);
    rows_.clear();
    rowCount_ = 0;
    columnCount_ = 0;
}

bool TabTable::InRange(int32_t row, int32_t column) const {
    return row >= 1 && row <= rowCount_ && column >= 1 && column <= columnCount_;
}

char* TabTable::CellAt(int32_t row, int32_t column) const {
    const Row& cells = rows_[static_cast<size_t>(row - 1)];
    size_t index = static_cast<size_t>(column - 1);
    return index < cells.size() ? cells[index] : nullptr;
}

int32_t TabTable::FindRow(const char* name) {
    KEEL_CHECK(name != nullptr, -1);
    auto it = rowIndex_.find(name);
    return it != rowIndex_.end() ? it->second : -1;
}

int32_t TabTable::FindColumn(const char* name) {
    KEEL_CHECK(name != nullptr, -1);
    auto it = columnIndex_.find(name);
    return it != columnIndex_.end() ? it->second : -1;
}

bool TabTable::RebuildIndexes() {
    ++indexBuilds_;
    rowIndex_.clear();
    columnIndex_.clear();
    if (columnCount_ < 1 || rowCount_ < 1) return true;
    try {
        for (int32_t row = 1; row <= rowCount_; ++row) rowIndex_.emplace(KeyOf(CellAt(row, 1)), row);
        // Row 1 keeps only its own cells; every column past them is empty,
        // so only the first of those can enter the index.
        const Row& names = rows_[0];
        int32_t stored = static_cast<int32_t>(names.size());
        for (int32_t column = 1; column <= stored; ++column)
            columnIndex_.emplace(KeyOf(names[static_cast<size_t>(column - 1)]), column);
        if (stored < columnCount_) columnIndex_.emplace(kEmptyText, stored + 1);
    } catch (const std::bad_alloc&) {
        rowIndex_.clear();
        columnIndex_.clear();
        return false;
    }
    return true;
}

bool TabTable::InsertRow(int32_t row) {
    if (row < 1 || row > rowCount_) return false;
    try {
        rows_.insert(rows_.begin() + (row - 1), Row());
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++rowCount_;
    return RebuildIndexes();
}

bool TabTable::AddRows(int32_t count) {
    if (count < 0 || count > std::numeric_limits<int32_t>::max() - rowCount_) return false;
    try {
        rows_.resize(rows_.size() + static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    rowCount_ += count;
    return RebuildIndexes();
}

bool TabTable::RemoveRow(int32_t row) {
    if (row < 1 || row > rowCount_) return false;
    FreeRow(rows_[static_cast<size_t>(row - 1)]);
    rows_.erase(rows_.begin() + (row - 1));
    --rowCount_;
    return RebuildIndexes();
}

bool TabTable::InsertColumn(int32_t column) {
    if (column < 1 || column > columnCount_) return false;
    size_t at = static_cast<size_t>(column - 1);
    // Reserve first so that a failure leaves every row as it was.
    try {
        for (Row& row : rows_)
            if (at < row.size()) row.reserve(row.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (Row& row : rows_)
        if (at < row.size()) row.insert(row.begin() + static_cast<ptrdiff_t>(at), nullptr);
    ++columnCount_;
    return RebuildIndexes();
}

bool TabTable::AddColumns(int32_t count) {
    if (count < 0 || count > std::numeric_limits<int32_t>::max() - columnCount_) return false;
    columnCount_ += count;
    return RebuildIndexes();
}

bool TabTable::RemoveColumn(int32_t column) {
    if (column < 1 || column > columnCount_) return false;
    size_t at = static_cast<size_t>(column - 1);
    for (Row& row : rows_) {
        if (at >= row.size()) continue;
        free(row[at]);
        row.erase(row.begin() + static_cast<ptrdiff_t>(at));
    }
    --columnCount_;
    return RebuildIndexes();
}

ITabTable* CreateTabTable(const char* path, int32_t diskOnly, int32_t forWriting) {
    TabTable* table = new (std::nothrow) TabTable();
    if (table == nullptr) return nullptr;
    if (path != nullptr && !table->Load(path, diskOnly, forWriting)) {
        table->Release();
        return nullptr;
    }
    return table;
}

}  // namespace keel
