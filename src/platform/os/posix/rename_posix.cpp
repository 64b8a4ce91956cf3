// POSIX backend of the rename seam (see src/platform/os/os_rename.h).
#include "platform/os/os_rename.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/os/os.h"

namespace keel {
namespace os {

bool RenamePath(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return false;
    char source[4096];
    char target[4096];
    if (!ResolvePath(from, source, sizeof source, true)) return false;
    if (!ResolvePath(to, target, sizeof target, false)) return false;
    // rename() would replace an existing target; the contract keeps it.
    struct stat st;
    if (stat(target, &st) == 0) return false;
    return rename(source, target) == 0;
}

}  // namespace os
}  // namespace keel
