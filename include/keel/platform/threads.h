// keel threads, semaphores, stopwatch and simple random numbers.
//
// Thin value-like wrappers for a host's own worker threads and frame timing:
// a thread that runs one function with one argument, a counting semaphore, a
// stopwatch on the monotonic high-resolution counter with a frames-per-second
// counter, a sleep call, and a small process-wide generator for draws of a
// number below n. None of them logs or allocates beyond the platform objects
// they wrap.
//
// Threads: Start and Wait of one Thread belong to its owner; Post and Wait of
// a Semaphore may come from any thread. A Stopwatch belongs to one thread.
// The random generator takes no lock: concurrent callers may draw the same
// number.
// Ownership: each object owns its platform handle and closes it.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

class KEEL_API Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Stores function and argument, then starts a thread running
    // function(argument) unless one is running. False when one was already
    // running (function and argument are replaced all the same) or the
    // thread could not be created.
    bool Start(void (*function)(void*), void* argument);
    // Waits for the thread without a time limit and closes it; false when
    // there was none.
    bool Wait();

    uintptr_t handle = 0;  // 0 when no thread
    void (*function)(void*) = nullptr;
    void* argument = nullptr;
};

class KEEL_API Semaphore {
public:
    Semaphore() = default;
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // An unnamed semaphore with that count and a maximum of 0x7FFFFFFF;
    // false when it cannot be created (a previous one is closed first).
    bool Create(int initialCount);
    // Adds one unit.
    void Post();
    // Waits without a time limit for a unit; false when the wait failed.
    bool Wait();
    // Closes the semaphore, if any.
    void Close();

    uintptr_t handle = 0;  // 0 when none
};

class KEEL_API Stopwatch {
public:
    // Reads the counter's frequency; start and mark are 0 until Start/Mark.
    Stopwatch();

    void Start();  // start = now
    void Mark();   // mark = now
    uint32_t ElapsedMilliseconds();  // (now - start) in ms
    uint32_t ElapsedMicroseconds();  // (now - start) in us
    uint32_t ElapsedTicks();         // low 32 bits of now - start
    uint32_t MarkedMilliseconds();   // (mark - start) in ms
    // 1 and a restart when ms have elapsed; else 0.
    int HasElapsed(uint32_t ms);
    // Once more than 999 ms have elapsed: *out = the calls counted since the
    // last report, restart, 1. Otherwise counts this call and returns 0.
    int CountPerSecond(int* out);

    int64_t frequency;  // counter ticks per second
    int64_t start;
    int64_t mark;
    int32_t frameCount;
};

// Sleeps for ms milliseconds; returns 1.
KEEL_API int SleepMilliseconds(uint32_t ms);

// The process-wide generator: seed = seed * 3877 + 29573 (mod 2^32).
KEEL_API void SetRandomSeed(uint32_t seed);
KEEL_API uint32_t GetRandomSeed();
// 0 when n is 0 (the state stays); otherwise one step, then state % n.
KEEL_API uint32_t RandomBelow(uint32_t n);

}  // namespace keel
