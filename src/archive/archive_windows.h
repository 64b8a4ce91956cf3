// How archives reach their stored entries without a view per opening.
//
// Where the address space is large (64-bit builds), an archive maps its whole
// data region once when it opens and hands entries out as sub-ranges of that
// view. Where it is not (32-bit builds, in which a few large archives would
// not fit), entries are served from windows: views of ARCHIVE_WINDOW_LENGTH
// bytes that start every ARCHIVE_WINDOW_STEP bytes of a data region, kept in
// one process-wide cache of at most ARCHIVE_WINDOW_COUNT windows (least
// recently used first out), so the address space the cache holds is bounded
// whatever the number of archives. Any entry of at most one step lies wholly
// inside one window; a longer one gets a view of its own for its opening.
// A window handed out holds its own reference: eviction never unmaps bytes
// that a content buffer still points into.
//
// Threads: any thread; the cache has its own lock, taken for no longer than
// a look-up and, on a miss, the mapping of one window.
#pragma once

#include <cstdint>

#include "keel/platform/mapped_file.h"

namespace keel {

enum : uint32_t {
    ARCHIVE_WINDOW_STEP = 4u << 20,
    ARCHIVE_WINDOW_LENGTH = 2 * ARCHIVE_WINDOW_STEP,
    ARCHIVE_WINDOW_COUNT = 8,  // 64 MiB of address space at most
    ARCHIVE_WINDOW_SLOTS_MAX = 64,
};

// Whether archives read through windows (else each maps its data region once).
bool ArchiveUsesWindows();

// A number that names one open archive's windows, never 0 and never reused.
uint64_t NewArchiveWindowOwner();

// A view (one reference for the caller) holding the size bytes at offset of
// the data region (dataOffset, dataSize in file) of owner, and the address
// of the first of them. False when the entry is longer than a step (the
// caller maps it alone) or the window cannot be mapped.
bool AcquireArchiveWindow(uint64_t owner, MappedFile* file, uint64_t dataOffset, uint64_t dataSize,
                          uint64_t offset, uint32_t size, MappedView** view, const uint8_t** data);

// Drops owner's windows from the cache (an archive closing).
void DropArchiveWindows(uint64_t owner);

// Tests: serve entries through windows of step bytes (length 2 * step), at
// most count of them (up to ARCHIVE_WINDOW_SLOTS_MAX), also on 64-bit
// builds; step 0 restores the build's own choice. Archives opened before
// the call keep the way they were opened with.
void SetArchiveWindowsForTest(uint32_t step, uint32_t count);
// Tests: the number of windows the cache holds.
uint32_t ArchiveWindowsHeld();

}  // namespace keel
