// Packages: opening the package `make demo` built from the example data with
// keel-pack, listing it, and reading one entry back.
#include <cstdio>
#include <string>

#include "demo.h"
#include "keel/keel.h"
#include "keel/package/package_set.h"

void DemoPackage(const DemoContext& ctx);

namespace {

int PrintEntry(keel::PackFileInfo* info, void*) {
    const char* method = info->flags == keel::PACK_FLAG_UCL      ? "ucl"
                         : info->flags == keel::PACK_FLAG_BLOCKS ? "blocks"
                                                                 : "plain";
    std::printf("  %-28s %7u bytes, %7u stored (%s), crc %08X\n",
                info->name[0] != '\0' ? info->name : "(no name)", info->size, info->storedSize,
                method, info->crc);
    return 1;
}

// The library's spelling of a path given on the command line: an absolute
// POSIX path is written in its network form.
std::string LibraryPath(const char* path) {
    std::string p = path;
#ifndef _WIN32
    if (!p.empty() && p[0] == '/') return "\\\\" + p.substr(p.find_first_not_of('/'));
#endif
    return p;
}

}  // namespace

void DemoPackage(const DemoContext& ctx) {
    DemoSection("Packages");
    if (ctx.packageFile == nullptr || ctx.packageFile[0] == '\0') {
        std::printf("  no package given (make demo builds one with keel-pack)\n");
        return;
    }
    keel::SetRootPath(nullptr);
    keel::PackageSet* set = keel::CreatePackageSet();
    if (set == nullptr) return;
    int32_t slot = set->Open(LibraryPath(ctx.packageFile).c_str(), 1, 1);
    if (slot < 0) {
        std::printf("  cannot open %s\n", ctx.packageFile);
        set->Release();
        return;
    }
    std::printf("  %s: %u entries\n", ctx.packageFile, set->GetEntryCount(slot));
    int32_t count = 0;
    set->EnumerateFiles(&PrintEntry, nullptr, &count, nullptr);
    keel::PackFileInfo info;
    if (set->FindFileByName("/MAPS/Town/README.TXT", &info)) {
        std::string text(info.size, '\0');
        set->ReadEntryData(slot, info.index, &text[0], info.size);
        std::printf("  %s read back by another spelling: \"%s\"\n", info.name,
                    text.substr(0, text.find('\n')).c_str());
    }
    set->Release();
}
