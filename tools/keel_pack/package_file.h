// A package file as keel-pack checks it before handing it to the library,
// so that what is wrong is said once, with the path as the user typed it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keel/package/package_format.h"
#include "keel/package/package_set.h"

namespace keel_pack {

// The package file's header and index as they stand on disk, and what is
// wrong with them (null when nothing is).
struct PackageOnDisk {
    keel::PackHeader header{};
    uint64_t length = 0;
    std::vector<keel::PackIndexEntry> index;
    const char* problem = nullptr;
    std::string reason;  // the system's reason when the file cannot be opened
};

PackageOnDisk ReadPackageFile(const std::string& path);

// The name list beside a package.
std::string NameListPath(const std::string& package);

// Removes a package and its name list (what a failed create leaves behind).
void RemovePackageFiles(const std::string& package);

}  // namespace keel_pack
