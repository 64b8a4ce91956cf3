// keel host identity, unique identifiers, clock and message box.
//
// Ties the program to the machine it runs on: the network adapters' hardware
// and IPv4 addresses, a fingerprint of the machine made from every hardware
// address, 16-byte identifiers unique per machine and per call, a millisecond
// clock that starts near 1 at its first use, setting the machine's local
// clock, and a modal message box (standard error where no display exists).
//
// Threads: CreateUniqueId, GetElapsedMilliseconds and the rest may be called
// from any thread, except AdvanceIdRandom, which takes no lock and must not
// race with CreateUniqueId.
// Ownership: every output goes into caller buffers; nothing is allocated
// for the caller.
#pragma once

#include <cstdint>
#include <ctime>

#include "keel/export.h"

namespace keel {

// A 16-byte identifier, little-endian: bytes 0-3 the per-process sequence (1
// for the first identifier), 4-7 the generator state after one step, 8-13
// the hardware address chosen at the first call, 14-15 zero.
struct UniqueId {
    uint32_t sequence;
    uint32_t random;
    uint8_t hardwareAddress[6];
    uint8_t reserved[2];
};
static_assert(sizeof(UniqueId) == 16, "UniqueId is 16 bytes");

// The private 192.168 range as a prefix for QueryAdapters.
enum : uint32_t { ADAPTER_PREFIX_192_168 = 0xA8C0 };

// Finds the first adapter with an IPv4 address whose first two octets (the
// low 16 bits in network byte order) equal prefix ("inside") and the first
// with one that differs ("outside"), and writes their hardware addresses
// (addressLength bytes; zeros when an adapter's address has another length)
// and IPv4 addresses. When only one kind is found it fills both pairs; when
// none is, nothing is written. Any output may be null. Returns the number of
// adapters examined, or -1 when the adapter service cannot be loaded.
KEEL_API int QueryAdapters(uint8_t* insideAddress, uint32_t* insideIp, uint8_t* outsideAddress,
                           uint32_t* outsideIp, uint32_t prefix, int addressLength);

// Fills out with a new identifier. Returns 1, or 0 when out is null.
KEEL_API int CreateUniqueId(UniqueId* out);

// One step of the identifier generator's state, without the lock.
KEEL_API void AdvanceIdRandom();

// The machine's fingerprint: the MD5 of all adapters' hardware addresses in
// list order, with the upper four bits of out[0] cleared. Returns 1, or 0
// (with an assertion report) when the adapters cannot be listed or have no
// hardware address.
KEEL_API int ComputeMachineId(uint8_t out[16]);

// Milliseconds since the first call, plus 1; wraps after about 49.7 days.
KEEL_API uint32_t GetElapsedMilliseconds();

// Sets the machine's local clock to t. Returns 1 on success, 0 when t cannot
// be converted or the system refuses (the process needs the right to change
// the time).
KEEL_API int SetLocalClock(time_t t);

// Formats the text (cut to 1023 bytes) and shows it in a modal message box.
// Where no box can be shown (no display), writes a LOG_LEVEL_ERROR line
// saying why and then the text, with a line end, to standard error.
KEEL_API void ShowMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Shows "a: b" (either may be null) through ShowMessage.
KEEL_API void ShowMessageFixed(const char* a, const char* b);

// The operating system's id of the calling thread.
KEEL_API uint32_t GetCallingThreadId();
// The current calendar time.
KEEL_API time_t GetCalendarTime();
// Converts t to local broken-down time; 0 (and *out zeroed) when it cannot.
KEEL_API int ToLocalTime(time_t t, struct tm* out);

}  // namespace keel
