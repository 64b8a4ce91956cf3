// Opens arbitrary bytes as a package with PackageSet and reads every entry,
// decoded and stored.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "keel/filesystem/vfs.h"
#include "keel/package/package_set.h"

namespace {

struct Entries {
    std::vector<keel::PackFileInfo> list;
};

// Copies each record out, so the entries are read only after the walk has ended and nothing
// depends on info outliving the callback.
int Collect(keel::PackFileInfo* info, void* user) {
    static_cast<Entries*>(user)->list.push_back(*info);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = std::filesystem::temp_directory_path().string();
    // The number comes from the folder's path, so inputs run in the same temporary folder
    // overwrite one file instead of piling up new ones.
    static const std::string name = "keel_package_open_fuzz_" + std::to_string(
        static_cast<unsigned long>(std::hash<std::string>{}(folder) & 0xFFFF)) + ".pak";
    // Open below gets the bare name, so the root must already be the folder the file is written
    // to.
    keel::SetRootPath(folder.c_str());
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    keel::PackageSet* set = keel::CreatePackageSet();
    if (set == nullptr) return 0;
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    int32_t slot = set->Open(name.c_str(), 1, 0);
    if (slot >= 0) {
        Entries entries;
        int32_t count = 0;
        set->EnumerateFiles(&Collect, &entries, &count, nullptr);
        std::vector<uint8_t> buffer;
        for (const keel::PackFileInfo& e : entries.list) {
            // Lengths the input cannot back are left alone: they only measure
            // the allocator.
            if (e.size > (1u << 24) || e.storedSize > (1u << 24)) continue;
            // Both reads share the buffer, so it takes the larger length: size 10 with storedSize
            // 30 gives 30 bytes.
            buffer.resize(e.size > e.storedSize ? e.size : e.storedSize);
            // An empty vector may have a null data(), so two zero lengths still get one real byte.
            if (buffer.empty()) buffer.resize(1);
            set->ReadEntryData(slot, e.index, buffer.data(), static_cast<uint32_t>(buffer.size()));
            set->ReadRawEntry(slot, e.index, buffer.data(), static_cast<uint32_t>(buffer.size()));
        }
    }
    set->Release();
    return 0;
}
