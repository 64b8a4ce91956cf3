// Threads, semaphores, the stopwatch (on a counter the test drives) and the
// draw-a-number generator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "keel/platform/threads.h"
#include "platform/os/os.h"
#include "platform/os/os_threads.h"
#include "platform/threads_internal.h"

namespace {

// Checks the primitives through outcomes that do not hang on scheduling where possible. Gate uses
// two semaphores to hold a worker at a known point, and StopwatchTest installs FakeCounter so that
// time moves only when a test writes g_ticks. The thread-slot tests go through the globals g_slot
// and g_slotEnd, because the hook receives nothing but the slot's value. Results written by a
// worker are read after joining it or after taking a semaphore unit it posted.
TEST(RandomTest, DrawsFollowTheGenerator) {
    keel::SetRandomSeed(0);
    EXPECT_EQ(0u, keel::RandomBelow(0));
    EXPECT_EQ(0u, keel::GetRandomSeed());  // n = 0 leaves the state alone
    EXPECT_EQ(73u, keel::RandomBelow(100));  // 29573 % 100
    EXPECT_EQ(29573u, keel::GetRandomSeed());
    // One step is state * 3877 + 29573, and the draw is the new state modulo n. From 29573 the
    // next state is 114684094.
    uint32_t next = 29573u * 3877u + 29573u;
    EXPECT_EQ(next % 7u, keel::RandomBelow(7));
    EXPECT_EQ(next, keel::GetRandomSeed());
    keel::SetRandomSeed(0xFFFFFFFFu);  // the step wraps modulo 2^32
    // 0xFFFFFFFF acts as -1 here: -3877 + 29573 = 25696, so the draw is 696.
    EXPECT_EQ((0xFFFFFFFFu * 3877u + 29573u) % 1000u, keel::RandomBelow(1000));
    EXPECT_EQ(0u, keel::RandomBelow(1));
}

// Shared between a test and its worker: entered reports that the worker is running, release keeps
// it there. It must outlive the thread, which uses both semaphores.
struct Gate {
    keel::Semaphore entered;
    keel::Semaphore release;
    std::atomic<int> runs{0};
    static void Run(void* self) {
        auto* g = static_cast<Gate*>(self);
        // Counted before the post, so a test that has taken the entered unit also sees the new
        // count.
        g->runs.fetch_add(1);
        g->entered.Post();
        g->release.Wait();
    }
};

void Nothing(void*) {}

TEST(ThreadTest, StartRunsTheFunctionOnceUntilWaited) {
    Gate gate;
    ASSERT_TRUE(gate.entered.Create(0));
    ASSERT_TRUE(gate.release.Create(0));
    keel::Thread thread;
    EXPECT_FALSE(thread.Wait());  // no thread yet
    ASSERT_TRUE(thread.Start(Gate::Run, &gate));
    // Guarantees that the worker is inside Run and blocked, so the next Start really meets a
    // running thread.
    ASSERT_TRUE(gate.entered.Wait());
    // A second Start while running starts nothing but replaces the function.
    int marker = 0;
    EXPECT_FALSE(thread.Start(Nothing, &marker));
    EXPECT_EQ(reinterpret_cast<void*>(Nothing), reinterpret_cast<void*>(thread.function));
    EXPECT_EQ(&marker, thread.argument);
    // Must come before thread.Wait, which would otherwise block for ever on a worker still waiting
    // for release.
    gate.release.Post();
    EXPECT_TRUE(thread.Wait());
    // A zero handle means no thread, which is why the second Wait returns false.
    EXPECT_EQ(0u, thread.handle);
    EXPECT_FALSE(thread.Wait());
    EXPECT_EQ(1, gate.runs.load());
    // It can be started again after Wait.
    ASSERT_TRUE(thread.Start(Gate::Run, &gate));
    ASSERT_TRUE(gate.entered.Wait());
    gate.release.Post();
    EXPECT_TRUE(thread.Wait());
    EXPECT_EQ(2, gate.runs.load());
    EXPECT_FALSE(thread.Start(nullptr, nullptr));
}

TEST(ThreadTest, DestructorWaitsForTheThread) {
    // Declared outside the inner block so that it outlives the thread that writes to it.
    std::atomic<int> done{0};
    {
        keel::Thread thread;
        ASSERT_TRUE(thread.Start(
            [](void* flag) {
                // The delay lets the block normally end first; a destructor that did not wait
                // would then leave done at 0.
                keel::SleepMilliseconds(20);
                static_cast<std::atomic<int>*>(flag)->store(1);
            },
            &done));
    }
    EXPECT_EQ(1, done.load());
}

TEST(SemaphoreTest, CountsUnits) {
    keel::Semaphore s;
    EXPECT_FALSE(s.Wait());  // no semaphore
    s.Post();                // ignored
    EXPECT_FALSE(s.Create(-1));
    EXPECT_EQ(0u, s.handle);
    // Two initial units cover the next two waits. The third wait returns only because of the Post
    // before it.
    ASSERT_TRUE(s.Create(2));
    EXPECT_TRUE(s.Wait());
    EXPECT_TRUE(s.Wait());
    s.Post();
    EXPECT_TRUE(s.Wait());
    s.Close();
    EXPECT_EQ(0u, s.handle);
    s.Close();
}

TEST(SemaphoreTest, HandsUnitsAcrossThreads) {
    struct Shared {
        keel::Semaphore items;
        std::atomic<int> produced{0};
    } shared;
    ASSERT_TRUE(shared.items.Create(0));
    // Declared after shared and so destroyed first: if an assertion leaves the test early, the
    // thread is waited for while shared still exists.
    keel::Thread producer;
    ASSERT_TRUE(producer.Start(
        [](void* p) {
            auto* s = static_cast<Shared*>(p);
            for (int i = 0; i < 100; ++i) {
                // Incremented before the unit is posted, so holding 100 units implies that all 100
                // increments are visible, even before the producer is joined.
                s->produced.fetch_add(1);
                s->items.Post();
            }
        },
        &shared));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(shared.items.Wait());
    EXPECT_EQ(100, shared.produced.load());
    producer.Wait();
}

int64_t g_ticks = 0;
// The counter is installed as a plain function, so the time it returns has to live in a global.
int64_t FakeCounter() { return g_ticks; }

class StopwatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ticks = 0;
        // Runs before a test builds its Stopwatch, whose frequency field is expected to hold this
        // rate.
        keel::SetStopwatchCounterForTest(FakeCounter, 1000000);  // microsecond ticks
    }
    // Null and 0 bring the real counter back, which RealStopwatchTest needs.
    void TearDown() override { keel::SetStopwatchCounterForTest(nullptr, 0); }
};

TEST_F(StopwatchTest, ReadsElapsedTimeInEveryUnit) {
    keel::Stopwatch watch;
    EXPECT_EQ(1000000, watch.frequency);
    g_ticks = 5000;
    EXPECT_EQ(5u, watch.ElapsedMilliseconds());  // counted from the counter's origin before Start
    watch.Start();
    g_ticks = 5000 + 2500;
    // Marked 2500 ticks after Start, which reads as 2 ms; the 7999 ticks below give 7 ms, since
    // fractions are dropped.
    watch.Mark();
    g_ticks = 5000 + 7999;
    EXPECT_EQ(7u, watch.ElapsedMilliseconds());
    EXPECT_EQ(7999u, watch.ElapsedMicroseconds());
    EXPECT_EQ(7999u, watch.ElapsedTicks());
    EXPECT_EQ(2u, watch.MarkedMilliseconds());
}

TEST_F(StopwatchTest, LargeCounterValuesDoNotOverflow) {
    keel::SetStopwatchCounterForTest(FakeCounter, 1000000000);  // nanoseconds
    keel::Stopwatch watch;
    // About 116 days of nanoseconds: the plain product with 10^6 would overflow.
    g_ticks = int64_t(10000000) * 1000000000 + 123456789;
    // The tick count is about 10^16, and 10^6 times that is far above the 64-bit limit of about
    // 9.2 * 10^18.
    uint64_t seconds = 10000000;
    // The result itself wraps at 32 bits: 10000000123 ms reads as 1410065531.
    EXPECT_EQ(static_cast<uint32_t>(seconds * 1000 + 123), watch.ElapsedMilliseconds());
    EXPECT_EQ(static_cast<uint32_t>(seconds * 1000000 + 123456), watch.ElapsedMicroseconds());
}

TEST_F(StopwatchTest, CountPerSecondReportsOncePerSecond) {
    keel::Stopwatch watch;
    watch.Start();
    int fps = -1;
    for (int call = 1; call <= 9; ++call) {
        g_ticks = call * 100000;  // every 100 ms
        EXPECT_EQ(0, watch.CountPerSecond(&fps)) << call;
    }
    g_ticks = 999000;
    EXPECT_EQ(0, watch.CountPerSecond(&fps));  // 999 ms is not yet past a second
    g_ticks = 1000000;
    EXPECT_EQ(1, watch.CountPerSecond(&fps));
    // Nine calls in the loop plus the one at 999 ms; the call that reports is not counted itself.
    EXPECT_EQ(10, fps);
    EXPECT_EQ(0, watch.frameCount);
    // The next second is measured from the reporting call's tick, with the count back at 0.
    EXPECT_EQ(1000000, watch.start);
}

TEST_F(StopwatchTest, TenthCallAtOneSecondReportsNine) {
    keel::Stopwatch watch;
    watch.Start();
    int fps = -1;
    for (int call = 1; call <= 9; ++call) {
        g_ticks = call * 100000;
        watch.CountPerSecond(&fps);
    }
    // Without a call at 999 ms only the nine loop calls came before this one, so it reports 9.
    g_ticks = 1000001;
    EXPECT_EQ(1, watch.CountPerSecond(&fps));
    EXPECT_EQ(9, fps);
}

TEST_F(StopwatchTest, HasElapsedTriggersAndRestarts) {
    keel::Stopwatch watch;
    watch.Start();
    g_ticks = 49000;
    EXPECT_EQ(0, watch.HasElapsed(50));
    g_ticks = 50000;
    // The limit is inclusive: exactly 50 ms is enough, and the watch restarts at the current tick.
    EXPECT_EQ(1, watch.HasElapsed(50));
    EXPECT_EQ(50000, watch.start);
    // An interval of 0 has elapsed even when no tick has passed since the restart.
    EXPECT_EQ(1, watch.HasElapsed(0));
    g_ticks = 50001;
    EXPECT_EQ(1, watch.HasElapsed(0));
    EXPECT_EQ(50001, watch.start);
}

TEST(RealStopwatchTest, MeasuresASleep) {
    keel::Stopwatch watch;
    EXPECT_GT(watch.frequency, 0);
    watch.Start();
    EXPECT_EQ(1, keel::SleepMilliseconds(30));
    uint32_t ms = watch.ElapsedMilliseconds();
    // Looser than the 30 ms asked for, to allow for timer granularity; the upper bound leaves room
    // for a busy machine.
    EXPECT_GE(ms, 25u);
    EXPECT_LT(ms, 10000u);
    // Holds because the microseconds are read later and the milliseconds were rounded down.
    EXPECT_GE(watch.ElapsedMicroseconds(), ms * 1000u);
}

// What the end-of-thread hook saw: the value it was given, the thread it ran
// on and what the slot held for that thread meanwhile.
struct SlotEnd {
    std::atomic<int> calls{0};
    std::atomic<void*> value{nullptr};
    std::atomic<uint32_t> thread{0};
    // Starts non-null, so a null found later proves that the hook ran and read an empty slot.
    std::atomic<void*> slotDuringHook{reinterpret_cast<void*>(1)};
};
SlotEnd g_slotEnd;
uintptr_t g_slot = 0;

void RecordSlotEnd(void* value) {
    g_slotEnd.value.store(value);
    g_slotEnd.thread.store(keel::os::CurrentThreadId());
    g_slotEnd.slotDuringHook.store(keel::os::GetThreadSlot(g_slot));
    g_slotEnd.calls.fetch_add(1);
}

// Input and observations of one worker. The fields are plain, not atomic, so the test reads them
// only after JoinThread.
struct SlotWorker {
    void* value;  // stored in the slot unless null
    void* seenBefore = reinterpret_cast<void*>(1);
    void* seenAfter = nullptr;
    uint32_t thread = 0;
    static void Run(void* self) {
        auto* w = static_cast<SlotWorker*>(self);
        w->thread = keel::os::CurrentThreadId();
        w->seenBefore = keel::os::GetThreadSlot(g_slot);
        if (w->value != nullptr) keel::os::SetThreadSlot(g_slot, w->value);
        w->seenAfter = keel::os::GetThreadSlot(g_slot);
    }
};

TEST(ThreadSlotTest, ValuesArePerThreadAndTheHookRunsAtTheThreadsEnd) {
    // A slot needs a hook: null yields 0, the number of no slot, which reads as null and refuses
    // values.
    EXPECT_EQ(0u, keel::os::CreateThreadSlot(nullptr));
    EXPECT_EQ(nullptr, keel::os::GetThreadSlot(0));
    EXPECT_FALSE(keel::os::SetThreadSlot(0, &g_slotEnd));
    g_slot = keel::os::CreateThreadSlot(RecordSlotEnd);
    ASSERT_NE(0u, g_slot);
    int mine = 0;
    // Set before the worker starts, so its null seenBefore shows that values do not cross threads.
    ASSERT_TRUE(keel::os::SetThreadSlot(g_slot, &mine));

    int theirs = 0;
    SlotWorker setter{&theirs};
    uintptr_t thread = keel::os::StartThread(SlotWorker::Run, &setter);
    ASSERT_NE(0u, thread);
    // The hook's work is finished once the join returns, so g_slotEnd can be checked straight
    // away.
    ASSERT_TRUE(keel::os::JoinThread(thread));
    EXPECT_EQ(nullptr, setter.seenBefore);  // another thread's value is not seen
    EXPECT_EQ(&theirs, setter.seenAfter);
    EXPECT_EQ(1, g_slotEnd.calls.load());
    EXPECT_EQ(&theirs, g_slotEnd.value.load());
    EXPECT_EQ(setter.thread, g_slotEnd.thread.load());  // on the ending thread
    EXPECT_EQ(nullptr, g_slotEnd.slotDuringHook.load());  // cleared before the hook
    EXPECT_EQ(&mine, keel::os::GetThreadSlot(g_slot));

    // A thread that never set a value ends without a call.
    SlotWorker idle{nullptr};
    thread = keel::os::StartThread(SlotWorker::Run, &idle);
    ASSERT_TRUE(keel::os::JoinThread(thread));
    EXPECT_EQ(nullptr, idle.seenAfter);
    EXPECT_EQ(1, g_slotEnd.calls.load());
    // The value points at the local mine, so it is taken out before mine goes away.
    keel::os::SetThreadSlot(g_slot, nullptr);
}

#if !defined(_WIN32)
// The thread id is kept per thread after the first question; a forked child
// must not report the id of the thread that forked it.
TEST(ThreadIdTest, AForkedChildReportsItsOwnId) {
    // Asked before the fork so that the parent's id is already kept when the child inherits its
    // memory.
    const uint32_t parent = keel::os::CurrentThreadId();
    ASSERT_EQ(parent, keel::os::CurrentThreadId());
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        const uint32_t id = keel::os::CurrentThreadId();
        // The child reports through its exit code, since a failed expectation there would not
        // reach the parent. _exit skips the exit handlers and stdio buffers copied from the
        // parent.
        _exit(id != parent && id == static_cast<uint32_t>(getpid()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}
#endif

}  // namespace
