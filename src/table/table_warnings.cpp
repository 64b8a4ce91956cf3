// Warnings and default delivery shared by TabFile and TextTable.
#include "table/table_warnings.h"

#include <cinttypes>
#include <cstddef>

#include "keel/platform/log.h"
#include "platform/check.h"
#include "platform/fixed_string.h"

namespace keel {

namespace {

// A null pointer for %s is undefined in the printf family, so null names are replaced before they
// reach the log.
const char* Shown(const char* text) { return text != nullptr ? text : "(null)"; }

// The three tables are indexed by the TableGetter value, so their order must stay string, integer,
// float (0, 1, 2). A new getter needs an entry in each table.
const char* const kByNames[] = {
    "GetString: no cell at row \"%s\", column \"%s\"",
    "GetInteger: no cell at row \"%s\", column \"%s\"",
    "GetFloat: no cell at row \"%s\", column \"%s\"",
};
const char* const kByNumbers[] = {
    "GetString: no cell at row %" PRId32 ", column %" PRId32,
    "GetInteger: no cell at row %" PRId32 ", column %" PRId32,
    "GetFloat: no cell at row %" PRId32 ", column %" PRId32,
};
const char* const kByKey[] = {
    "GetString: no cell at row %" PRId32 ", column key \"%s\"",
    "GetInteger: no cell at row %" PRId32 ", column key \"%s\"",
    "GetFloat: no cell at row %" PRId32 ", column key \"%s\"",
};

}  // namespace

// The formats are chosen from fixed tables above, so the format warning of
// the compiler has nothing to check here.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif

void WarnMissingCell(TableGetter getter, const char* rowName, const char* columnName) {
    // The compiler does not check these arguments against the format, so every entry of a table
    // must take the same types in the same order as its function passes them: here two strings,
    // below two int32_t, then one of each.
    LogWrite(LOG_LEVEL_ERROR, kByNames[getter], Shown(rowName), Shown(columnName));
}

void WarnMissingCell(TableGetter getter, int32_t row, int32_t column) {
    LogWrite(LOG_LEVEL_ERROR, kByNumbers[getter], row, column);
}

void WarnMissingCell(TableGetter getter, int32_t row, const char* columnKey) {
    LogWrite(LOG_LEVEL_ERROR, kByKey[getter], row, Shown(columnKey));
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

void DeliverDefault(const char* defaultValue, char* buffer, int32_t size) {
    KEEL_CHECK_VOID(buffer != nullptr && size >= 1);
    // The cast relies on the check above; a negative size would become a huge one.
    CopyText(buffer, static_cast<size_t>(size), defaultValue);
}

}  // namespace keel
