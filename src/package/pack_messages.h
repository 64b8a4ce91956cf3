// Where the package builder's messages go: standard output unless the host
// chose standard error or silence (PackageSet::SetOption).
#pragma once

#include <cstdint>

namespace keel {

enum PackMessageOutput : int32_t {
    PACK_MESSAGES_TO_STDOUT = 0,
    PACK_MESSAGES_TO_STDERR = 1,
    PACK_MESSAGES_OFF = 2,
};

// Prints one message line (a line feed is added).
void PackMessage(int32_t output, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace keel
