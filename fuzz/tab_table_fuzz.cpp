// Loads arbitrary bytes as a table file, saves the table and loads the saved
// file again: the reloaded table must hold the same cells.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "keel/filesystem/vfs.h"
#include "keel/table/tab_table.h"

namespace {

// The static's initialiser runs once per process: it makes a randomly numbered folder under the
// temp directory and sets it as the keel root before returning its path. The first call must
// therefore come before any table is opened or saved by its bare name.
const std::string& Folder() {
    static const std::string folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("keel_tab_table_fuzz_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
        keel::SetRootPath(path.string().c_str());
        return path.string();
    }();
    return folder;
}

void SameCells(keel::ITabTable* a, keel::ITabTable* b) {
    if (a->GetWidth() == 0 && b->GetWidth() == 0) return;  // no cell is reachable in either
    // Equal sizes are settled first, so the loops can take their bounds from a alone and still
    // stay inside b.
    if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight()) abort();
    for (int32_t r = 1; r <= a->GetHeight(); ++r)
        for (int32_t c = 1; c <= a->GetWidth(); ++c)
            if (std::strcmp(a->GetText(r, c), b->GetText(r, c)) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the load below. Opening truncates, so a shorter input keeps no tail of the previous
    // one.
    std::ofstream(Folder() + "/in.txt", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    keel::ITabTable* table = keel::CreateTabTable("in.txt", 1, 0);
    if (table == nullptr) abort();
    if (!table->Save("out.txt")) abort();
    keel::ITabTable* again = keel::CreateTabTable("out.txt", 1, 0);
    if (again == nullptr) abort();
    SameCells(table, again);
    again->Release();
    table->Release();
    return 0;
}
