// The getters every table class shares: the number form, then the warning
// for a missing cell.
#include "table/named_cell_access.h"

#include "table/table_warnings.h"

namespace keel {

// Resolves both names to numbers and reads through the number form. In TabFile an unknown name
// becomes -1, which lies outside every table, so the caller gets the default and status 0.
int32_t NamedCellAccess::GetString(const char* rowName, const char* columnName, const char* defaultValue, char* buffer,
                           int32_t size) {
    int32_t status = ReadString(FindRow(rowName), FindColumn(columnName), defaultValue, buffer, size);
    // Only status 0, a missing row or column, warns. A cell that exists but yields no value gives
    // -1 in TabFile and stays silent. The names are passed on rather than the numbers, since a
    // failed look-up leaves no useful number.
    if (status == 0 && warningsEnabled_ != 0) WarnMissingCell(TABLE_GET_STRING, rowName, columnName);
    return status;
}

int32_t NamedCellAccess::GetString(int32_t row, int32_t column, const char* defaultValue, char* buffer, int32_t size) {
    int32_t status = ReadString(row, column, defaultValue, buffer, size);
    // Calls ReadString directly instead of another getter, so one failed read warns once.
    if (status == 0 && warningsEnabled_ != 0) WarnMissingCell(TABLE_GET_STRING, row, column);
    return status;
}

int32_t NamedCellAccess::GetString(int32_t row, const char* columnKey, const char* defaultValue, char* buffer, int32_t size,
                           int32_t byName) {
    // The key becomes a column number first: a name when byName is nonzero, letters otherwise.
    int32_t status = ReadString(row, ColumnFromKey(this, columnKey, byName), defaultValue, buffer, size);
    if (status == 0 && warningsEnabled_ != 0) WarnMissingCell(TABLE_GET_STRING, row, columnKey);
    return status;
}

int32_t NamedCellAccess::GetInteger(const char* rowName, const char* columnName, int32_t defaultValue, int32_t* out) {
    // The default goes down into ReadInteger, which in TabFile has already stored it in out by the
    // time a warning is raised.
    int32_t status = ReadInteger(FindRow(rowName), FindColumn(columnName), defaultValue, out);
    if (status == 0 && warningsEnabled_ != 0) WarnMissingCell(TABLE_GET_INTEGER, rowName, columnName);
    return status;
}

int32_t NamedCellAccess::GetInteger(int32_t row, int32_t column, int32_t defaultValue, int32_t* out) {
    int32_t status = ReadInteger(row, column, defaultValue, out);
    if (status == 0 && warningsEnabled_ != 0) WarnMissingCell(TABLE_GET_INTEGER, row, column);
    return status;
}

int32_t NamedCellAccess::GetInteger(int32_t row, const char* columnKey, int32_t defaultValue, int32_t* out, int32_t byName) {
    int32_t status = ReadInteger(row, ColumnFromKey(this, columnKey, byName), defaultValue, out);
    // Reports the key as the caller gave it, whether it was a name or letters.
    if (status == 0 && warningsEnabled_ != 0) WarnMissingCell(TABLE_GET_INTEGER, row, columnKey);
    return status;
}

int32_t NamedCellAccess::GetFloat(const char* rowName, const char* columnName, float defaultValue, float* out) {
    int32_t status = ReadFloat(FindRow(rowName), FindColumn(columnName), defaultValue, out);
    // The warning does not alter the status, so callers see the same result with warnings on or
    // off.
    if (status == 0 && warningsEnabled_ != 0) WarnMissingCell(TABLE_GET_FLOAT, rowName, columnName);
    return status;
}

int32_t NamedCellAccess::GetFloat(int32_t row, int32_t column, float defaultValue, float* out) {
    int32_t status = ReadFloat(row, column, defaultValue, out);
    if (status == 0 && warningsEnabled_ != 0) WarnMissingCell(TABLE_GET_FLOAT, row, column);
    return status;
}

int32_t NamedCellAccess::GetFloat(int32_t row, const char* columnKey, float defaultValue, float* out, int32_t byName) {
    int32_t status = ReadFloat(row, ColumnFromKey(this, columnKey, byName), defaultValue, out);
    if (status == 0 && warningsEnabled_ != 0) WarnMissingCell(TABLE_GET_FLOAT, row, columnKey);
    return status;
}

}  // namespace keel
