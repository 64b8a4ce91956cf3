// What every table class of ITabFile shares, written once: the getters with
// their warnings for missing cells, and the name and key forms of the
// setters. A class supplies the number forms: ReadString, ReadInteger and
// ReadFloat (which never warn) and the setters by row and column number.
#pragma once

#include <cstdint>

#include "keel/table/tab_file.h"

namespace keel {

// A column or row number from a key: FindColumn / FindRow of the name, or
// LettersToColumn when byName is 0 (-1 for a null key).
int32_t ColumnFromKey(ITabFile* file, const char* columnKey, int32_t byName);
int32_t RowFromKey(ITabFile* file, const char* rowKey, int32_t byName);

class NamedCellAccess : public ITabFile {
public:
    void SetWarnings(int32_t enabled) final { warningsEnabled_ = enabled; }

    int32_t GetString(const char* rowName, const char* columnName, const char* defaultValue, char* buffer,
                      int32_t size) final;
    int32_t GetString(int32_t row, int32_t column, const char* defaultValue, char* buffer, int32_t size) final;
    int32_t GetString(int32_t row, const char* columnKey, const char* defaultValue, char* buffer, int32_t size,
                      int32_t byName) final;
    int32_t GetInteger(const char* rowName, const char* columnName, int32_t defaultValue, int32_t* out) final;
    int32_t GetInteger(int32_t row, int32_t column, int32_t defaultValue, int32_t* out) final;
    int32_t GetInteger(int32_t row, const char* columnKey, int32_t defaultValue, int32_t* out,
                       int32_t byName) final;
    int32_t GetFloat(const char* rowName, const char* columnName, float defaultValue, float* out) final;
    int32_t GetFloat(int32_t row, int32_t column, float defaultValue, float* out) final;
    int32_t GetFloat(int32_t row, const char* columnKey, float defaultValue, float* out, int32_t byName) final;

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

protected:
    // The number forms of the getters, without the warning.
    virtual int32_t ReadString(int32_t row, int32_t column, const char* defaultValue, char* buffer,
                               int32_t size) = 0;
    virtual int32_t ReadInteger(int32_t row, int32_t column, int32_t defaultValue, int32_t* out) = 0;
    virtual int32_t ReadFloat(int32_t row, int32_t column, float defaultValue, float* out) = 0;

private:
    int32_t warningsEnabled_ = 1;
};

}  // namespace keel
