// Packages in the virtual file system: a settings file lists the package
// `make demo` built from the example data, OpenPackages opens it, and the
// same files are read from the package and from disk, showing which source
// served each.
#include <cstdio>
#include <string>

#include "demo.h"
#include "keel/keel.h"
#include "keel/filesystem/package_source.h"

void DemoPackages(const DemoContext& ctx);
void DemoUsePackages(const DemoContext& ctx);

namespace {

// The library's spelling of a native path: an absolute POSIX path is
// written in its network form.
std::string LibraryPath(const std::string& path) {
#ifndef _WIN32
    if (!path.empty() && path[0] == '/') return "\\\\" + path.substr(path.find_first_not_of('/'));
#endif
    return path;
}

void ShowFile(const char* how, keel::IFile* file, const char* path) {
    if (file == nullptr) {
        std::printf("  %-10s %-24s not found\n", how, path);
        return;
    }
    const char* text = static_cast<const char*>(file->GetBuffer());
    uint32_t size = file->GetSize();
    std::string first = text != nullptr ? std::string(text, size) : std::string();
    first = first.substr(0, first.find_first_of("\r\n")).substr(0, 40);
    std::printf("  %-10s %-24s %6u bytes from %-7s \"%s\"\n", how, path, size,
                file->IsInPackage() ? "package" : "disk", first.c_str());
    file->Release();
}

bool WriteList(const std::string& listPath, const std::string& packageFile) {
    size_t cut = packageFile.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? "." : packageFile.substr(0, cut);
    std::string name = cut == std::string::npos ? packageFile : packageFile.substr(cut + 1);
    FILE* f = std::fopen(listPath.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "[Packages]\nfolder=%s\n0=%s\n", LibraryPath(folder).c_str(), name.c_str());
    return std::fclose(f) == 0;
}

}  // namespace

void DemoPackages(const DemoContext& ctx) {
    DemoSection("Package source");
    if (ctx.packageFile == nullptr || ctx.packageFile[0] == '\0') {
        std::printf("  no package given (make demo builds one with keel-pack)\n");
        return;
    }
    const std::string list = std::string(ctx.workFolder) + "/packages.ini";
    if (!WriteList(list, ctx.packageFile)) {
        std::printf("  cannot write %s\n", list.c_str());
        return;
    }
    keel::SetRootPath(ctx.dataFolder);
    if (keel::OpenPackages(LibraryPath(list).c_str(), "Packages") == 0) {
        std::printf("  cannot read %s\n", list.c_str());
        return;
    }
    std::printf("  opened the packages listed in %s\n", list.c_str());
    const char* paths[] = {"maps\\town\\readme.txt", "scripts/main.lua", "text\\items.txt"};
    for (const char* path : paths) {
        keel::SetPackagesFirst(1);
        ShowFile("packages", keel::OpenFile(path, 0, 0), path);
        keel::SetPackagesFirst(0);
        ShowFile("disk", keel::OpenFile(path, 0, 0), path);
        ShowFile("packed", keel::OpenPackedFile(path), path);
    }
    keel::ClosePackages();
    std::printf("  after ClosePackages: OpenPackedFile(maps\\town\\readme.txt) %s, FileExists %d\n",
                keel::OpenPackedFile("maps\\town\\readme.txt") == nullptr ? "null" : "a file",
                keel::FileExists("maps\\town\\readme.txt"));
}

// Opens the demo's package again, packages first, so that the areas shown
// after this read their files from the package where it holds them.
void DemoUsePackages(const DemoContext& ctx) {
    if (ctx.packageFile == nullptr || ctx.packageFile[0] == '\0') return;
    const std::string list = std::string(ctx.workFolder) + "/packages.ini";
    keel::SetRootPath(ctx.dataFolder);
    if (keel::OpenPackages(LibraryPath(list).c_str(), "Packages") == 0) return;
    keel::SetPackagesFirst(1);
    std::printf("\n(the package stays open, packages first, for the rest of the demo)\n");
}
