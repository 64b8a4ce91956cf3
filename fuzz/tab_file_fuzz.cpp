// Opens arbitrary bytes as a table file, reads every cell through each kind
// of getter, makes edits chosen by the bytes, saves, and opens the saved file
// again: the reopened table must hold the same cells as the edited one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_folder.h"
#include "keel/table/tab_file.h"

namespace {

const int32_t kMaxCells = 20000;  // keeps one run quick on wide inputs

void ReadAll(keel::ITabFile* table) {
    char buffer[64];
    int32_t number = 0;
    float value = 0;
    int32_t height = table->GetHeight(), width = table->GetWidth();
    for (int32_t r = 1; r <= height; ++r) {
        for (int32_t c = 1; c <= width; ++c) {
            if (static_cast<int64_t>(r) * c > kMaxCells) return;
            table->GetString(r, c, "", buffer, sizeof buffer);
            table->GetInteger(r, c, 0, &number);
            table->GetFloat(r, c, 0, &value);
            const char* rowName = table->GetRowName(r);
            const char* columnName = table->GetColumnName(c);
            if (rowName != nullptr && columnName != nullptr)
                table->GetString(rowName, columnName, "", buffer, sizeof buffer);
        }
    }
}

void Edit(keel::ITabFile* table, const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 2 < size && i < 48; i += 3) {
        int32_t row = data[i + 1] % 8 + 1, column = data[i + 2] % 8 + 1;
        switch (data[i] % 6) {
        case 0: table->SetString(row, column, "edited", 6); break;
        case 1: table->SetInteger(row, column, data[i + 1] * 1000 - 7); break;
        case 2: table->SetFloat(row, column, data[i + 2] / 7.0f); break;
        case 3: table->InsertRowAfter(row); break;
        case 4: table->RemoveRow(row); break;
        case 5: table->AddColumn("added"); break;
        }
    }
}

// Rows and columns past the end read as empty cells, so empty rows and
// columns that a save leaves out at the end compare equal to absent ones.
void SameCells(keel::ITabFile* a, keel::ITabFile* b) {
    char left[512], right[512];
    for (int32_t r = 1; r <= a->GetHeight() || r <= b->GetHeight(); ++r) {
        for (int32_t c = 1; c <= a->GetWidth() || c <= b->GetWidth(); ++c) {
            if (static_cast<int64_t>(r) * c > kMaxCells) return;
            a->GetString(r, c, "", left, sizeof left);
            b->GetString(r, c, "", right, sizeof right);
            if (strcmp(left, right) != 0) abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = keel_fuzz::Folder("tab_file_fuzz");
    size_t editBytes = size < 48 ? size : 48;
    keel_fuzz::WriteFile(folder, "in.txt", data + editBytes, size - editBytes);
    keel::ITabFile* table = keel::OpenTabFile("in.txt", 1, 0);
    if (table == nullptr) return 0;
    table->SetWarnings(0);
    ReadAll(table);
    Edit(table, data, editBytes);
    ReadAll(table);
    if (table->Save("out.txt")) {
        keel::ITabFile* again = keel::OpenTabFile("out.txt", 1, 0);
        if (again == nullptr) abort();
        again->SetWarnings(0);
        SameCells(table, again);
        again->Release();
    }
    table->Release();
    return 0;
}
