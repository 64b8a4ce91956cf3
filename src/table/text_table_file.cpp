// TextTable: reading and writing its text form, and recycling its objects.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "filesystem/object_cache.h"
#include "filesystem/disk_file.h"
#include "keel/filesystem/vfs.h"
#include "keel/table/text_table.h"
#include "platform/check.h"
#include "table/text_table.h"

namespace keel {

namespace {

// Reads and writes a table as tab-separated lines and recycles table objects. Load takes the whole
// file into memory, cuts it into lines and has AppendLine turn each into a row of cells in rows_;
// SaveRows walks the same lists and sends the text out through a bounded buffer. CreateTextTable
// draws objects from the process-wide cache, and Release clears them and hands them back.
const size_t kSaveChunk = 64 * 1024;

ObjectCache<TextTable, 2>& TextTableCache() {
    static ObjectCache<TextTable, 2> cache(OBJECT_CACHE_NEW);
    return cache;
}

bool Flush(IFile* file, std::string& out) {
    bool whole = out.empty() || file->Write(out.data(), static_cast<uint32_t>(out.size())) == out.size();
    out.clear();
    return whole;
}

}  // namespace

// A row is linked into rows_ before its cells exist, so after a failed allocation the partial row
// still belongs to the table and Load's Clear disposes of it. An empty line gives one empty cell,
// and "a\t\tb" gives three cells, the middle one empty.
bool TextTable::AppendLine(const char* line, size_t length) {
    TextRow* row = new (std::nothrow) TextRow();
    if (row == nullptr) return false;
    row->cells = new (std::nothrow) NodeList();
    if (row->cells == nullptr) {
        delete row;
        return false;
    }
    rows_.PushBack(row);
    const char* end = line + length;
    for (;;) {
        const char* tab = static_cast<const char*>(std::memchr(line, '\t', static_cast<size_t>(end - line)));
        const char* pieceEnd = tab != nullptr ? tab : end;
        TextCell* cell = new (std::nothrow) TextCell();
        if (cell == nullptr) return false;
        row->cells->PushBack(cell);
        size_t pieceLength = static_cast<size_t>(pieceEnd - line);
        cell->text = static_cast<char*>(malloc(pieceLength + 1));
        if (cell->text == nullptr) return false;
        std::memcpy(cell->text, line, pieceLength);
        cell->text[pieceLength] = '\0';
        if (tab == nullptr) return true;
        line = tab + 1;
    }
}

// Lines end at a carriage return, and the byte after it is skipped unseen.
// A zero byte ends the content of its line. Lines are taken straight from
// the file's bytes, so no line or cell is cut whatever its length.
bool TextTable::Load(IFile* file) {
    KEEL_CHECK(file != nullptr, false);
    // Clearing comes first, so a failed read leaves the table empty rather than with its former
    // rows.
    Clear();
    uint32_t size = file->GetSize();
    if (size == 0) return true;
    char* data = static_cast<char*>(malloc(size));
    if (data == nullptr) return false;
    if (file->Read(data, size) != size) {
        free(data);
        return false;
    }
    bool loaded = true;
    // 64 bits wide, because the step past the last line may go beyond the 32-bit size.
    uint64_t position = 0;
    while (loaded && position < size) {
        const char* line = data + position;
        size_t rest = static_cast<size_t>(size - position);
        const char* cr = static_cast<const char*>(std::memchr(line, '\r', rest));
        size_t lineLength = cr != nullptr ? static_cast<size_t>(cr - line) : rest;
        const char* zero = static_cast<const char*>(std::memchr(line, '\0', lineLength));
        size_t contentLength = zero != nullptr ? static_cast<size_t>(zero - line) : lineLength;
        loaded = AppendLine(line, contentLength);
        // Steps over the whole line, including anything behind a zero byte, plus two bytes for the
        // line end. For "a\tb\r\nc" (6 bytes) the position goes 0, 5, 8; the last line has no line
        // end and simply overshoots, which ends the loop.
        position += lineLength + 2;
    }
    free(data);
    if (!loaded) Clear();
    return loaded;
}

bool TextTable::SaveRows(IFile* file) {
    std::string out;
    try {
        for (ListNode* row = rows_.First(); row != nullptr; row = NodeList::Next(row)) {
            for (ListNode* cell = static_cast<TextRow*>(row)->cells->First(); cell != nullptr;) {
                out += static_cast<TextCell*>(cell)->text;
                // Advancing before the test puts tabs between cells only, with none after the
                // last.
                cell = NodeList::Next(cell);
                if (cell != nullptr) out += '\t';
                // Checked after each cell, so the buffer exceeds the chunk size by little more
                // than one cell's text.
                if (out.size() >= kSaveChunk && !Flush(file, out)) return false;
            }
            out += "\r\n";
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return Flush(file, out);
}

bool TextTable::Save(const char* path) {
    DiskFile file;
    if (path == nullptr || !file.CreateReplacing(path)) return false;
    bool saved = SaveRows(&file);
    return file.FinishIf(saved);
}

void TextTable::Release() {
    // Rows are freed before the object goes idle; after Put the cache holds it, so the caller's
    // pointer must no longer be used.
    Clear();
    TextTableCache().Put(this);
}

void ClearTextTableCacheForTest() { TextTableCache().Clear(); }

ITabFile* CreateTextTable() {
    TextTable* table = TextTableCache().Get();
    if (table == nullptr) return nullptr;
    // Set on every hand-out, since Release itself clears only the rows of a recycled table.
    table->SetWarnings(1);
    return table;
}

bool LoadTextTable(ITabFile* table, IFile* file) {
    KEEL_CHECK(table != nullptr && file != nullptr, false);
    // Load belongs to TextTable alone, so another ITabFile implementation is refused here.
    TextTable* text = dynamic_cast<TextTable*>(table);
    KEEL_CHECK(text != nullptr, false);
    return text->Load(file);
}

}  // namespace keel
