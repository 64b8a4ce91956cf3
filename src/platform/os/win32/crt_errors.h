// The Windows error for a C runtime failure, for backends that report
// through GetLastError (LastError) after a C runtime call failed.
#pragma once

#include <errno.h>

#include "platform/os/win32/windows_api.h"

namespace keel {
namespace os {

inline DWORD ErrnoAsSystemError(int e) {
    switch (e) {
        case ENOENT: return ERROR_PATH_NOT_FOUND;
        case EACCES: return ERROR_ACCESS_DENIED;
        case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOSPC: return ERROR_DISK_FULL;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EBADF: return ERROR_INVALID_HANDLE;
        default: return ERROR_GEN_FAILURE;
    }
}

// After a failed C runtime call: the system error it left, or one made from
// errno when it left none.
inline void KeepCrtError(DWORD before) {
    DWORD now = GetLastError();
    if (now == ERROR_SUCCESS || now == before) SetLastError(ErrnoAsSystemError(errno));
}

}  // namespace os
}  // namespace keel
