/*
 * Formats one message into a fixed buffer and sends it as a single line to the chosen output.
 */
#include "package/pack_messages.h"

#include <cstdarg>
#include <cstdio>

#include "platform/os/os.h"

namespace keel {

void PackMessage(int32_t output, const char* format, ...) {
    if (output == PACK_MESSAGES_OFF || format == nullptr) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length it wanted, so a 2000-character message is clamped to the 1022
    // kept, leaving two bytes for the line feed and terminator.
    size_t length = static_cast<size_t>(n) < sizeof line - 2 ? static_cast<size_t>(n) : sizeof line - 2;
    line[length] = '\n';
    line[length + 1] = '\0';
    if (output == PACK_MESSAGES_TO_STDERR) {
        os::WriteStderr(line);
    } else {
        os::WriteStdout(line);
    }
}

}  // namespace keel
