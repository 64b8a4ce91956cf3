// Opens arbitrary bytes as a run-time package through a settings list and
// reads every entry by handle, in pieces and whole, and every block of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "keel/filesystem/vfs.h"
#include "package/package_list.h"

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool good = std::fwrite(data, 1, size, f) == size;
    // Buffered bytes may fail to reach the disk only at fclose, so its result counts too. It
    // stands first in the test so that the file is closed even after a short write.
    return std::fclose(f) == 0 && good;
}

void ReadEntry(const keel::PackEntryHandle& found) {
    keel::PackEntryHandle handle = found;
    uint8_t piece[1500];
    // Piece sizes run 1, 4, 13, 40, 121, 364, 1093, 282 and so on. The remainder keeps them
    // between 1 and 1499, which fits piece and never asks for zero bytes.
    uint32_t step = 1;
    while (keel::PackageList::ReadEntryData(&handle, piece, step) != 0) step = step * 3 % 1499 + 1;
    // The piecewise reads went through handle, so the whole read starts again from the untouched
    // copy.
    handle = found;
    free(keel::PackageList::TakeEntryData(&handle));
    int32_t blocks = keel::PackageList::GetBlockCount(&found);
    // The bound includes blocks itself, so with three blocks number 3 is asked for as well, one
    // past the last.
    for (int32_t k = 0; k <= blocks && k < 64; ++k) {
        keel::PackageList::GetBlockSize(&found, k);
        // Starting from null keeps the free below harmless when ReadBlock hands nothing back.
        void* block = nullptr;
        keel::PackageList::ReadBlock(&found, k, &block);
        free(block);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = std::filesystem::temp_directory_path().string();
    keel::SetRootPath(folder.c_str());
    const char list[] = "[Packages]\n0=keel_reader_fuzz.pak\n1=keel_reader_fuzz.pak\n";
    if (!WriteFile(folder + "/keel_reader_fuzz.pak", data, size) ||
        !WriteFile(folder + "/keel_reader_fuzz.ini", list, sizeof list - 1))
        return 0;
    keel::PackageList::OpenFromSettings("keel_reader_fuzz.ini", "Packages");
    // Every entry, found by the hashes the index itself holds.
    if (size >= 32 && keel::PackageList::Count() > 0) {
        uint32_t count = 0;
        uint32_t indexOffset = 0;
        std::memcpy(&count, data + 4, 4);
        std::memcpy(&indexOffset, data + 8, 4);
        // The 64-bit i makes the sum 64-bit, so a huge indexOffset cannot wrap past the check.
        // Offset 32 in 64 bytes allows entries 0 and 1.
        for (uint64_t i = 0; i < count && i < 256 && indexOffset + 16 * (i + 1) <= size; ++i) {
            uint32_t hash = 0;
            std::memcpy(&hash, data + indexOffset + 16 * i, 4);
            keel::PackEntryHandle handle;
            keel::ClearEntryHandle(&handle);
            if (keel::PackageList::FindFile(hash, &handle)) ReadEntry(handle);
        }
    }
    keel::PackageList::CloseAll();
    return 0;
}
