// An example host: it sets up the log and the virtual file system over the
// data folder shipped beside it, then opens, reads and writes files.
//
//   keel_demo <data folder> <work folder>
#include <cstdio>
#include <cstring>

#include "keel/keel.h"

namespace {

void ReadWholeFile(const char* path) {
    keel::IFile* file = keel::OpenFile(path, 0, 0);
    if (file == nullptr) {
        std::printf("  %-28s not found\n", path);
        return;
    }
    const char* text = static_cast<const char*>(file->GetBuffer());
    uint32_t size = file->GetSize();
    std::printf("  %-28s %u bytes, %s: %.*s", path, size,
                file->IsInPackage() ? "from a package" : "from disk", static_cast<int>(size),
                text != nullptr ? text : "");
    file->Release();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <data folder> <work folder>\n", argv[0]);
        return 2;
    }
    const char* dataFolder = argv[1];
    const char* workFolder = argv[2];

    keel::LogParams log = {};
    std::snprintf(log.directory, sizeof log.directory, "%s/logs", workFolder);
    std::snprintf(log.name, sizeof log.name, "demo");
    log.outputs = keel::LOG_TO_FILE | keel::LOG_TO_STDOUT;
    if (!keel::LogInit(&log)) {
        std::fprintf(stderr, "cannot set up the log under %s\n", workFolder);
        return 1;
    }
    keel::LogWrite(6, "demo host starting, data in %s", dataFolder);

    std::printf("File system over %s:\n", dataFolder);
    keel::SetRootPath(dataFolder);
    keel::SetPackagesFirst(0);
    ReadWholeFile("maps\\town\\readme.txt");
    ReadWholeFile("MAPS/Town/README.TXT");  // case and separators do not matter
    ReadWholeFile("maps\\town\\missing.txt");

    std::printf("Writing under %s:\n", workFolder);
    keel::SetRootPath(workFolder);
    keel::CreateDirectoryPath("saves\\slot1");
    keel::IFile* save = keel::CreateDiskFile("saves\\slot1\\game.sav");
    if (save != nullptr) {
        const char data[] = "level=3\n";
        std::printf("  wrote %u bytes to saves\\slot1\\game.sav\n",
                    save->Write(data, sizeof data - 1));
        save->Release();
    }
    std::printf("  saves\\slot1\\game.sav exists: %d\n", keel::FileExists("saves\\slot1\\game.sav"));

    char full[keel::KEEL_MAX_PATH];
    keel::MakeFullPath(full, "C:\\game", "maps\\town\\a.dat");
    std::printf("  full path of maps\\town\\a.dat under C:\\game: %s\n", full);

    keel::LogWrite(6, "demo host done");
    keel::LogCloseFile();
    return 0;
}
