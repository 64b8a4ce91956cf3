// The packages opened at run time: up to 32, listed in a settings section
// under the keys "0", "1", ... (numbered without gaps) and the folder key,
// searched in list order. The process-wide list behind OpenPackages and the
// package source of the file system.
//
// Threads: OpenFromSettings and CloseAll change the list and must not overlap
// with anything else; every other operation may be called from any thread.
// Ownership: TakeEntryData and ReadBlock hand out malloc'ed memory.
#pragma once

#include <cstdint>

#include "package/package_reader.h"

namespace keel {

enum : int32_t { PACKAGE_LIST_MAX = 32 };

// The key of the package section that gives the folder the listed package
// names are relative to (by the file system's rules, so below the roots and
// in the override root first); without it they lie in the primary root
// itself.
#define PACKAGE_FOLDER_KEY "folder"

class PackageList {
public:
    // Closes every package, then opens those the section of the settings file
    // lists. A package that cannot be opened is skipped with one error line
    // in the log naming it and why. False only when the settings file cannot
    // be read.
    static bool OpenFromSettings(const char* settingsPath, const char* section);
    // Closes every package and empties the entry cache.
    static void CloseAll();
    static int32_t Count();

    // Fills handle from the first package that holds hash; false when none does.
    static bool FindFile(uint32_t hash, PackEntryHandle* handle);
    // FindFile of the package name of path; false for a null or empty path.
    static bool FindFileByName(const char* path, PackEntryHandle* handle);

    // The reads of PackageReader for the handle's package; 0 or null when the
    // handle names no open package.
    static uint32_t ReadEntryData(PackEntryHandle* handle, void* buffer, uint32_t count);
    static uint8_t* TakeEntryData(PackEntryHandle* handle);
    static int32_t IsBlockStored(const PackEntryHandle* handle);
    static int32_t GetBlockCount(const PackEntryHandle* handle);
    static uint32_t GetBlockSize(const PackEntryHandle* handle, int32_t block);
    static uint32_t ReadBlock(const PackEntryHandle* handle, int32_t block, void** buffer);

private:
    static PackageReader* PackageOf(const PackEntryHandle* handle);
    // Opens one package; false, with the reason, when it cannot.
    static bool OpenListed(const char* fullPath, char (&reason)[128]);
};

}  // namespace keel
