// Win32 backend of the advisory file locks (see src/platform/os/os_file_lock.h).
#include "platform/os/os_file_lock.h"

#include "platform/os/win32/file_lock_range.h"
#include "platform/os/win32/windows_api.h"

#include <io.h>

namespace keel {
namespace os {

LockResult LockStreamExclusive(FILE* stream) {
    if (stream == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return LockResult::Failed;
    }
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (h == INVALID_HANDLE_VALUE) return LockResult::Failed;
    return LockWriterRange(h);
}

bool OpenFilesBlockReplacement() { return true; }

}  // namespace os
}  // namespace keel
