// POSIX backend of the host identity seam (see src/platform/os/os_identity.h):
// adapters from getifaddrs with their link-layer addresses, the monotonic
// clock, clock_settime, and standard error in place of a message box.
#include "platform/os/os_identity.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os_window.h"

namespace keel {
namespace os {

namespace {

enum : int32_t { kCapSysTime = 25 };

bool IsLinkEntry(const ifaddrs* entry) {
    return entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET &&
           (entry->ifa_flags & IFF_LOOPBACK) == 0;
}

// The interface name without an address label ("eth0:1" belongs to eth0).
bool SameInterface(const char* label, const char* name) {
    size_t n = strlen(name);
    return strncmp(label, name, n) == 0 && (label[n] == '\0' || label[n] == ':');
}

void FillLink(const ifaddrs* entry, Adapter* adapter) {
    memset(adapter, 0, sizeof *adapter);
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    uint32_t length = link->sll_halen;
    if (length > ADAPTER_ADDRESS_MAX) length = 0;
    memcpy(adapter->address, link->sll_addr, length);
    adapter->addressLength = length;
}

// Adds the IPv4 addresses of the adapter's interface, in list order; an
// adapter without one gets the empty address.
void FillIpv4(const ifaddrs* all, const char* name, Adapter* adapter) {
    for (const ifaddrs* e = all; e != nullptr; e = e->ifa_next) {
        if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_INET) continue;
        if (!SameInterface(e->ifa_name, name) || adapter->ipCount >= ADAPTER_IPV4_MAX) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(e->ifa_addr);
        adapter->ip[adapter->ipCount++] = in->sin_addr.s_addr;
    }
    if (adapter->ipCount == 0) adapter->ipCount = 1;  // 0.0.0.0
}

}  // namespace

AdapterQuery ListAdapters(bool /*loadAtRunTime*/, AdapterList* out) {
    out->items = nullptr;
    out->count = 0;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return AdapterQuery::Failed;
    int32_t links = 0;
    for (const ifaddrs* e = all; e != nullptr; e = e->ifa_next) links += IsLinkEntry(e) ? 1 : 0;
    if (links > 0) {
        out->items = static_cast<Adapter*>(calloc(static_cast<size_t>(links), sizeof(Adapter)));
        if (out->items == nullptr) {
            freeifaddrs(all);
            return AdapterQuery::Failed;
        }
    }
    for (const ifaddrs* e = all; e != nullptr; e = e->ifa_next) {
        if (!IsLinkEntry(e)) continue;
        Adapter* adapter = &out->items[out->count++];
        FillLink(e, adapter);
        FillIpv4(all, e->ifa_name, adapter);
    }
    freeifaddrs(all);
    return AdapterQuery::Listed;
}

void FreeAdapterList(AdapterList* list) {
    free(list->items);
    list->items = nullptr;
    list->count = 0;
}

uint32_t MonotonicMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

bool SetLocalDateTime(const LocalDateTime* time) {
    if (time == nullptr) return false;
    struct tm local;
    memset(&local, 0, sizeof local);
    local.tm_year = time->year - 1900;
    local.tm_mon = time->month - 1;
    local.tm_mday = time->day;
    local.tm_hour = time->hour;
    local.tm_min = time->minute;
    local.tm_sec = time->second;
    local.tm_isdst = -1;
    struct tm asked = local;
    time_t t = mktime(&local);
    // mktime moves invalid fields into range; a date it had to change was invalid.
    if (t == static_cast<time_t>(-1) || local.tm_mday != asked.tm_mday || local.tm_mon != asked.tm_mon)
        return false;
    timespec value;
    value.tv_sec = t;
    value.tv_nsec = static_cast<long>(time->milliseconds % 1000u) * 1000000L;
    return clock_settime(CLOCK_REALTIME, &value) == 0;
}

// The effective capability set of /proc/self/status; without it, only the
// super-user is taken to hold the right.
bool MayChangeClock() {
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) return geteuid() == 0;
    char line[256];
    unsigned long long caps = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, status) != nullptr)
        found = sscanf(line, "CapEff: %llx", &caps) == 1;
    fclose(status);
    if (!found) return geteuid() == 0;
    return ((caps >> kCapSysTime) & 1u) != 0;
}

// The window backend's box, with caption "Error" as the Windows build shows.
bool ShowMessageText(const char* text, char* reason, uint32_t capacity) {
    return ShowWindowMessageBox(nullptr, text, reason, capacity);
}

}  // namespace os
}  // namespace keel
