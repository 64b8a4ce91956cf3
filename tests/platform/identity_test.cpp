// Host identity: adapters (the machine's own and fixed lists), the machine
// fingerprint, unique identifiers, the millisecond clock, setting the clock
// and the message box.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "keel/platform/identity.h"
#include "keel/platform/log.h"
#include "keel/platform/threads.h"
#include "platform/identity_internal.h"
#include "platform/log_internal.h"
#include "platform/os/os.h"
#include "temp_folder.h"

namespace {

using keel::os::Adapter;
using keel::os::AdapterQuery;

// An adapter with a six-byte hardware address ending in last and the given
// dotted IPv4 addresses.
Adapter MakeAdapter(uint8_t last, std::initializer_list<const char*> ips, uint32_t addressLength = 6) {
    Adapter a;
    // Zeroing everything first makes the unused address bytes and IP entries read as zero.
    memset(&a, 0, sizeof a);
    const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, last};
    memcpy(a.address, mac, 6);
    // The length is stored apart from the six copied bytes. A length of 0 therefore describes an
    // adapter without a hardware address, whatever the bytes hold.
    a.addressLength = addressLength;
    for (const char* ip : ips) {
        unsigned b0, b1, b2, b3;
        sscanf(ip, "%u.%u.%u.%u", &b0, &b1, &b2, &b3);
        a.ip[a.ipCount++] = b0 | b1 << 8 | b2 << 16 | b3 << 24;
    }
    if (a.ipCount == 0) a.ipCount = 1;
    return a;
}

// A calendar time the platform cannot turn into a local date: beyond its
// range on POSIX, before 1970 for the Windows runtime. False when none is.
bool FindUnconvertibleTime(time_t* out) {
    // The candidates are tried in order and the first one LocalTime refuses is used, so the result
    // can differ between platforms.
    const time_t candidates[] = {std::numeric_limits<time_t>::max(), static_cast<time_t>(-1),
                                 std::numeric_limits<time_t>::min()};
    struct tm local;
    for (time_t t : candidates) {
        if (!keel::os::LocalTime(t, &local)) {
            *out = t;
            return true;
        }
    }
    return false;
}

// Packs the bytes in the same order as MakeAdapter, so expected and reported addresses can be
// compared as plain numbers.
uint32_t Ip(unsigned b0, unsigned b1, unsigned b2, unsigned b3) { return b0 | b1 << 8 | b2 << 16 | b3 << 24; }

// The identity functions keep state between calls, such as the id sequence and the hardware
// address once it is read. Resetting before and after each test lets the tests run in any order,
// for example with the first sequence number always 1.
class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override { keel::ResetIdentityForTest(); }
    void TearDown() override { keel::ResetIdentityForTest(); }

    // Several tests pass a temporary vector that is gone before the identity call that follows, so
    // data() is valid only during this call.
    void Install(const std::vector<Adapter>& adapters, AdapterQuery result = AdapterQuery::Listed) {
        keel::SetAdaptersForTest(adapters.data(), static_cast<int32_t>(adapters.size()), result);
    }
};

// One table row: the installed adapters and what QueryAdapters must report for them. "Inside"
// means an address that starts with 192.168, "outside" any other.
struct QueryCase {
    const char* what;
    std::vector<Adapter> adapters;
    // How many adapters were looked at before the search stopped, which can be fewer than were
    // installed.
    int examined;
    int insideLast, outsideLast;  // last byte of the chosen hardware address, -1: nothing written
    // Ignored when the matching last byte is -1, because the test then expects its fill pattern.
    uint32_t insideIp, outsideIp;
};

TEST_F(IdentityTest, QueryAdaptersPicksInsideAndOutsideCandidates) {
    const std::vector<QueryCase> cases = {
        {"one 192.168.1.5 adapter fills both pairs", {MakeAdapter(1, {"192.168.1.5"})}, 1, 1, 1,
         Ip(192, 168, 1, 5), Ip(192, 168, 1, 5)},
        {"outside first, inside second", {MakeAdapter(1, {"10.0.0.2"}), MakeAdapter(2, {"192.168.0.7"})}, 2, 2, 1,
         Ip(192, 168, 0, 7), Ip(10, 0, 0, 2)},
        {"two outside: the first fills both", {MakeAdapter(1, {"10.0.0.2"}), MakeAdapter(2, {"172.16.0.1"})}, 2, 1,
         1, Ip(10, 0, 0, 2), Ip(10, 0, 0, 2)},
        {"one adapter with both kinds stops the search",
         {MakeAdapter(1, {"192.168.3.3", "10.9.9.9"}), MakeAdapter(2, {"10.0.0.1"})}, 1, 1, 1, Ip(192, 168, 3, 3),
         Ip(10, 9, 9, 9)},
        {"the empty address counts as outside", {MakeAdapter(1, {}), MakeAdapter(2, {"192.168.5.5"})}, 2, 2, 1,
         Ip(192, 168, 5, 5), 0},
        {"no adapter writes nothing", {}, 0, -1, -1, 0, 0},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.what);
        Install(c.adapters);
        uint8_t inside[6], outside[6];
        // The pattern 0xEE occurs in no expected result, so an output that was never written can
        // be told from one set to zero.
        memset(inside, 0xEE, 6);
        memset(outside, 0xEE, 6);
        uint32_t insideIp = 0xEEEEEEEE, outsideIp = 0xEEEEEEEE;
        // 0xA8C0 is compared with the low half of each address, and 6 is the hardware address
        // length asked for.
        EXPECT_EQ(c.examined, keel::QueryAdapters(inside, &insideIp, outside, &outsideIp, 0xA8C0, 6));
        EXPECT_EQ(c.insideLast < 0 ? 0xEE : c.insideLast, inside[5]);
        EXPECT_EQ(c.outsideLast < 0 ? 0xEE : c.outsideLast, outside[5]);
        EXPECT_EQ(c.insideLast < 0 ? 0xEEEEEEEEu : c.insideIp, insideIp);
        EXPECT_EQ(c.outsideLast < 0 ? 0xEEEEEEEEu : c.outsideIp, outsideIp);
    }
}

TEST_F(IdentityTest, QueryAdaptersReportsServiceFailuresAndAddressLengths) {
    Install({}, AdapterQuery::NoService);
    // A missing service gives -1, distinct from the 0 of a failed query below. All four outputs
    // may be null.
    EXPECT_EQ(-1, keel::QueryAdapters(nullptr, nullptr, nullptr, nullptr, 0xA8C0, 6));
    Install({MakeAdapter(1, {"10.0.0.1"})}, AdapterQuery::Failed);
    // The installed adapter must not be counted when the query itself failed.
    EXPECT_EQ(0, keel::QueryAdapters(nullptr, nullptr, nullptr, nullptr, 0xA8C0, 6));

    // A hardware address of another length than asked for comes out as zeros.
    Install({MakeAdapter(7, {"10.0.0.1"})});
    // The buffer has the eight bytes asked for, while the adapter's address has six. The six must
    // not be copied in part: all eight bytes have to be zero.
    uint8_t address[8];
    memset(address, 0xEE, sizeof address);
    EXPECT_EQ(1, keel::QueryAdapters(nullptr, nullptr, address, nullptr, 0xA8C0, 8));
    for (uint8_t b : address) EXPECT_EQ(0, b);
    EXPECT_EQ(1, keel::QueryAdapters(nullptr, nullptr, nullptr, nullptr, 0xA8C0, 6));
}

// The adapters depend on the machine, so this test checks limits and relations between results
// instead of fixed values.
TEST_F(IdentityTest, RealAdaptersAreListedConsistently) {
    keel::os::AdapterList list;
    AdapterQuery result = keel::os::ListAdapters(true, &list);
    // Failed is accepted here; only a missing service counts as an error.
    ASSERT_NE(AdapterQuery::NoService, result);
    // Copied out because the list is freed before the comparison with examined.
    int32_t count = list.count;
    bool anyAddress = false;
    for (int32_t i = 0; i < list.count; ++i) {
        EXPECT_LE(list.items[i].addressLength, static_cast<uint32_t>(keel::os::ADAPTER_ADDRESS_MAX));
        EXPECT_GE(list.items[i].ipCount, 1);
        anyAddress = anyAddress || list.items[i].addressLength > 0;
    }
    keel::os::FreeAdapterList(&list);
    int examined = keel::QueryAdapters(nullptr, nullptr, nullptr, nullptr, 0xA8C0, 6);
    EXPECT_GE(examined, 0);
    // The search may stop early once it has both kinds of address, so the count is only an upper
    // limit.
    EXPECT_LE(examined, count);
    uint8_t id[16] = {0};
    // Without any hardware address ComputeMachineId has nothing to hash and returns 0, so the rest
    // could not pass.
    if (!anyAddress) GTEST_SKIP() << "this machine has no adapter with a hardware address";
    ASSERT_EQ(1, keel::ComputeMachineId(id));
    // The top four bits of the first byte are cleared, which leaves at most 0x0F.
    EXPECT_LT(id[0], 0x10);
    // Computing the id twice shows that it depends only on the adapters and not on time or call
    // count.
    uint8_t again[16] = {0};
    ASSERT_EQ(1, keel::ComputeMachineId(again));
    EXPECT_EQ(0, memcmp(id, again, 16));
}

TEST_F(IdentityTest, MachineIdHashesEveryHardwareAddress) {
    Adapter a = MakeAdapter(0, {"10.0.0.1"});
    const uint8_t macA[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    memcpy(a.address, macA, 6);
    Adapter b = MakeAdapter(0, {"192.168.0.1"});
    const uint8_t macB[6] = {0x0A, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    memcpy(b.address, macB, 6);
    Adapter none = MakeAdapter(9, {}, 0);  // adds nothing
    // The addresses are hashed one after the other in list order, so swapping a and b would give
    // another id. The adapter between them has length 0 and leaves 6 + 0 + 6 = 12 bytes.
    Install({a, none, b});
    uint8_t id[16];
    ASSERT_EQ(1, keel::ComputeMachineId(id));
    // MD5 of the 12 bytes 02 11 22 33 44 55 0A BB CC DD EE FF is
    // daa78cdd07c21ba7a5dfc43d6cc46df8; the top four bits of byte 0 are cleared.
    const uint8_t expected[16] = {0x0A, 0xA7, 0x8C, 0xDD, 0x07, 0xC2, 0x1B, 0xA7,
                                  0xA5, 0xDF, 0xC4, 0x3D, 0x6C, 0xC4, 0x6D, 0xF8};
    // The first byte of the digest is 0xDA, and with its top four bits cleared it becomes 0x0A.
    // The other fifteen bytes are unchanged.
    EXPECT_EQ(0, memcmp(expected, id, 16));
}

// No adapters, an adapter with a zero-length address and a failed query all end in 0, so a caller
// sees one failure value for each cause.
TEST_F(IdentityTest, MachineIdFailsWithoutHardwareAddresses) {
    uint8_t id[16];
    Install({});
    EXPECT_EQ(0, keel::ComputeMachineId(id));
    Install({MakeAdapter(1, {"10.0.0.1"}, 0)});
    EXPECT_EQ(0, keel::ComputeMachineId(id));
    Install({MakeAdapter(1, {"10.0.0.1"})}, AdapterQuery::Failed);
    EXPECT_EQ(0, keel::ComputeMachineId(id));
    EXPECT_EQ(0, keel::ComputeMachineId(nullptr));
}

TEST_F(IdentityTest, UniqueIdsCountUpAndStepTheGenerator) {
    Install({MakeAdapter(0x55, {"192.168.1.5"})});
    // The refused call must not use up a sequence number: the first successful id below still gets
    // 1.
    EXPECT_EQ(0, keel::CreateUniqueId(nullptr));
    keel::UniqueId first, second;
    ASSERT_EQ(1, keel::CreateUniqueId(&first));
    ASSERT_EQ(1, keel::CreateUniqueId(&second));
    EXPECT_EQ(1u, first.sequence);
    EXPECT_EQ(2u, second.sequence);
    // The generator starts from the clock's first reading, 1 or 2.
    EXPECT_TRUE(first.random == keel::IdRandomStep(1) || first.random == keel::IdRandomStep(2));
    // Each id moves the generator on by one step from the value in the id before it.
    EXPECT_EQ(keel::IdRandomStep(first.random), second.random);
    const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x55};
    EXPECT_EQ(0, memcmp(mac, second.hardwareAddress, 6));
    // The OR is zero only if both reserved bytes are zero.
    EXPECT_EQ(0, second.reserved[0] | second.reserved[1]);
    // Bytes 0-3 and 4-7 are little-endian.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&second);
    EXPECT_EQ(2, bytes[0]);
    EXPECT_EQ(second.random & 0xFF, bytes[4]);
    EXPECT_EQ(second.random >> 24, bytes[7]);

    // The hardware address stays when the adapters change; AdvanceIdRandom
    // moves the generator by one step.
    Install({MakeAdapter(0x99, {"10.0.0.1"})});
    keel::AdvanceIdRandom();
    keel::UniqueId third;
    keel::CreateUniqueId(&third);
    // Two steps lie between the second and third ids: one from AdvanceIdRandom and one from
    // creating the third.
    EXPECT_EQ(keel::IdRandomStep(keel::IdRandomStep(second.random)), third.random);
    // The adapter installed last ends in 0x99, yet 0x55 is still reported, so the address was read
    // once and kept.
    EXPECT_EQ(0x55, third.hardwareAddress[5]);
}

TEST_F(IdentityTest, UniqueIdPrefersAnAdapterOutside192168) {
    Install({MakeAdapter(1, {"192.168.1.5"}), MakeAdapter(2, {"10.1.2.3"})});
    keel::UniqueId id;
    keel::CreateUniqueId(&id);
    EXPECT_EQ(2, id.hardwareAddress[5]);
    // The address is kept after the first id, so without this reset the empty adapter list would
    // have no effect.
    keel::ResetIdentityForTest();
    Install({});
    keel::CreateUniqueId(&id);
    for (uint8_t b : id.hardwareAddress) EXPECT_EQ(0, b);
}

// Work for one thread. Each worker fills its own vector, so the only state the threads share is
// inside CreateUniqueId.
struct IdWorker {
    std::vector<uint32_t> sequences;
    static void Run(void* self) {
        auto* w = static_cast<IdWorker*>(self);
        for (int i = 0; i < 2000; ++i) {
            keel::UniqueId id;
            keel::CreateUniqueId(&id);
            w->sequences.push_back(id.sequence);
        }
    }
};

TEST_F(IdentityTest, UniqueIdsFromEightThreadsHaveDistinctSequencesWithoutGaps) {
    Install({MakeAdapter(1, {"10.0.0.1"})});
    IdWorker workers[8];
    keel::Thread threads[8];
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(threads[i].Start(IdWorker::Run, &workers[i]));
    // All threads must have ended before their vectors are read below.
    for (keel::Thread& t : threads) EXPECT_TRUE(t.Wait());
    std::vector<uint32_t> all;
    for (const IdWorker& w : workers) all.insert(all.end(), w.sequences.begin(), w.sequences.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(16000u, all.size());
    // After sorting, the entry at index i must be i + 1. A duplicate or a gap among the 16000
    // numbers would shift the rest and fail at that point.
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(i + 1, all[i]);
}

TEST_F(IdentityTest, ElapsedMillisecondsStartsNearOneAndAdvances) {
    // The first reading after a reset starts the clock close to 1 and not at 0.
    uint32_t first = keel::GetElapsedMilliseconds();
    EXPECT_TRUE(first == 1 || first == 2) << first;
    keel::SleepMilliseconds(30);
    uint32_t later = keel::GetElapsedMilliseconds();
    // A sleep of 30 ms must show as at least 20, which leaves room for a coarse timer. The upper
    // limit is wide because a busy machine may wake the thread late.
    EXPECT_GE(later - first, 20u);
    EXPECT_LT(later - first, 10000u);
}

// The setter is a plain function pointer and cannot carry state, so what it receives and what it
// answers live in globals. Each test sets them before use.
keel::os::LocalDateTime g_captured;
int g_setterCalls = 0;
bool g_setterAnswer = true;

bool CaptureSetter(const keel::os::LocalDateTime* t) {
    g_captured = *t;
    ++g_setterCalls;
    return g_setterAnswer;
}

TEST_F(IdentityTest, SetLocalClockHandsTheLocalDateToThePlatform) {
    keel::SetClockSetterForTest(CaptureSetter);
    struct tm wanted;
    memset(&wanted, 0, sizeof wanted);
    // struct tm counts years from 1900 and months from 0, while the captured date holds the full
    // year and months from 1.
    wanted.tm_year = 2024 - 1900;
    wanted.tm_mon = 1;  // February
    wanted.tm_mday = 29;
    wanted.tm_hour = 13;
    wanted.tm_min = 45;
    wanted.tm_sec = 30;
    // A negative value lets mktime work out whether daylight saving time applies.
    wanted.tm_isdst = -1;
    // mktime reads the fields as local time and SetLocalClock turns the result back into local
    // time, so the same fields come out in whatever zone the test runs.
    time_t t = mktime(&wanted);
    g_setterAnswer = true;
    g_setterCalls = 0;
    EXPECT_EQ(1, keel::SetLocalClock(t));
    ASSERT_EQ(1, g_setterCalls);
    EXPECT_EQ(2024, g_captured.year);
    EXPECT_EQ(2, g_captured.month);
    // Weekdays count from Sunday as 0.
    EXPECT_EQ(4, g_captured.dayOfWeek);  // a Thursday
    EXPECT_EQ(29, g_captured.day);
    EXPECT_EQ(13, g_captured.hour);
    EXPECT_EQ(45, g_captured.minute);
    EXPECT_EQ(30, g_captured.second);
    EXPECT_EQ(0, g_captured.milliseconds);

    // A refusal by the platform must reach the caller as 0.
    g_setterAnswer = false;
    EXPECT_EQ(0, keel::SetLocalClock(t));
    // A time that has no local date never reaches the platform.
    time_t bad = 0;
    ASSERT_TRUE(FindUnconvertibleTime(&bad));
    // Set back to zero so that the check below proves the setter was not called for the bad time.
    g_setterCalls = 0;
    EXPECT_EQ(0, keel::SetLocalClock(bad));
    EXPECT_EQ(0, g_setterCalls);
}

TEST_F(IdentityTest, SetLocalClockIsRefusedWithoutTheRight) {
    if (keel::os::MayChangeClock())
        GTEST_SKIP() << "this process may change the clock; the real call is not made";
    // The current time, so that even a wrong answer above moves nothing far.
    EXPECT_EQ(0, keel::SetLocalClock(time(nullptr)));
}

std::vector<std::string> g_messages;
// Copies the text, so the messages can be compared after ShowMessage has returned.
void CaptureMessage(const char* text) { g_messages.push_back(text); }

TEST_F(IdentityTest, ShowMessageFormatsAndCutsItsText) {
    keel::SetMessageSinkForTest(CaptureMessage);
    g_messages.clear();
    keel::ShowMessage("%d files, %s", 3, "done");
    keel::ShowMessageFixed("Title", "body");
    // Null title and null text count as empty, and the separator between them stays.
    keel::ShowMessageFixed(nullptr, nullptr);
    std::string huge(5000, 'x');
    // The text passes through %s, so the formatted result is what exceeds the limit, not the
    // format string.
    keel::ShowMessage("%s", huge.c_str());
    ASSERT_EQ(4u, g_messages.size());
    EXPECT_EQ("3 files, done", g_messages[0]);
    EXPECT_EQ("Title: body", g_messages[1]);
    EXPECT_EQ(": ", g_messages[2]);
    // The text is cut to 1023 characters.
    EXPECT_EQ(std::string(1023, 'x'), g_messages[3]);
}

#ifndef _WIN32
// Sets the display variables for one scope and puts the old values back.
class DisplayEnvironment {
public:
    // A null argument removes the variable for the scope instead of setting it to an empty value.
    DisplayEnvironment(const char* x11, const char* wayland) {
        Save("DISPLAY", x11, &x11_);
        Save("WAYLAND_DISPLAY", wayland, &wayland_);
    }
    ~DisplayEnvironment() {
        Restore("DISPLAY", x11_);
        Restore("WAYLAND_DISPLAY", wayland_);
    }

private:
    // Keeps "not set" apart from "set to an empty string", so that each can be restored as it was.
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void Save(const char* name, const char* value, Saved* saved) {
        const char* old = std::getenv(name);
        saved->set = old != nullptr;
        // The value is copied because the pointer from getenv may no longer be valid once the
        // variable is changed below.
        if (old != nullptr) saved->value = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static void Restore(const char* name, const Saved& saved) {
        if (saved.set)
            setenv(name, saved.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Saved x11_, wayland_;
};
#endif

// Where no box can be shown, the log says why before the text goes to
// standard error. The display variables force the window system to fail.
TEST_F(IdentityTest, ShowMessageLogsWhyNoBoxWasShownThenWritesToStandardError) {
#ifdef _WIN32
    GTEST_SKIP() << "a real message box would wait for a click";
#else
    struct Case {
        const char* what;
        const char* x11;
        const char* wayland;
        const char* reason;  // what the SDL backend's reason says
    };
    const Case cases[] = {
        {"no display at all", nullptr, nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"a display nothing serves", ":2147483", nullptr, "DISPLAY=:2147483, WAYLAND_DISPLAY=(unset)"},
    };
    keel_test::TempFolder folder;
    keel::LogParams log = {};
    std::snprintf(log.directory, sizeof log.directory, "%s", folder.str().c_str());
    std::snprintf(log.name, sizeof log.name, "box");
    // The log goes to standard error as well, so one capture holds both the log line and the
    // message and can show their order.
    log.outputs = keel::LOG_TO_STDERR;
    ASSERT_EQ(1, keel::LogInit(&log));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so each case starts from the original variables.
        DisplayEnvironment display(c.x11, c.wayland);
        char reason[256] = "";
        // A direct call fetches the reason first. ShowMessage fails in the same way below, so its
        // log line can be compared word for word.
        ASSERT_FALSE(keel::os::ShowMessageText("probe", reason, sizeof reason));
        std::string why = reason;
        // A build without SDL2 has no window system to ask.
        if (why.find("without SDL2") == std::string::npos) {
            EXPECT_NE(std::string::npos, why.find(c.reason)) << why;
        }

        // Capturing starts after the probe, so only output of ShowMessage is collected.
        testing::internal::CaptureStderr();
        keel::ShowMessage("disk %s is full", "C:");
        std::string err = testing::internal::GetCapturedStderr();
        // Begins at the level column, because the date and time before it change from run to run.
        const std::string line = " ERROR  [" + std::to_string(keel::os::CurrentThreadId()) +
                                 "] no message box could be shown (" + why +
                                 "); the message goes to standard error\n";
        size_t logged = err.find(line);
        ASSERT_NE(std::string::npos, logged) << err;
        // Compares everything from the log line to the end, so the message must follow directly
        // and nothing may come after it.
        EXPECT_EQ(line + "disk C: is full\n", err.substr(logged));
    }
    keel::LogResetForTest();
#endif
}

// Carries the thread's id back to the test, which may read it only after Wait.
struct ThreadIdProbe {
    uint32_t id = 0;
    static void Run(void* self) { static_cast<ThreadIdProbe*>(self)->id = keel::GetCallingThreadId(); }
};

TEST_F(IdentityTest, ThinWrappers) {
    ThreadIdProbe probe;
    keel::Thread thread;
    ASSERT_TRUE(thread.Start(ThreadIdProbe::Run, &probe));
    thread.Wait();
    EXPECT_NE(0u, probe.id);
    EXPECT_NE(keel::GetCallingThreadId(), probe.id);
    time_t now = keel::GetCalendarTime();
    // Allows two seconds between the two clock readings.
    EXPECT_LE(std::abs(static_cast<double>(now - time(nullptr))), 2.0);
    struct tm local;
    EXPECT_EQ(1, keel::ToLocalTime(now, &local));
    // tm_year counts from 1900, so 120 stands for 2020.
    EXPECT_GE(local.tm_year, 120);
    EXPECT_EQ(0, keel::ToLocalTime(now, nullptr));
    time_t bad = 0;
    ASSERT_TRUE(FindUnconvertibleTime(&bad));
    EXPECT_EQ(0, keel::ToLocalTime(bad, &local));
    // local still held a year of at least 120 from the call above, so 0 shows that a failed
    // conversion clears the struct.
    EXPECT_EQ(0, local.tm_year);
}

}  // namespace
