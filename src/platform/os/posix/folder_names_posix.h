// POSIX backend: finding a folder's entry by its name without regard to
// ASCII letter case, for the case-insensitive fallback of the path functions
// (os_posix.cpp).
//
// Listings of folders are kept in a process-wide cache, keyed by the folder's
// path and checked against the folder's device, inode and modification time
// at every look-up, so a file another process created or removed is seen at
// the next look-up. A listing is kept only when the folder's modification
// time was at least kTrustSeconds old when it was read: a change within the
// same tick of a coarse clock could otherwise leave the time unchanged.
//
// Threads: any thread; the cache has one lock, never held during a system
// call that reads a folder.
#pragma once

#include <cstddef>

namespace keel {
namespace os {

enum class NameLookup {
    Found,     // *found holds the entry's real name
    Missing,   // the folder exists and holds no such entry
    NoFolder,  // the folder does not exist (exactly as spelled) or cannot be read
};

// Looks in folder (native spelling, "" for the working folder) for the entry
// whose name equals the nameLength bytes at name without regard to ASCII
// case; of several such entries, the first the system lists. found
// (capacity bytes) receives its name; a name that does not fit counts as
// Missing.
NameLookup FindEntryNoCase(const char* folder, const char* name, size_t nameLength, char* found,
                           size_t capacity);

// Empties the cache (tests).
void ClearFolderNameCache();

}  // namespace os
}  // namespace keel
