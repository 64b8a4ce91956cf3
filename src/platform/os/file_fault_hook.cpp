// The counted fault hook of the seam (os.h). It uses no operating-system
// header, so both backends share it.
#include <cstdlib>

#include "platform/os/os.h"

namespace keel {
namespace os {

namespace {
volatile int32_t g_operationCount = 0;
volatile int32_t g_failAt = 0;
volatile int32_t g_exitCode = 0;
}  // namespace

void FailNthFileOperation(int32_t nth, int exitCode) {
    AtomicExchange(&g_failAt, 0);
    AtomicExchange(&g_operationCount, 0);
    AtomicExchange(&g_exitCode, exitCode);
    AtomicExchange(&g_failAt, nth > 0 ? nth : 0);
}

int32_t FileOperationCount() { return AtomicAdd(&g_operationCount, 0); }

bool TakeFileOperationFault() {
    int32_t n = AtomicIncrement(&g_operationCount);
    int32_t at = AtomicAdd(&g_failAt, 0);
    if (at == 0 || n != at) return false;
    int32_t code = AtomicAdd(&g_exitCode, 0);
    if (code != 0) std::_Exit(code);
    return true;
}

}  // namespace os
}  // namespace keel
