// TextTable: cells by number, name and key over the row and cell lists.
#include "table/text_table.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/check.h"
#include "platform/number_text.h"
#include "table/float_text.h"
#include "table/tab_file.h"
#include "table/table_warnings.h"

namespace keel {

namespace {

// A malloc'ed copy of text[0..length); null when memory runs out.
char* CopyPiece(const char* text, size_t length) {
    // A length of 0 still gives a one-byte "", so null means only that memory ran out.
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return,
// whatever the locale is.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Uses free because the text comes from malloc in CopyPiece.
TextCell::~TextCell() { free(text); }

// Deleting the list destroys the row's cells with it.
TextRow::~TextRow() { delete cells; }

// Lenient, unlike the getters of TabTable: reading stops at the first byte that is not a digit and
// cannot fail. "  -12abc" gives -12 and "abc" gives 0. The text must not be null.
int32_t TextToInteger(const char* text) {
    while (IsSpace(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" gives 1. It
    // also lets "-2147483648" through, whose digits alone do not fit in int32_t.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Converting a double beyond the range of float is undefined, so such values are turned into
// HUGE_VALF, with their sign, before the cast: 1e39 becomes positive, -1e39 negative.
float NarrowToFloat(double value) {
    if (std::isnan(value)) return NAN;
    if (value > FLT_MAX) return HUGE_VALF;
    if (value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(value);
}

// ---- Walking the lists ------------------------------------------------------------

TextRow* TextTable::RowAt(int32_t row) const {
    // Rows are numbered from 1 by their place in the list. Each call walks from the head, so its
    // cost grows with the row number.
    if (row < 1) return nullptr;
    int32_t number = 1;
    for (ListNode* node = rows_.First(); node != nullptr; node = NodeList::Next(node), ++number)
        if (number == row) return static_cast<TextRow*>(node);
    return nullptr;
}

TextCell* TextTable::CellAt(int32_t row, int32_t column) const {
    TextRow* found = RowAt(row);
    // Rows differ in length, so a column that exists in one row may give null in another.
    if (found == nullptr || column < 1) return nullptr;
    int32_t number = 1;
    for (ListNode* node = found->cells->First(); node != nullptr; node = NodeList::Next(node), ++number)
        if (number == column) return static_cast<TextCell*>(node);
    return nullptr;
}

int32_t TextTable::GetHeight() {
    // No count is stored, so inserting and removing rows has nothing to keep in step.
    int32_t count = 0;
    for (ListNode* node = rows_.First(); node != nullptr; node = NodeList::Next(node)) ++count;
    return count;
}

int32_t TextTable::GetWidth() {
    ListNode* first = rows_.First();
    // The width is that of the first row alone: with 2 cells in row 1 and 5 in row 2 it is 2.
    if (first == nullptr) return 0;
    int32_t count = 0;
    for (ListNode* node = static_cast<TextRow*>(first)->cells->First(); node != nullptr; node = NodeList::Next(node))
        ++count;
    return count;
}

// Compares the first cell of each row; among rows with the same name the lowest number wins.
int32_t TextTable::FindRow(const char* name) {
    KEEL_CHECK(name != nullptr, -1);
    int32_t number = 1;
    for (ListNode* node = rows_.First(); node != nullptr; node = NodeList::Next(node), ++number) {
        ListNode* first = static_cast<TextRow*>(node)->cells->First();
        // Rows that SetString or the insert calls add on the way have no cells. After SetString(3,
        // 1, "x", 0) on an empty table, FindRow("x") ends at row 1 with -1.
        if (first == nullptr) return -1;  // the search stops at a row without cells
        if (std::strcmp(static_cast<TextCell*>(first)->text, name) == 0) return number;
    }
    return -1;
}

int32_t TextTable::FindColumn(const char* name) {
    KEEL_CHECK(name != nullptr, -1);
    ListNode* first = rows_.First();
    if (first == nullptr) return -1;
    int32_t number = 1;
    for (ListNode* node = static_cast<TextRow*>(first)->cells->First(); node != nullptr;
         node = NodeList::Next(node), ++number)
        if (std::strcmp(static_cast<TextCell*>(node)->text, name) == 0) return number;
    return -1;
}

const char* TextTable::GetRowName(int32_t row) {
    // Numbers below 1 are read as 1, while those past the end give null. The result points at the
    // cell's own text and is valid until that cell is set again or destroyed.
    TextCell* cell = CellAt(row < 1 ? 1 : row, 1);
    return cell != nullptr ? cell->text : nullptr;
}

const char* TextTable::GetColumnName(int32_t column) {
    TextCell* cell = CellAt(1, column < 1 ? 1 : column);
    return cell != nullptr ? cell->text : nullptr;
}

// ---- Getters ---------------------------------------------------------------------

int32_t TextTable::CellStatus(int32_t row, int32_t column, const char** text) const {
    // The result is 1 for a cell with text, -1 for an empty cell and 0 for no cell. With 0, *text
    // is not written, so callers must look at the status before they use it.
    TextCell* cell = CellAt(row, column);
    if (cell == nullptr) return 0;
    *text = cell->text;
    return cell->text[0] != '\0' ? 1 : -1;
}

int32_t TextTable::ReadString(int32_t row, int32_t column, const char* defaultValue, char* buffer, int32_t size) {
    KEEL_CHECK(buffer != nullptr && size >= 1, 0);
    const char* text = nullptr;
    int32_t status = CellStatus(row, column, &text);
    // The default stands in for a missing and for an empty cell alike; the returned status tells
    // them apart. A text too long for the buffer is cut, not refused.
    DeliverDefault(status == 1 ? text : defaultValue, buffer, size);
    return status;
}

int32_t TextTable::ReadInteger(int32_t row, int32_t column, int32_t defaultValue, int32_t* out) {
    KEEL_CHECK(out != nullptr, 0);
    const char* text = nullptr;
    // The default does not cover text without a number: "abc" stores 0 and returns 1.
    int32_t status = CellStatus(row, column, &text);
    *out = status == 1 ? TextToInteger(text) : defaultValue;
    return status;
}

int32_t TextTable::ReadFloat(int32_t row, int32_t column, float defaultValue, float* out) {
    KEEL_CHECK(out != nullptr, 0);
    const char* text = nullptr;
    int32_t status = CellStatus(row, column, &text);
    *out = status == 1 ? NarrowToFloat(TextToDouble(text)) : defaultValue;
    return status;
}

// ---- Rows ------------------------------------------------------------------------

namespace {

TextRow* NewRow() {
    TextRow* row = new (std::nothrow) TextRow();
    if (row == nullptr) return nullptr;
    row->cells = new (std::nothrow) NodeList();
    if (row->cells == nullptr) {
        // The destructor meets a null list here, and deleting null does nothing.
        delete row;
        return nullptr;
    }
    return row;
}

TextCell* NewCell(const char* text, size_t length) {
    TextCell* cell = new (std::nothrow) TextCell();
    if (cell == nullptr) return nullptr;
    // An empty text still gets its own allocation, so the searches can pass a cell's text to
    // strcmp without a null test.
    cell->text = CopyPiece(text, length);
    if (cell->text == nullptr) {
        delete cell;
        return nullptr;
    }
    return cell;
}

}  // namespace

bool TextTable::InsertRowAfter(int32_t row) {
    TextRow* at = RowAt(row);
    // The row must exist, so an empty table cannot get its first row this way; SetString can make
    // it. The new row has no cells, and the rows after it move up by one number.
    TextRow* added = at != nullptr ? NewRow() : nullptr;
    if (added == nullptr) return false;
    NodeList::LinkAfter(at, added);
    return true;
}

bool TextTable::InsertRowBefore(int32_t row) {
    TextRow* at = RowAt(row);
    TextRow* added = at != nullptr ? NewRow() : nullptr;
    if (added == nullptr) return false;
    NodeList::LinkBefore(at, added);
    return true;
}

bool TextTable::RemoveRow(int32_t row) {
    TextRow* at = RowAt(row);
    if (at == nullptr) return false;
    // A node's destructor does not touch its neighbours, so it must leave the list before it is
    // deleted.
    NodeList::Unlink(at);
    delete at;
    return true;
}

bool TextTable::InsertRowAfter(const char* rowKey, int32_t byName) {
    // The key only yields a row number; a number without a row fails in the number form.
    return InsertRowAfter(RowFromKey(this, rowKey, byName));
}

bool TextTable::InsertRowBefore(const char* rowKey, int32_t byName) {
    return InsertRowBefore(RowFromKey(this, rowKey, byName));
}

bool TextTable::RemoveRow(const char* rowKey, int32_t byName) { return RemoveRow(RowFromKey(this, rowKey, byName)); }

int32_t TextTable::AddColumn(const char* name) {
    if (name == nullptr || name[0] == '\0') return -1;
    int32_t found = FindColumn(name);
    // An existing name is not added twice; the caller gets its number.
    if (found > 0) return found;
    int32_t width = GetWidth();
    // The name goes into row 1, which SetString creates if the table is empty. Other rows gain no
    // cell until one is set. The 0 asks for the whole name.
    return SetString(1, width + 1, name, 0) ? width + 1 : -1;
}

// ---- Setters ---------------------------------------------------------------------

bool TextTable::SetString(int32_t row, int32_t column, const char* text, int32_t length) {
    KEEL_CHECK(length >= 0, false);
    if (row < 1 || column < 1) return false;
    if (text == nullptr) text = "";
    // Rows up to the target; only the target row gets cells.
    int32_t height = GetHeight();
    // If memory runs out partway, the rows added so far stay in the table.
    for (; height < row; ++height) {
        TextRow* added = NewRow();
        if (added == nullptr) return false;
        rows_.PushBack(added);
    }
    NodeList* cells = RowAt(row)->cells;
    int32_t count = 0;
    ListNode* node = cells->First();
    // Ends at the target cell, or with node null when the row is too short. For column 5 in a row
    // of 2 cells count stops at 2, the next loop adds empty cells 3 and 4, and cell 5 is made
    // further down.
    for (; node != nullptr && count + 1 < column; node = NodeList::Next(node)) ++count;
    for (; count + 1 < column; ++count) {
        TextCell* filler = NewCell("", 0);
        if (filler == nullptr) return false;
        cells->PushBack(filler);
    }
    size_t whole = std::strlen(text);
    // A length of 0 means the whole text, and a longer one is held to the text's end: "hello" with
    // 3 stores "hel", with 9 "hello".
    size_t used = (length == 0 || static_cast<size_t>(length) > whole) ? whole : static_cast<size_t>(length);
    // Copied before the old text is freed, so text may be the cell's own text, and a failed copy
    // leaves an existing cell unchanged.
    char* copy = CopyPiece(text, used);
    if (copy == nullptr) return false;
    if (node == nullptr) {
        TextCell* cell = new (std::nothrow) TextCell();
        if (cell == nullptr) {
            free(copy);
            return false;
        }
        cells->PushBack(cell);
        // The new cell is already linked in, and nothing from here on can fail before it gets its
        // text.
        node = cell;
    }
    TextCell* target = static_cast<TextCell*>(node);
    free(target->text);
    target->text = copy;
    return true;
}

bool TextTable::SetInteger(int32_t row, int32_t column, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%" PRId32, value);
    return SetString(row, column, text, 0);
}

bool TextTable::SetFloat(int32_t row, int32_t column, float value) {
    char text[100];
    FormatFloat(value, text, sizeof text);
    return SetString(row, column, text, 0);
}

}  // namespace keel
