// keel text tables: a light ITabFile for small tables.
//
// A text table keeps rows and cells in linked lists, so rows may have
// different numbers of cells. Its text form: rows end with CR LF (a line ends
// at a carriage return and the byte after it is skipped, so a lone line feed
// belongs to the cell text), cells are separated by tabs, a zero byte ends
// the content of its line. Lines and cells of any length load and save whole.
// Look-ups by name are linear searches. Numbers are read leniently: any
// non-empty cell converts (text without digits gives 0), so the getters'
// status is 1 for every non-empty cell. The width is the cell count of the
// first row.
//
// Threads: an object is used by one thread at a time; objects are recycled
// through a small cache that any thread may use.
// Ownership: CreateTextTable returns an object that is given back with
// Release. LoadTextTable does not keep the file: the caller opens and
// releases it.
#pragma once

#include "keel/export.h"
#include "keel/filesystem/file.h"
#include "keel/table/tab_file.h"

namespace keel {

// An empty text table with warnings on; null when memory runs out.
KEEL_API ITabFile* CreateTextTable();

// Replaces the content of a table made by CreateTextTable with the text of
// file (GetSize bytes read from its current position, its start when it was
// just opened); false when the content cannot be read, or when table is null
// or not a text table.
KEEL_API bool LoadTextTable(ITabFile* table, IFile* file);

}  // namespace keel
