// The console streams, through the C runtime on every platform.
#include <cstdio>

#include "platform/os/os.h"

namespace keel {
namespace os {

void WriteStdout(const char* text) {
    fputs(text, stdout);
    fflush(stdout);
}

void WriteStderr(const char* text) {
    fputs(text, stderr);
    fflush(stderr);
}

}  // namespace os
}  // namespace keel
