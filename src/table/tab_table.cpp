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

// How far a renaming looks for the next row or column that carries the old
// name before it leaves the work to one rebuild at the next look-up.
const int32_t kRenameScanLimit = 64;

using NameIndex = std::map<const char*, int32_t, TextLess>;

// Points the entry of name at number when number is lower than its current
// one, or adds it.
void IndexLowest(NameIndex& index, const char* name, int32_t number) {
    auto it = index.find(name);
    if (it == index.end()) {
        index.emplace(name, number);
    } else if (it->second > number) {
        index.erase(it);
        index.emplace(name, number);
    }
}

// Moves the entry of a changed name cell: the old name goes to the next
// number at or below last whose name (nameAt) is the same, or away; the new
// name points at number when that is lower. False when the next carrier of
// the old name is not within reach (the caller then rebuilds later).
template <class NameAt>
bool MoveName(NameIndex& index, int32_t number, int32_t last, const char* oldName, NameAt nameAt) {
    auto it = index.find(oldName);
    if (it != index.end() && it->second == number) {
        index.erase(it);
        if (last - number > kRenameScanLimit) return false;
        for (int32_t other = number + 1; other <= last; ++other) {
            const char* name = nameAt(other);
            if (std::strcmp(name, oldName) == 0) {
                index.emplace(name, other);
                break;
            }
        }
    }
    IndexLowest(index, nameAt(number), number);
    return true;
}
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
    indexesStale_ = false;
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
    if (!EnsureIndexes()) return -1;
    auto it = rowIndex_.find(name);
    return it != rowIndex_.end() ? it->second : -1;
}

int32_t TabTable::FindColumn(const char* name) {
    KEEL_CHECK(name != nullptr, -1);
    if (!EnsureIndexes()) return -1;
    auto it = columnIndex_.find(name);
    return it != columnIndex_.end() ? it->second : -1;
}

void TabTable::MarkIndexesStale() {
    rowIndex_.clear();
    columnIndex_.clear();
    indexesStale_ = true;
}

bool TabTable::EnsureIndexes() { return !indexesStale_ || RebuildIndexes(); }

void TabTable::RenameRow(int32_t row, const char* oldText) {
    if (indexesStale_ || columnCount_ < 1) return;
    try {
        if (!MoveName(rowIndex_, row, rowCount_, KeyOf(oldText), [this](int32_t r) { return KeyOf(CellAt(r, 1)); }))
            MarkIndexesStale();
    } catch (const std::bad_alloc&) {
        MarkIndexesStale();
    }
}

void TabTable::RenameColumn(int32_t column, const char* oldText) {
    if (indexesStale_ || rowCount_ < 1) return;
    try {
        if (!MoveName(columnIndex_, column, columnCount_, KeyOf(oldText),
                      [this](int32_t c) { return KeyOf(CellAt(1, c)); }))
            MarkIndexesStale();
    } catch (const std::bad_alloc&) {
        MarkIndexesStale();
    }
}

bool TabTable::RebuildIndexes() {
    ++indexBuilds_;
    rowIndex_.clear();
    columnIndex_.clear();
    indexesStale_ = true;  // until the build below completes
    if (columnCount_ < 1 || rowCount_ < 1) {
        indexesStale_ = false;
        return true;
    }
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
    indexesStale_ = false;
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
    MarkIndexesStale();
    return true;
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
    int32_t first = rowCount_ + 1;
    rowCount_ += count;
    if (count == 0 || indexesStale_ || columnCount_ < 1) return true;
    if (first == 1) {  // the first row also names the columns
        MarkIndexesStale();
        return true;
    }
    // The new rows are nameless: the first of them is the lowest row named
    // "" unless an earlier one is.
    try {
        rowIndex_.emplace(kEmptyText, first);
    } catch (const std::bad_alloc&) {
        MarkIndexesStale();
    }
    return true;
}

bool TabTable::RemoveRow(int32_t row) {
    if (row < 1 || row > rowCount_) return false;
    FreeRow(rows_[static_cast<size_t>(row - 1)]);
    rows_.erase(rows_.begin() + (row - 1));
    --rowCount_;
    MarkIndexesStale();
    return true;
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
    MarkIndexesStale();
    return true;
}

bool TabTable::AddColumns(int32_t count) {
    if (count < 0 || count > std::numeric_limits<int32_t>::max() - columnCount_) return false;
    int32_t first = columnCount_ + 1;
    columnCount_ += count;
    if (count == 0 || indexesStale_ || rowCount_ < 1) return true;
    if (first == 1) {  // the first column also names the rows
        MarkIndexesStale();
        return true;
    }
    try {
        columnIndex_.emplace(kEmptyText, first);
    } catch (const std::bad_alloc&) {
        MarkIndexesStale();
    }
    return true;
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
    MarkIndexesStale();
    return true;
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
