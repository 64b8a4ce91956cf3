// The name and key forms of the ITabFile setters, written once for every
// table class: each finds the row and column and calls the number form.
#pragma once

#include <cstdint>

#include "keel/table/tab_file.h"

namespace keel {

// A column or row number from a key: FindColumn / FindRow of the name, or
// LettersToColumn when byName is 0 (-1 for a null key).
int32_t ColumnFromKey(ITabFile* file, const char* columnKey, int32_t byName);
int32_t RowFromKey(ITabFile* file, const char* rowKey, int32_t byName);

class NamedCellSetters : public ITabFile {
public:
    using ITabFile::SetFloat;
    using ITabFile::SetInteger;
    using ITabFile::SetString;

    bool SetString(const char* rowName, const char* columnName, const char* text) final {
        return SetString(FindRow(rowName), FindColumn(columnName), text, 0);
    }
    bool SetString(int32_t row, const char* columnKey, const char* text, int32_t byName) final {
        return SetString(row, ColumnFromKey(this, columnKey, byName), text, 0);
    }
    bool SetInteger(const char* rowName, const char* columnName, int32_t value) final {
        return SetInteger(FindRow(rowName), FindColumn(columnName), value);
    }
    bool SetInteger(int32_t row, const char* columnKey, int32_t value, int32_t byName) final {
        return SetInteger(row, ColumnFromKey(this, columnKey, byName), value);
    }
    bool SetFloat(const char* rowName, const char* columnName, float value) final {
        return SetFloat(FindRow(rowName), FindColumn(columnName), value);
    }
    bool SetFloat(int32_t row, const char* columnKey, float value, int32_t byName) final {
        return SetFloat(row, ColumnFromKey(this, columnKey, byName), value);
    }
};

}  // namespace keel
