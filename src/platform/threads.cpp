// Thread and Semaphore over the platform seam, and the sleep call.
#include "keel/platform/threads.h"

#include "platform/os/os_threads.h"

namespace keel {

// Wraps the platform's thread and semaphore handles, where 0 means that none is held. A Thread can
// be started again once Wait has joined it, and its destructor joins as well, so destruction
// blocks until the function ends. Creating a Semaphore first closes the one held before.
Thread::~Thread() { Wait(); }

bool Thread::Start(void (*newFunction)(void*), void* newArgument) {
    function = newFunction;
    argument = newArgument;
    if (handle != 0 || function == nullptr) return false;
    handle = os::StartThread(function, argument);
    return handle != 0;
}

bool Thread::Wait() {
    if (handle == 0) return false;
    os::JoinThread(handle);
    // Keeps a later Wait or the destructor from joining the same thread twice.
    handle = 0;
    return true;
}

Semaphore::~Semaphore() { Close(); }

bool Semaphore::Create(int initialCount) {
    Close();
    handle = os::CreateCountingSemaphore(initialCount, 0x7FFFFFFF);
    return handle != 0;
}

void Semaphore::Post() { os::PostSemaphore(handle); }

bool Semaphore::Wait() { return os::WaitSemaphore(handle); }

void Semaphore::Close() {
    if (handle == 0) return;
    os::CloseSemaphore(handle);
    handle = 0;
}

int SleepMilliseconds(uint32_t ms) {
    os::SleepFor(ms);
    return 1;
}

}  // namespace keel
