// The byte range the Win32 backend locks to keep a second writer out.
// Windows locks are mandatory for the bytes they cover, so the range lies
// far past any content: reads and writes of the file itself go on.
#pragma once

#include "platform/os/os_file_lock.h"
#include "platform/os/win32/windows_api.h"

namespace keel {
namespace os {

inline LockResult LockWriterRange(HANDLE h) {
    OVERLAPPED where = {};
    where.Offset = 0;
    where.OffsetHigh = 0x7FFFFFF0u;
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
        return LockResult::Locked;
    DWORD e = GetLastError();
    return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? LockResult::Busy : LockResult::Failed;
}

}  // namespace os
}  // namespace keel
