// keel archive check: every entry of one ZVPK archive read and tested.
//
// CheckArchive maps the archive, checks its header and tables, then reads
// every entry the way the archive set serves it (its check value, its size
// and, once decoded, its content), so an archive that passes serves every
// entry it lists. Entries with an empty block record are counted as skipped.
//
// Threads: any thread. Nothing here keeps the archive open after the call.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

struct ArchiveCheckResult {
    uint32_t entries;  // entries in the index
    uint32_t checked;  // entries read and tested
    uint32_t bad;      // entries that failed their test
    uint32_t empty;    // entries with an empty block record, not tested
    bool tablesOk;     // both tables have the same count and match the header's CRC
};

// Called for each entry that fails, with its position and index key.
typedef void (*ArchiveCheckCallback)(uint32_t entryIndex, uint32_t key, void* user);

// Checks the archive at path (file system spelling, no roots applied).
// False, with *result zeroed, when it cannot be mapped or its header is
// wrong; otherwise true, with the counts in *result (the archive is sound
// when tablesOk is true and bad is 0). report may be null.
KEEL_API bool CheckArchive(const char* path, ArchiveCheckResult* result, ArchiveCheckCallback report,
                           void* user);

}  // namespace keel
