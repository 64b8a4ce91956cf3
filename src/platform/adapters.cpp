// QueryAdapters: the first adapter inside and the first outside an IPv4
// prefix, over the list the platform seam gives (or one a test installed).
#include <cstdlib>
#include <cstring>

#include "keel/platform/identity.h"
#include "platform/identity_internal.h"

namespace keel {

namespace {

// Holds copies of the adapters, so a test's own array need not outlive SetAdaptersForTest.
struct AdapterOverride {
    bool active;
    os::AdapterQuery result;
    os::Adapter adapters[16];
    int32_t count;
};

// Zeroed, and therefore inactive: the platform's list is used until a test installs one.
AdapterOverride g_override = {};

struct Candidate {
    const os::Adapter* adapter;  // null until found
    uint32_t ip;
};

// The hardware address is copied only when its length is exactly the one asked for; otherwise the
// output is zeroed, so asking for 6 bytes from an adapter with 8 gives six zeros. The candidate
// must have an adapter, which QueryAdapters checks first.
void WriteCandidate(const Candidate& c, uint8_t* address, uint32_t* ip, int addressLength) {
    if (address != nullptr && addressLength > 0) {
        size_t n = static_cast<size_t>(addressLength);
        if (c.adapter->addressLength == n)
            memcpy(address, c.adapter->address, n);
        else
            memset(address, 0, n);
    }
    if (ip != nullptr) *ip = c.ip;
}

// Looks at the adapter's addresses in order for the candidates still missing.
void ExamineAdapter(const os::Adapter& adapter, uint32_t prefix, Candidate* inside, Candidate* outside) {
    for (int32_t i = 0; i < adapter.ipCount; ++i) {
        uint32_t ip = adapter.ip[i];
        // Only the low 16 bits count: ip 0x0501A8C0 is inside prefix 0xA8C0. A prefix with higher
        // bits set matches no address.
        bool isInside = (ip & 0xFFFFu) == prefix;
        // The null tests keep the first match of each kind, and one adapter with several addresses
        // can fill both candidates.
        if (isInside && inside->adapter == nullptr) *inside = Candidate{&adapter, ip};
        if (!isInside && outside->adapter == nullptr) *outside = Candidate{&adapter, ip};
    }
}

}  // namespace

void SetAdaptersForTest(const os::Adapter* adapters, int32_t count, os::AdapterQuery result) {
    g_override = AdapterOverride{};
    g_override.active = true;
    g_override.result = result;
    // The count is clamped to the array: 20 becomes 16 and -3 becomes 0. A null list also counts
    // as empty, while the result is kept.
    int32_t capacity = static_cast<int32_t>(sizeof g_override.adapters / sizeof g_override.adapters[0]);
    g_override.count = count < 0 ? 0 : (count > capacity ? capacity : count);
    if (adapters != nullptr && g_override.count > 0)
        memcpy(g_override.adapters, adapters, sizeof(os::Adapter) * static_cast<size_t>(g_override.count));
    else
        g_override.count = 0;
}

void RestoreAdaptersForTest() { g_override = AdapterOverride{}; }

// With an override active, the caller gets its own malloc'ed copy, to be released like a list from
// the platform.
os::AdapterQuery ListAdaptersForIdentity(bool loadAtRunTime, os::AdapterList* out) {
    if (!g_override.active) return os::ListAdapters(loadAtRunTime, out);
    out->items = nullptr;
    out->count = 0;
    // An empty override may still return Listed, with null items and a count of 0, so callers go
    // by the count.
    if (g_override.result != os::AdapterQuery::Listed || g_override.count == 0) return g_override.result;
    size_t bytes = sizeof(os::Adapter) * static_cast<size_t>(g_override.count);
    out->items = static_cast<os::Adapter*>(malloc(bytes));
    if (out->items == nullptr) return os::AdapterQuery::Failed;
    memcpy(out->items, g_override.adapters, bytes);
    out->count = g_override.count;
    return os::AdapterQuery::Listed;
}

// Returns -1 when there is no adapter service, otherwise the number of adapters examined. The loop
// stops once both candidates are found: if the second of three completes them, the result is 2.
int QueryAdapters(uint8_t* insideAddress, uint32_t* insideIp, uint8_t* outsideAddress, uint32_t* outsideIp,
                  uint32_t prefix, int addressLength) {
    os::AdapterList list;
    os::AdapterQuery result = ListAdaptersForIdentity(true, &list);
    if (result == os::AdapterQuery::NoService) return -1;
    Candidate inside = {nullptr, 0};
    Candidate outside = {nullptr, 0};
    int examined = 0;
    for (int32_t i = 0; i < list.count && (inside.adapter == nullptr || outside.adapter == nullptr); ++i) {
        ++examined;
        ExamineAdapter(list.items[i], prefix, &inside, &outside);
    }
    // A single candidate stands in for the missing one, so both outputs then describe the same
    // adapter. If neither was found, both stay null and the caller's outputs are left untouched.
    if (inside.adapter == nullptr) inside = outside;
    if (outside.adapter == nullptr) outside = inside;
    if (inside.adapter != nullptr) {
        WriteCandidate(inside, insideAddress, insideIp, addressLength);
        WriteCandidate(outside, outsideAddress, outsideIp, addressLength);
    }
    // The candidates point into the list, so it can be freed only after both have been written
    // out.
    os::FreeAdapterList(&list);
    return examined;
}

}  // namespace keel
