// POSIX backend of the thread seam (see src/platform/os/os_threads.h): pthreads,
// unnamed POSIX semaphores, thread-specific keys, nanosleep and
// CLOCK_MONOTONIC.
#include "platform/os/os_threads.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace keel {
namespace os {

namespace {

// A thread handle points at one of these; the entry and its argument are
// written before the thread starts and only read by it.
struct ThreadRecord {
    pthread_t thread;
    void (*entry)(void*);
    void* argument;
};

struct SemaphoreRecord {
    sem_t semaphore;
    int32_t maximum;
};

void* RunThread(void* record) {
    auto* r = static_cast<ThreadRecord*>(record);
    r->entry(r->argument);
    return nullptr;
}

SemaphoreRecord* AsSemaphore(uintptr_t handle) { return reinterpret_cast<SemaphoreRecord*>(handle); }

}  // namespace

uintptr_t StartThread(void (*entry)(void*), void* argument) {
    if (entry == nullptr) return 0;
    auto* record = static_cast<ThreadRecord*>(malloc(sizeof(ThreadRecord)));
    if (record == nullptr) return 0;
    record->entry = entry;
    record->argument = argument;
    if (pthread_create(&record->thread, nullptr, RunThread, record) != 0) {
        free(record);
        return 0;
    }
    return reinterpret_cast<uintptr_t>(record);
}

bool JoinThread(uintptr_t thread) {
    if (thread == 0) return false;
    auto* record = reinterpret_cast<ThreadRecord*>(thread);
    pthread_join(record->thread, nullptr);
    free(record);
    return true;
}

uintptr_t CreateCountingSemaphore(int32_t initialCount, int32_t maximum) {
    if (initialCount < 0 || maximum <= 0 || initialCount > maximum) return 0;
    auto* record = static_cast<SemaphoreRecord*>(malloc(sizeof(SemaphoreRecord)));
    if (record == nullptr) return 0;
    if (sem_init(&record->semaphore, 0, static_cast<unsigned>(initialCount)) != 0) {
        free(record);
        return 0;
    }
    record->maximum = maximum;
    return reinterpret_cast<uintptr_t>(record);
}

bool PostSemaphore(uintptr_t semaphore) {
    if (semaphore == 0) return false;
    SemaphoreRecord* record = AsSemaphore(semaphore);
    int value = 0;
    if (sem_getvalue(&record->semaphore, &value) == 0 && value >= record->maximum) return false;
    return sem_post(&record->semaphore) == 0;
}

bool WaitSemaphore(uintptr_t semaphore) {
    if (semaphore == 0) return false;
    int result;
    do {
        result = sem_wait(&AsSemaphore(semaphore)->semaphore);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void CloseSemaphore(uintptr_t semaphore) {
    if (semaphore == 0) return;
    sem_destroy(&AsSemaphore(semaphore)->semaphore);
    free(AsSemaphore(semaphore));
}

// A slot is its key plus one, so that 0 stays "no slot". pthreads clears the
// value before it calls the key's destructor and repeats the round while
// destructors set values again (PTHREAD_DESTRUCTOR_ITERATIONS rounds).
//
// The keys are deleted when the library is unloaded: a thread that ends
// later must not call a destructor whose code is gone (its values are then
// simply dropped).
namespace {

struct ThreadSlotKeys {
    static constexpr int kMax = 8;
    pthread_key_t keys[kMax];
    int ready[kMax];
    int claimed;
    ~ThreadSlotKeys() {
        for (int i = 0; i < kMax; ++i) {
            if (__atomic_load_n(&ready[i], __ATOMIC_ACQUIRE) != 0) pthread_key_delete(keys[i]);
        }
    }
};

ThreadSlotKeys g_threadSlotKeys;

}  // namespace

uintptr_t CreateThreadSlot(void (*onThreadEnd)(void*)) {
    if (onThreadEnd == nullptr) return 0;
    const int n = __atomic_fetch_add(&g_threadSlotKeys.claimed, 1, __ATOMIC_ACQ_REL);
    if (n >= ThreadSlotKeys::kMax) return 0;
    pthread_key_t key;
    if (pthread_key_create(&key, onThreadEnd) != 0) return 0;
    g_threadSlotKeys.keys[n] = key;
    __atomic_store_n(&g_threadSlotKeys.ready[n], 1, __ATOMIC_RELEASE);
    return static_cast<uintptr_t>(key) + 1;
}

void* GetThreadSlot(uintptr_t slot) {
    if (slot == 0) return nullptr;
    return pthread_getspecific(static_cast<pthread_key_t>(slot - 1));
}

bool SetThreadSlot(uintptr_t slot, void* value) {
    if (slot == 0) return false;
    return pthread_setspecific(static_cast<pthread_key_t>(slot - 1), value) == 0;
}

int32_t ProcessorCount() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int n = CPU_COUNT(&allowed);
        if (n > 0) return n;
    }
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(n > 0x7FFF ? 0x7FFF : n) : 1;
}

void SleepFor(uint32_t ms) {
    timespec rest;
    rest.tv_sec = static_cast<time_t>(ms / 1000u);
    rest.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

int64_t HighResolutionCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t HighResolutionFrequency() { return 1000000000; }

}  // namespace os
}  // namespace keel
