// Win32 backend of the rename seam (see src/platform/os/os_rename.h).
#include "platform/os/os_rename.h"

#include "platform/os/win32/windows_api.h"

namespace keel {
namespace os {

// MoveFileA refuses an existing target, as the contract asks.
bool RenamePath(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return false;
    return MoveFileA(from, to) != 0;
}

}  // namespace os
}  // namespace keel
