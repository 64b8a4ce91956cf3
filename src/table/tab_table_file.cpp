// TabTable: reading a table file in one piece and writing it back.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "filesystem/disk_file.h"
#include "keel/filesystem/vfs.h"
#include "table/tab_table.h"

namespace keel {

namespace {

const int32_t kInt32Max = std::numeric_limits<int32_t>::max();
// SaveRows gathers at least this many bytes before it writes, apart from the last piece.
const size_t kSaveChunk = 64 * 1024;

// What LoadFromBuffer needs to know before it cuts the text: lineFeeds sizes the row vector and
// columns becomes the table's width.
struct LineCounts {
    uint32_t lineFeeds = 0;
    int32_t columns = 0;  // the most cells of a line that ends with a line feed
};

// A last line without a line feed does not count towards the width: "a\tb\nc\td\te" gives one line
// feed and 2 columns, so the "e" is dropped later.
LineCounts CountLines(const char* data, const char* end) {
    LineCounts counts;
    uint32_t tabs = 0;
    for (const char* p = data; p < end; ++p) {
        if (*p == '\t') {
            ++tabs;
        } else if (*p == '\n') {
            // The limit is tested before the 1 is added, so the cell count cannot pass the range
            // of int32_t.
            int32_t cells = tabs >= static_cast<uint32_t>(kInt32Max) ? kInt32Max : static_cast<int32_t>(tabs + 1);
            if (cells > counts.columns) counts.columns = cells;
            ++counts.lineFeeds;
            tabs = 0;
        }
    }
    return counts;
}

// A heap copy of the zero-terminated text at start; null for an empty text.
// Sets *failed when memory runs out.
char* CopyCell(const char* start, bool* failed) {
    if (*start == '\0') return nullptr;
    size_t length = std::strlen(start);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) {
        *failed = true;
        // Null also stands for an empty cell; only the flag tells the two apart.
        return nullptr;
    }
    std::memcpy(copy, start, length + 1);
    return copy;
}

// Collects the cells of one line. Cells past the table's width are dropped:
// no operation can reach them.
class RowBuilder {
public:
    explicit RowBuilder(int32_t width) : width_(static_cast<size_t>(width)) {}
    // Frees the cells that were not handed to a row, as when loading stops in the middle of a
    // line.
    ~RowBuilder() {
        for (char* cell : cells_) free(cell);
    }

    void AddCell(const char* start) {
        if (cells_.size() >= width_) return;
        cells_.push_back(CopyCell(start, &failed_));
    }

    // Moves the cells into a new row of rows, leaving out trailing empty
    // cells, which read as empty anyway.
    void Finish(std::vector<TabTable::Row>& rows) {
        // Only the empty cells at the end go: "a", empty, "b", empty, empty keeps 3 cells, because
        // the empty one in the middle holds the place of "b".
        size_t used = cells_.size();
        while (used > 0 && cells_[used - 1] == nullptr) --used;
        rows.emplace_back(cells_.begin(), cells_.begin() + static_cast<ptrdiff_t>(used));
        // The new row owns the pointers now, so they are forgotten here, not freed. If
        // emplace_back throws, this line is not reached and the destructor still frees them.
        cells_.clear();
    }

    bool failed() const { return failed_; }

private:
    std::vector<char*> cells_;
    size_t width_;
    bool failed_ = false;
};

}  // namespace

bool TabTable::LoadFromBuffer(char* data, uint32_t size) {
    Clear();
    // The content ends at the first zero byte, if there is one before size.
    char* end = static_cast<char*>(std::memchr(data, '\0', size));
    if (end == nullptr) end = data + size;
    *end = '\0';
    // Counting must come before the loop below, which overwrites the tabs and line feeds with zero
    // bytes.
    LineCounts counts = CountLines(data, end);
    columnCount_ = counts.columns;
    bool sawCr = false;
    try {
        // The extra place is for a last line without a line feed.
        rows_.reserve(static_cast<size_t>(counts.lineFeeds) + 1);
        RowBuilder row(columnCount_);
        bool rowOpen = false;
        char* cellStart = data;
        for (char* p = data; p < end && !row.failed(); ++p) {
            // Any byte opens a row and a line feed closes it, so "a\n" gives one row, while
            // "a\n\n" gives two, the second without cells.
            rowOpen = true;
            char byte = *p;
            if (byte == '\t') {
                *p = '\0';
                row.AddCell(cellStart);
                cellStart = p + 1;
            } else if (byte == '\r') {
                *p = '\0';
                // cellStart stays where it is, so a cell ends at its first carriage return:
                // "ab\rcd" is stored as "ab". In "\r\n" the line feed then closes the row as
                // usual.
                sawCr = true;
            } else if (byte == '\n') {
                *p = '\0';
                row.AddCell(cellStart);
                row.Finish(rows_);
                rowOpen = false;
                cellStart = p + 1;
            }
        }
        if (rowOpen && !row.failed()) {
            row.AddCell(cellStart);
            row.Finish(rows_);
        }
        // Sends a failed cell copy down the same path as a failed vector growth, so both leave an
        // empty table.
        if (row.failed()) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    rowCount_ = rows_.size() > static_cast<size_t>(kInt32Max) ? kInt32Max : static_cast<int32_t>(rows_.size());
    // The index keys point at the cell texts, so the rows and both counts must be final before
    // this call.
    if (!RebuildIndexes()) {
        Clear();
        return false;
    }
    // Save keeps the file's line ends: without any carriage return it will write plain line feeds.
    if (!sawCr && rowCount_ != 0) useCrLf_ = 0;
    return true;
}

bool TabTable::Load(const char* path, int32_t diskOnly, int32_t forWriting) {
    Clear();
    IFile* file = OpenFile(path, diskOnly, forWriting);
    if (file == nullptr) return false;
    uint32_t size = file->GetSize();
    // The extra byte is the one LoadFromBuffer may write at data[size]. The largest uint32_t is
    // refused because size + 1 would wrap to 0.
    char* data = size < std::numeric_limits<uint32_t>::max() ? static_cast<char*>(malloc(size + 1)) : nullptr;
    bool loaded = data != nullptr && file->Read(data, size) == size && LoadFromBuffer(data, size);
    // The cells are copies, so the buffer is not needed after the load.
    free(data);
    file->Release();
    if (!loaded) Clear();
    return loaded;
}

namespace {

// Writes out whole and empties it; false on a short write.
bool Flush(IFile* file, std::string& out) {
    // Nothing to write counts as success.
    bool whole = out.empty() || file->Write(out.data(), static_cast<uint32_t>(out.size())) == out.size();
    out.clear();
    return whole;
}

}  // namespace

bool TabTable::SaveRows(IFile* file) {
    const char* lineEnd = useCrLf_ != 0 ? "\r\n" : "\n";
    std::string out;
    try {
        out.reserve(kSaveChunk * 2);
        for (int32_t row = 1; row <= rowCount_; ++row) {
            // Each row is written at the full width: a row holding only "a" in a table of 3
            // columns becomes "a", two tabs and the line end. Loading the file again thus finds
            // the same width.
            for (int32_t column = 1; column <= columnCount_; ++column) {
                const char* text = CellAt(row, column);
                if (text != nullptr) out += text;
                out += column < columnCount_ ? "\t" : lineEnd;
                // Tested after each cell, so the buffer passes the chunk size by no more than one
                // cell and its separator.
                if (out.size() >= kSaveChunk && !Flush(file, out)) return false;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return Flush(file, out);
}

bool TabTable::Save(const char* path) {
    DiskFile file;
    if (path == nullptr || !file.CreateReplacing(path)) return false;
    bool saved = SaveRows(&file);
    // The caller gets the result of FinishIf, so the finishing step counts as well as the writing.
    return file.FinishIf(saved);
}

}  // namespace keel
