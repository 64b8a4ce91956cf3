// The warnings both ITabFile implementations write when a getter is asked
// for a row or column that does not exist: one format per getter and
// addressing form, each naming the getter and showing both keys.
#pragma once

#include <cstdint>

namespace keel {

enum TableGetter : int32_t { TABLE_GET_STRING = 0, TABLE_GET_INTEGER = 1, TABLE_GET_FLOAT = 2 };

// Level 3 lines for the (row name, column name), (row, column) and
// (row, column key) forms. A null name is shown as (null).
void WarnMissingCell(TableGetter getter, const char* rowName, const char* columnName);
void WarnMissingCell(TableGetter getter, int32_t row, int32_t column);
void WarnMissingCell(TableGetter getter, int32_t row, const char* columnKey);

// Copies at most size - 1 bytes of defaultValue (null: "") into buffer and
// terminates it; nothing when buffer is null or size < 1 (a broken
// precondition).
void DeliverDefault(const char* defaultValue, char* buffer, int32_t size);

}  // namespace keel
