// Files through the virtual file system: reading, writing, paths, hashes.
#include <cstdio>
#include <cstring>

#include "demo.h"
#include "keel/keel.h"

namespace {

// Reads a few files, writes a save file, then builds paths, a name hash, an MD5 digest and a
// scrambled text, printing each result. ReadWholeFile shows a file's size, source and first line
// and releases what it opened. The root path is shared state: DemoFiles points it at the data
// folder for the reads, at the work folder before it creates anything, and back at the data folder
// before returning.
void ReadWholeFile(const char* path) {
    keel::IFile* file = keel::OpenFile(path, 0, 0);
    if (file == nullptr) {
        std::printf("  %-28s not found\n", path);
        return;
    }
    const char* text = static_cast<const char*>(file->GetBuffer());
    uint32_t size = file->GetSize();
    // The search is bounded by size and the print by shown, so the buffer needs no terminating
    // zero. Without a newline the whole file is shown.
    const char* end = text != nullptr ? static_cast<const char*>(std::memchr(text, '\n', size)) : nullptr;
    int shown = end != nullptr ? static_cast<int>(end - text) : static_cast<int>(size);
    std::printf("  %-28s %u bytes from %s: \"%.*s\"\n", path, size,
                file->IsInPackage() ? "a package" : "disk", shown, text != nullptr ? text : "");
    file->Release();
}

}  // namespace

void DemoFiles(const DemoContext& ctx) {
    DemoSection("Files");
    keel::SetRootPath(ctx.dataFolder);
    keel::SetPackagesFirst(0);
    ReadWholeFile("maps\\town\\readme.txt");
    ReadWholeFile("MAPS/Town/README.TXT");  // case and separators do not matter
    ReadWholeFile("maps\\town\\missing.txt");

    keel::SetRootPath(ctx.workFolder);
    keel::CreateDirectoryPath("saves\\slot1");
    keel::IFile* save = keel::CreateDiskFile("saves\\slot1\\game.sav");
    if (save != nullptr) {
        const char data[] = "level=3\n";
        // sizeof counts the terminating zero, so one is taken off and the 8 characters of the text
        // are written.
        std::printf("  wrote %u bytes to saves\\slot1\\game.sav in the work folder\n",
                    save->Write(data, sizeof data - 1));
        save->Release();
    }
    std::printf("  saves\\slot1\\game.sav exists: %d\n", keel::FileExists("saves\\slot1\\game.sav"));

    char full[keel::KEEL_MAX_PATH];
    keel::MakeFullPath(full, "C:\\game", "maps\\town\\a.dat");
    std::printf("  full path of maps\\town\\a.dat under C:\\game: %s\n", full);
    char packed[keel::KEEL_MAX_PATH];
    keel::MakePackagePath(packed, "maps\\town\\..\\a.dat");
    std::printf("  package name of maps\\town\\..\\a.dat: %s, hash %08X\n", packed,
                keel::HashFileName(packed));

    // 32 hex digits and the terminating zero.
    char digest[33];
    keel::Md5HexString(digest, "keel");
    std::printf("  MD5 of \"keel\": %s\n", digest);
    char secret[] = "meet at the old mill";
    keel::ScrambleText(secret, static_cast<int32_t>(std::strlen(secret)));
    std::printf("  scrambled:");
    // Without the cast, a byte such as 0x80 would be sign-extended where char is signed and print
    // as FFFFFF80.
    for (const char* c = secret; *c != '\0'; ++c) std::printf(" %02X", static_cast<unsigned char>(*c));
    std::printf("\n");
    keel::UnscrambleText(secret, static_cast<int32_t>(std::strlen(secret)));
    std::printf("  unscrambled: %s\n", secret);
    keel::SetRootPath(ctx.dataFolder);
}
