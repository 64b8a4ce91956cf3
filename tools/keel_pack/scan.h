// The scan that create and add run before anything is written: every file
// below the PATHs, its package name checked, excluded names dropped, and every
// name that cannot be stored collected in one list (the library's own folder
// walk stops at the first such name). Only the files it accepts are added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keel/package/package_set.h"
#include "options.h"

namespace keel_pack {

struct ScannedFile {
    std::string name;  // relative to -C, '\' between steps, no leading separator
    uint64_t size = 0;
};

struct ScanProblem {
    std::string shown;  // the name as the user would type it
    std::string why;
};

struct ScanResult {
    std::vector<ScannedFile> files;
    std::vector<ScanProblem> problems;
    uint64_t bytes = 0;
    int32_t refusedPaths = 0;  // PATH arguments refused with a message of their own
    int32_t excluded = 0;
};

// Walks the PATHs of o (the whole folder -C when there are none).
ScanResult ScanPaths(const Options& o);

// Moves every file whose name is already in the open packages of set (the
// package being added to) to the problems.
void DropPresent(keel::PackageSet* set, ScanResult* scan);

// Prints the problems, one line each; true when adding may go on: there are
// none, or --skip-bad was given (then they are left out). With mustStore
// (create) a scan that leaves no file to store is refused as well.
bool AcceptScan(const Options& o, const ScanResult& scan, bool mustStore);

// For archive: true when the folder -C and the folder of the ARCHIVE exist;
// otherwise false after naming the one missing.
bool ArchiveFoldersExist(const Options& o);

// True when PATH (relative to the folder -C) exists; false after saying so.
bool PathExists(const Options& o, const std::string& relative);

}  // namespace keel_pack
