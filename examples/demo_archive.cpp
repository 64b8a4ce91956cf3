// Archives as the second package system. `make demo` builds, with keel-pack,
// a base archive of part of the data (maps and text, zlib) and a patch
// archive listed after it (a new readme for the town and one more file,
// plain), and writes the list archives.txt into the work folder. The demo
// opens the list and shows the patched file winning over the base archive
// and over the disk.
#include <cstdio>
#include <string>

#include "demo.h"
#include "keel/archive/archive_set.h"
#include "keel/archive/open_file_registry.h"
#include "keel/archive/second_package_system.h"
#include "keel/keel.h"

void DemoArchive(const DemoContext& ctx);

namespace {

void Show(const char* path) {
    keel::IFile* file = keel::OpenFile(path, 0, 0);
    if (file == nullptr) {
        std::printf("  %-24s not found\n", path);
        return;
    }
    std::string text(static_cast<const char*>(file->GetBuffer()), file->GetSize());
    size_t end = text.find('\n');
    std::printf("  %-24s %-8s %u bytes: \"%s\"\n", path, file->IsInPackage() ? "packed," : "on disk,",
                file->GetSize(), text.substr(0, end).c_str());
    file->Release();
}

bool ListExists(const std::string& list) {
    FILE* in = std::fopen(list.c_str(), "rb");
    if (in == nullptr) return false;
    std::fclose(in);
    return true;
}

}  // namespace

void DemoArchive(const DemoContext& ctx) {
    DemoSection("Archives");
    std::string list = std::string(ctx.workFolder) + "/archives.txt";
    if (!ListExists(list)) {
        std::printf("  no %s: `make demo` builds the archives with keel-pack\n", list.c_str());
        return;
    }
    keel::SetRootPath(ctx.dataFolder);
    if (!keel::OpenSecondPackageSystem(list.c_str(), keel::ARCHIVE_SEARCH_ARCHIVES_ONLY,
                                       keel::SECOND_PACKAGE_ARCHIVE_SET)) {
        std::printf("  the archive set %s did not open\n", list.c_str());
        return;
    }
    keel::SetSecondPackageSystemInUse(1);
    std::printf("  base.zvpk, then patch.zvpk (the later archive wins):\n");
    Show("maps\\town\\readme.txt");
    Show("MAPS/TOWN/NOTICE.TXT");
    Show("text\\items.txt");
    keel::IFile* held = keel::OpenFile("text\\items.txt", 0, 0);
    std::printf("  text\\items.txt is held open on purpose: the open-file report below lists it\n"
                "  on an ERROR line, as it lists every file still open (nothing failed):\n");
    std::fflush(stdout);
    keel::ReportOpenFiles();  // lists the file still held open in the log
    if (held != nullptr) held->Release();
    keel::SetSecondPackageSystemInUse(0);
    keel::CloseSecondPackageSystem();
    std::printf("  with the archives closed, from the data folder:\n");
    Show("maps\\town\\readme.txt");
    Show("maps\\town\\notice.txt");
}
