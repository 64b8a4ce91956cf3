// Test access to the open-file registry.
#pragma once

#include <cstdint>

#include "keel/filesystem/vfs.h"

namespace keel {

struct OpenFileRecord {
    char path[KEEL_MAX_PATH];
    uint32_t size;
    int32_t openTime;  // seconds since 1970
};

// True and the record of key when it is registered.
bool FindOpenFile(uintptr_t key, OpenFileRecord* out);
// The number of registered files.
uint32_t OpenFileCount();
// Forgets every record and sets the held bytes to 0.
void ResetOpenFilesForTest();

}  // namespace keel
