// Reads arbitrary bytes as the settings file that lists the packages, with
// two real packages in the folder that the list may name, then looks up and
// reads a file through the file system and closes the packages again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_folder.h"
#include "keel/filesystem/package_source.h"
#include "keel/filesystem/vfs.h"
#include "keel/package/package_set.h"

namespace {

// Packages a.pak and b.pak, each holding data\x.txt with its own text.
void MakePackages(const std::string& folder) {
    keel::PackageSet* set = keel::CreatePackageSet();
    if (set == nullptr) abort();
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    for (const char* name : {"a", "b"}) {
        keel_fuzz::WriteFile(folder, "x.txt", std::string("from ") + name + "\n");
        int32_t slot = set->Open((std::string(name) + ".pak").c_str(), 0, 0);
        if (slot < 0 || !set->AddFile(slot, "x.txt")) abort();
        set->Close(slot);
    }
    set->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = keel_fuzz::Folder("package_list_fuzz");
    static bool made = (MakePackages(folder), true);
    (void)made;
    keel_fuzz::WriteFile(folder, "list.ini", data, size);
    keel::OpenPackages("list.ini", "Packages");
    keel::SetPackagesFirst(1);
    for (const char* path : {"x.txt", "X.TXT", "missing.txt", "a.pak"}) {
        keel::FileExists(path);
        keel::IFile* file = keel::OpenPackedFile(path);
        if (file == nullptr) continue;
        char buffer[64];
        uint32_t size = file->GetSize();
        if (file->Read(buffer, sizeof buffer) > size) abort();
        file->Release();
    }
    keel::ClosePackages();
    return 0;
}
