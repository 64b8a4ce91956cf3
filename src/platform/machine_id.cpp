// ComputeMachineId: the MD5 of every adapter's hardware address, in list order.
#include <cstdlib>
#include <cstring>

#include "keel/platform/identity.h"
#include "platform/check.h"
#include "platform/identity_internal.h"
#include "codec/md5_internal.h"

namespace keel {

namespace {

// Concatenates the hardware addresses into a heap buffer; returns its size.
size_t CollectAddresses(const os::AdapterList& list, uint8_t** bytes) {
    size_t total = 0;
    for (int32_t i = 0; i < list.count; ++i) total += list.items[i].addressLength;
    *bytes = total > 0 ? static_cast<uint8_t*>(malloc(total)) : nullptr;
    // Covers both no address bytes and a failed allocation; the caller then has nothing to free.
    if (*bytes == nullptr) return 0;
    size_t used = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        memcpy(*bytes + used, list.items[i].address, list.items[i].addressLength);
        used += list.items[i].addressLength;
    }
    return used;
}

}  // namespace

// Returns 1 with the id in out, or 0 with out untouched when no address bytes could be gathered.
// The same adapters listed in another order give another id.
int ComputeMachineId(uint8_t out[16]) {
    KEEL_CHECK(out != nullptr, 0);
    os::AdapterList list;
    if (ListAdaptersForIdentity(false, &list) != os::AdapterQuery::Listed) {
        KEEL_REPORT_ASSERT("adapter list can be fetched");
        return 0;
    }
    uint8_t* bytes = nullptr;
    size_t size = CollectAddresses(list, &bytes);
    // The bytes are copies by now, so the list can go before the size test, which releases it on
    // both paths.
    os::FreeAdapterList(&list);
    if (size == 0) {
        KEEL_REPORT_ASSERT("some adapter has a hardware address");
        return 0;
    }
    Md5OfBytes(bytes, size, out);
    free(bytes);
    // Clears the top four bits of the digest's first byte: 0xB7 becomes 0x07.
    out[0] &= 0x0F;
    return 1;
}

}  // namespace keel
