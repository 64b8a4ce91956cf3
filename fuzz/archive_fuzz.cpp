// Opens a fuzzed archive through a fuzzed archive list and reads every entry,
// both straight from the archive and through the archive set.
//
// Input: byte 0 = n, then n bytes appended to the list after the archive's
// name (more lines, CR LF, empty lines, a missing line feed), then the
// archive file itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive_file.h"
#include "archive/archive_set_impl.h"
#include "archive/entry_decoder.h"
#include "keel/platform/log.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("keel-archive-fuzz-" + std::to_string(reinterpret_cast<uintptr_t>(&Folder)));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ReadEveryEntry(const std::string& archivePath) {
    keel::ArchiveFile archive;
    if (!archive.Open(archivePath.c_str())) return;
    archive.VerifyTables("fuzz");
    uint32_t index = 0;
    archive.FindEntry("maps\\town\\a.dat", &index);
    for (uint32_t i = 0; i < archive.blockCount(); ++i) {
        keel::IDataBuffer* content = nullptr;
        try {
            if (archive.ReadEntry(i, &content)) {
                volatile uint8_t sink = content->GetSize() ? content->GetData()[content->GetSize() - 1] : 0;
                (void)sink;
                content->Release();
            }
        } catch (const keel::BadArchiveEntry&) {
        }
    }
    archive.Close();
}

void ReadThroughTheSet(const std::string& listPath, uint32_t entries) {
    keel::ArchiveSetSettings settings = {};
    settings.searchMode = 4;
    keel::IFileProvider* provider = nullptr;
    if (!keel::CreateArchiveSet(listPath.c_str(), &settings, &provider)) return;
    auto* index = dynamic_cast<keel::IArchiveIndex*>(provider);
    for (uint32_t i = 0; index != nullptr && i < entries && i < 4096; ++i) {
        keel::IDataBuffer* content = nullptr;
        if (index->OpenEntry(i, 0, &content)) content->Release();
    }
    keel::IFileHandle* handle = nullptr;
    if (provider->OpenFile("maps\\town\\a.dat", &handle)) handle->Release();
    provider->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (keel::LogSetLevelMask(0), true);
    (void)quiet;
    // A forged content size must not ask for gigabytes.
    keel::SetArchiveContentLimitForTest(1u << 24);
    if (size < 1) return 0;
    size_t tail = data[0];
    if (size < 1 + tail) return 0;
    const std::string archivePath = Folder() + "/fuzz.zvpk";
    const std::string listPath = Folder() + "/list.txt";
    WriteFile(archivePath, data + 1 + tail, size - 1 - tail);
    std::string list = archivePath + "\n" + std::string(reinterpret_cast<const char*>(data + 1), tail);
    WriteFile(listPath, reinterpret_cast<const uint8_t*>(list.data()), list.size());
    ReadEveryEntry(archivePath);
    ReadThroughTheSet(listPath, static_cast<uint32_t>((size - 1 - tail) / 16));
    return 0;
}
