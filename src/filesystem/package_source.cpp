// The package source: OpenPackages, ClosePackages and the package step of
// the file system's search order.
#include "keel/filesystem/package_source.h"

#include "filesystem/package_entry_file.h"
#include "filesystem/vfs_internal.h"
#include "package/package_list.h"

namespace keel {

namespace {

// Connects the open packages to the file system's search order by installing a source with an open
// step and an existence step, and takes that source out before the packages are closed.
int32_t PackagedFileExists(const char* path) {
    PackEntryHandle handle;
    ClearEntryHandle(&handle);
    return PackageList::FindFileByName(path, &handle) ? 1 : 0;
}

const FileSource kPackageSource = {OpenPackageEntryFile, PackagedFileExists};

}  // namespace

int32_t OpenPackages(const char* settingsPath, const char* section) {
    if (settingsPath == nullptr || settingsPath[0] == '\0' || section == nullptr ||
        section[0] == '\0')
        return 0;
    // The source goes out before the list is touched, so a failed open leaves no package step
    // installed, not even the former one.
    SetFileSource(SOURCE_PACKAGES, nullptr);
    if (!PackageList::OpenFromSettings(settingsPath, section)) return 0;
    SetFileSource(SOURCE_PACKAGES, &kPackageSource);
    return 1;
}

int32_t GetOpenPackageCount() { return PackageList::Count(); }

void ClosePackages() {
    SetFileSource(SOURCE_PACKAGES, nullptr);
    PackageList::CloseAll();
}

}  // namespace keel
