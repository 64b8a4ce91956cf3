// The per-file loops of create, add and extract: the tool hands the library
// one file at a time, so that it adds exactly what the scan accepted and
// checks every entry before it is written out.
#pragma once

#include <vector>

#include "keel/package/package_set.h"
#include "options.h"
#include "progress.h"
#include "scan.h"

namespace keel_pack {

// True when the progress line is drawn: on a terminal, or with --progress;
// never with -q.
bool ShowProgress(const Options& o);

// The last line of create and add: the files written and the entry counts.
void PrintAddSummary(const Options& o, bool existing, int32_t added, uint32_t count);

// Adds the scanned files to slot and stops at the first that fails (the
// library says why, on a fresh line); *added receives the files added.
bool AddScanned(keel::PackageSet* set, int32_t slot, const ScanResult& scan, Progress* progress,
                int32_t* added);

// Decodes each entry, compares it with the CRC of the name list and only
// then writes it below the folder -C, with its time; *written receives the
// entries written. False when any entry failed (each one is named).
bool ExtractEntries(keel::PackageSet* set, int32_t slot, const Options& o,
                    const std::vector<keel::PackFileInfo>& entries, Progress* progress,
                    int32_t* written);

}  // namespace keel_pack
