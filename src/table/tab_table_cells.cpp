// TabTable: cell access by number and by name, and the strict conversions.
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/check.h"
#include "platform/number_text.h"
#include "table/float_text.h"
#include "table/tab_table.h"

namespace keel {

namespace {

// Converts text with parse (strtoll or strtoull); false when nothing
// converts or the value overflows.
template <class T, class Parse>
bool ParseCell(const char* text, T* value, Parse parse) {
    // An empty cell arrives here as null, so the integer getters fail on it, whereas GetText shows
    // the same cell as "".
    if (text == nullptr) return false;
    char* end = nullptr;
    // strtoll and strtoull set errno on overflow but do not reset it on success, so a leftover
    // value from an earlier call would make a good number fail.
    errno = 0;
    T parsed = parse(text, &end);
    // end == text means that no digits were found, as in "abc". Text after the number is not
    // looked at: "12abc" gives 12. On failure *value keeps what the caller had in it.
    if (errno != 0 || end == text) return false;
    *value = parsed;
    return true;
}

bool ParseInt64(const char* text, int64_t* value) {
    // Base 0 lets the prefix choose the base: "0x1F" reads as 31, "010" as 8 and "10" as 10.
    return ParseCell(text, value, [](const char* t, char** e) { return static_cast<int64_t>(strtoll(t, e, 0)); });
}

bool ParseUInt64(const char* text, uint64_t* value) {
    return ParseCell(text, value, [](const char* t, char** e) { return static_cast<uint64_t>(strtoull(t, e, 0)); });
}

// In the "C" locale: a cell written under one locale reads the same under any.
bool ParseDouble(const char* text, double* value) {
    return text != nullptr && ReadDoubleText(text, value, nullptr);
}

// The cell's value when it lies in min..max.
template <class T>
bool ParseRange(const char* text, int64_t min, int64_t max, T* out) {
    // Parsing at 64 bits first lets the narrow types be checked by comparison: "40000" fails for a
    // 16-bit signed target instead of wrapping to a negative number. The bounds are int64_t, so
    // UINT32_MAX fits among them too.
    int64_t value = 0;
    if (!ParseInt64(text, &value) || value < min || value > max) return false;
    *out = static_cast<T>(value);
    return true;
}

// The empty text for empty cells, so every getter sees "".
const char* Shown(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// ---- Text ------------------------------------------------------------------------

const char* TabTable::GetText(int32_t row, int32_t column) {
    // Null means only that the cell lies outside the table; an empty cell gives "". A returned
    // text is the cell's own storage, and SetString on that cell frees it, so callers must not
    // keep the pointer across a change.
    if (!InRange(row, column)) return nullptr;
    return Shown(CellAt(row, column));
}

bool TabTable::GetString(int32_t row, int32_t column, char* buffer, int32_t size) {
    const char* text = GetText(row, column);
    if (text == nullptr) return false;
    KEEL_CHECK(buffer != nullptr, false);
    size_t needed = std::strlen(text) + 1;
    // The text is never cut: "abc" needs a size of 4, and with 3 the call fails and leaves the
    // buffer untouched. Testing size < 1 first keeps a negative size from turning into a huge
    // size_t in the cast.
    if (size < 1 || needed > static_cast<size_t>(size)) return false;
    std::memcpy(buffer, text, needed);
    return true;
}

bool TabTable::SetString(int32_t row, int32_t column, const char* text) {
    if (!InRange(row, column)) return false;
    char* copy = nullptr;
    // Empty text is stored as null, the same form that a cell past the row's end reads as. The
    // copy is made before anything in the table changes, so a failed allocation leaves the cell as
    // it was, and text may even point into the cell being replaced.
    if (text != nullptr && text[0] != '\0') {
        size_t length = std::strlen(text);
        copy = static_cast<char*>(malloc(length + 1));
        if (copy == nullptr) return false;
        std::memcpy(copy, text, length + 1);
    }
    Row& cells = rows_[static_cast<size_t>(row - 1)];
    size_t index = static_cast<size_t>(column - 1);
    // Only a text that is not empty makes a row longer. Setting column 5 in a row of 2 cells
    // resizes it to 5, with cells 3 and 4 null.
    if (index >= cells.size()) {
        if (copy == nullptr) return true;  // the cell is empty already
        try {
            cells.resize(index + 1, nullptr);
        } catch (const std::bad_alloc&) {
            // No cell owns the copy yet, so it has to be freed here.
            free(copy);
            return false;
        }
    }
    char* old = cells[index];
    cells[index] = copy;
    // The name indexes use the cell texts themselves as keys, so they must be updated after the
    // new pointer is in place but before old is freed. Cell (1, 1) names both a row and a column
    // and takes both calls.
    if (column == 1) RenameRow(row, old);
    if (row == 1) RenameColumn(column, old);
    free(old);
    return true;
}

// ---- Numbers ---------------------------------------------------------------------

bool TabTable::GetInt64(int32_t row, int32_t column, int64_t* out) {
    KEEL_CHECK(out != nullptr, false);
    // InRange has to come first, because CellAt expects an existing cell. The other numeric
    // getters that read the cell directly keep the same order.
    return InRange(row, column) && ParseInt64(CellAt(row, column), out);
}

bool TabTable::GetUInt64(int32_t row, int32_t column, uint64_t* out) {
    KEEL_CHECK(out != nullptr, false);
    return InRange(row, column) && ParseUInt64(CellAt(row, column), out);
}

bool TabTable::GetDouble(int32_t row, int32_t column, double* out) {
    KEEL_CHECK(out != nullptr, false);
    return InRange(row, column) && ParseDouble(CellAt(row, column), out);
}

bool TabTable::GetShort(int32_t row, int32_t column, int16_t* out) {
    KEEL_CHECK(out != nullptr, false);
    return InRange(row, column) && ParseRange(CellAt(row, column), -32768, 32767, out);
}

bool TabTable::GetUShort(int32_t row, int32_t column, uint16_t* out) {
    KEEL_CHECK(out != nullptr, false);
    return InRange(row, column) && ParseRange(CellAt(row, column), 0, 65535, out);
}

bool TabTable::GetInt(int32_t row, int32_t column, int32_t* out) {
    KEEL_CHECK(out != nullptr, false);
    return InRange(row, column) && ParseRange(CellAt(row, column), INT32_MIN, INT32_MAX, out);
}

bool TabTable::GetUInt(int32_t row, int32_t column, uint32_t* out) {
    KEEL_CHECK(out != nullptr, false);
    // A cell with "-1" is refused here; it does not come back as 4294967295.
    return InRange(row, column) && ParseRange(CellAt(row, column), 0, UINT32_MAX, out);
}

bool TabTable::GetFloat(int32_t row, int32_t column, float* out) {
    KEEL_CHECK(out != nullptr, false);
    double value = 0;
    // The range test is negated as a whole so that NaN, which fails every comparison, is refused
    // along with infinities and values such as 1e39. The cast below then sees only values within
    // the range of float.
    if (!GetDouble(row, column, &value) || !(value >= -FLT_MAX && value <= FLT_MAX)) return false;
    *out = static_cast<float>(value);
    return true;
}

// Widening to 32 bits keeps the value, so the short setters can share the formatting of SetInt and
// SetUInt.
bool TabTable::SetShort(int32_t row, int32_t column, int16_t value) { return SetInt(row, column, value); }

bool TabTable::SetUShort(int32_t row, int32_t column, uint16_t value) { return SetUInt(row, column, value); }

bool TabTable::SetInt(int32_t row, int32_t column, int32_t value) {
    // The longest text, "-2147483648", takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%" PRId32, value);
    return SetString(row, column, text);
}

bool TabTable::SetUInt(int32_t row, int32_t column, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%" PRIu32, value);
    return SetString(row, column, text);
}

bool TabTable::SetInt64(int32_t row, int32_t column, int64_t value) {
    // The longest text, "-9223372036854775808", takes 20 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return SetString(row, column, text);
}

bool TabTable::SetUInt64(int32_t row, int32_t column, uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, value);
    return SetString(row, column, text);
}

bool TabTable::SetFloat(int32_t row, int32_t column, float value) {
    char text[32];
    FormatFloat(value, text, sizeof text);
    return SetString(row, column, text);
}

// Seventeen significant digits give back every double exactly; the longest
// such text ("-1.2345678901234567e-308") fits in 32 bytes.
bool TabTable::SetDouble(int32_t row, int32_t column, double value) {
    char text[32];
    FormatDoubleText(value, 17, text, sizeof text);
    return SetString(row, column, text);
}

// ---- Name forms: look the numbers up, then the number form --------------------------

#define KEEL_TAB_TABLE_NAME_FORMS(Name, Arg)                                      \
    bool TabTable::Name(const char* rowName, const char* columnName, Arg) {       \
        return Name(FindRow(rowName), FindColumn(columnName), ARG_NAME);          \
    }                                                                             \
    bool TabTable::Name(int32_t row, const char* columnName, Arg) {               \
        return Name(row, FindColumn(columnName), ARG_NAME);                       \
    }

// The macro's body names ARG_NAME, which is expanded where the macro is used. Each group must
// therefore define it as the parameter name written in its Arg: out for the getters, value for the
// number setters, text for SetString.
#define ARG_NAME out
KEEL_TAB_TABLE_NAME_FORMS(GetShort, int16_t* out)
KEEL_TAB_TABLE_NAME_FORMS(GetUShort, uint16_t* out)
KEEL_TAB_TABLE_NAME_FORMS(GetInt, int32_t* out)
KEEL_TAB_TABLE_NAME_FORMS(GetUInt, uint32_t* out)
KEEL_TAB_TABLE_NAME_FORMS(GetInt64, int64_t* out)
KEEL_TAB_TABLE_NAME_FORMS(GetUInt64, uint64_t* out)
KEEL_TAB_TABLE_NAME_FORMS(GetFloat, float* out)
KEEL_TAB_TABLE_NAME_FORMS(GetDouble, double* out)
#undef ARG_NAME

#define ARG_NAME value
KEEL_TAB_TABLE_NAME_FORMS(SetShort, int16_t value)
KEEL_TAB_TABLE_NAME_FORMS(SetUShort, uint16_t value)
KEEL_TAB_TABLE_NAME_FORMS(SetInt, int32_t value)
KEEL_TAB_TABLE_NAME_FORMS(SetUInt, uint32_t value)
KEEL_TAB_TABLE_NAME_FORMS(SetInt64, int64_t value)
KEEL_TAB_TABLE_NAME_FORMS(SetUInt64, uint64_t value)
KEEL_TAB_TABLE_NAME_FORMS(SetFloat, float value)
KEEL_TAB_TABLE_NAME_FORMS(SetDouble, double value)
#undef ARG_NAME

#define ARG_NAME text
KEEL_TAB_TABLE_NAME_FORMS(SetString, const char* text)
#undef ARG_NAME

#undef KEEL_TAB_TABLE_NAME_FORMS

bool TabTable::GetString(const char* rowName, const char* columnName, char* buffer, int32_t size) {
    // Written by hand because the macro passes on a single argument after the names, and this form
    // has two. Stale indexes are rebuilt by the look-ups, so even a getter may do that work.
    return GetString(FindRow(rowName), FindColumn(columnName), buffer, size);
}

bool TabTable::GetString(int32_t row, const char* columnName, char* buffer, int32_t size) {
    return GetString(row, FindColumn(columnName), buffer, size);
}

const char* TabTable::GetText(const char* rowName, const char* columnName) {
    // A name that gives no valid number ends in the range check of the number form, which returns
    // null.
    return GetText(FindRow(rowName), FindColumn(columnName));
}

const char* TabTable::GetText(int32_t row, const char* columnName) { return GetText(row, FindColumn(columnName)); }

}  // namespace keel
