// POSIX backend of the advisory file locks (see src/platform/os/os_file_lock.h).
#include "platform/os/os_file_lock.h"

#include <errno.h>
#include <sys/file.h>

namespace keel {
namespace os {

// flock belongs to the open file description, so a second opening in the
// same process conflicts too (fcntl locks would not, and would be dropped by
// closing any other descriptor of the file).
LockResult LockStreamExclusive(FILE* stream) {
    if (stream == nullptr) {
        errno = EINVAL;
        return LockResult::Failed;
    }
    int r;
    do {
        r = flock(fileno(stream), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return LockResult::Locked;
    return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
}

bool OpenFilesBlockReplacement() { return false; }

}  // namespace os
}  // namespace keel
