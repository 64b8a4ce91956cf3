// Host identity services of the operating-system seam: the network adapters'
// hardware and IPv4 addresses, the monotonic millisecond clock, setting the
// machine's local clock, and the message box.
//
// Threads: every function may be called from any thread. Adapter lists are
// owned by the caller and given back with FreeAdapterList.
#pragma once

#include <cstdint>

namespace keel {
namespace os {

enum : int32_t {
    ADAPTER_ADDRESS_MAX = 8,  // bytes of a hardware address kept per adapter
    ADAPTER_IPV4_MAX = 8,     // IPv4 addresses kept per adapter
};

// One network adapter. IPv4 addresses are in network byte order as stored
// (the first octet in the lowest byte). An adapter with no IPv4 address
// lists the empty address 0.0.0.0, as the Windows adapter list does.
struct Adapter {
    uint8_t address[ADAPTER_ADDRESS_MAX];
    uint32_t addressLength;  // bytes of address in use, 0 when it has none
    int32_t ipCount;         // 1 .. ADAPTER_IPV4_MAX
    uint32_t ip[ADAPTER_IPV4_MAX];
};

struct AdapterList {
    Adapter* items;  // heap array, null when count is 0
    int32_t count;
};

enum class AdapterQuery {
    Listed,     // *out holds the adapters (possibly none)
    NoService,  // the adapter-information service could not be loaded
    Failed,     // the list could not be fetched (Windows: also when there is no adapter)
};

// Lists the machine's network adapters in the system's order, the loopback
// left out. loadAtRunTime asks for the adapter service to be loaded by name
// when the call is made (Windows; POSIX has the service built in). On any
// result but Listed, *out is empty.
AdapterQuery ListAdapters(bool loadAtRunTime, AdapterList* out);
void FreeAdapterList(AdapterList* list);

// The system's monotonic millisecond clock, wrapping at 2^32.
uint32_t MonotonicMilliseconds();

// A local date and time as the platform's clock-setting call takes it.
struct LocalDateTime {
    uint16_t year;       // calendar year
    uint16_t month;      // 1-12
    uint16_t dayOfWeek;  // 0 = Sunday
    uint16_t day;        // 1-31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// Sets the machine's local clock; false when the system refuses (the process
// lacks the right to change the time) or the date is invalid.
bool SetLocalDateTime(const LocalDateTime* time);

// Whether this process holds the right to change the machine's clock.
bool MayChangeClock();

// Shows text to the user in a modal message box (the system's default
// caption) and waits for acknowledgement, as ShowWindowMessageBox does.
// False when no box could be shown; reason (capacity bytes, may be null) then
// says why, in the window system's words where it gives any.
bool ShowMessageText(const char* text, char* reason, uint32_t capacity);

}  // namespace os
}  // namespace keel
