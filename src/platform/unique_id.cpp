// The identifier generator: a per-process sequence, a linear congruential
// state and the hardware address chosen at the first call.
#include <atomic>
#include <cstring>

#include "keel/platform/identity.h"
#include "platform/identity_internal.h"
#include "platform/os/os.h"

namespace keel {

namespace {

// Fills identifiers from a sequence number, a stepped random state and a hardware address, all
// kept in one shared state. The first call sets up the address and the seed under the lock; each
// call then advances the other two parts under that lock. The reset functions return this state to
// its start for tests.
struct IdState {
    std::atomic<bool> initialised;
    uint32_t sequence;
    uint32_t random;
    uint8_t hardwareAddress[6];
};

IdState g_id;
os::CriticalSection g_idLock;

// Prefers an adapter outside 192.168, else one inside; zeros with none.
void InitialiseOnce() {
    if (g_id.initialised.load(std::memory_order_acquire)) return;
    os::ScopedLock lock(g_idLock);
    // Another thread may have finished the setup while this one waited for the lock.
    if (g_id.initialised.load(std::memory_order_relaxed)) return;
    QueryAdapters(nullptr, nullptr, g_id.hardwareAddress, nullptr, ADAPTER_PREFIX_192_168, 6);
    g_id.random = GetElapsedMilliseconds();
    // Set last, so a thread that sees true without the lock also sees the address.
    g_id.initialised.store(true, std::memory_order_release);
}

}  // namespace

int CreateUniqueId(UniqueId* out) {
    if (out == nullptr) return 0;
    InitialiseOnce();
    memset(out, 0, sizeof *out);
    memcpy(out->hardwareAddress, g_id.hardwareAddress, sizeof out->hardwareAddress);
    os::ScopedLock lock(g_idLock);
    // Incremented before use, so the first identifier carries 1.
    out->sequence = ++g_id.sequence;
    g_id.random = IdRandomStep(g_id.random);
    out->random = g_id.random;
    return 1;
}

void AdvanceIdRandom() { g_id.random = IdRandomStep(g_id.random); }

void ResetUniqueIdForTest() {
    os::ScopedLock lock(g_idLock);
    g_id.initialised.store(false);
    g_id.sequence = 0;
    g_id.random = 0;
    memset(g_id.hardwareAddress, 0, sizeof g_id.hardwareAddress);
}

void ResetIdentityForTest() {
    ResetClockForTest();
    ResetUniqueIdForTest();
    RestoreAdaptersForTest();
    SetClockSetterForTest(nullptr);
    SetMessageSinkForTest(nullptr);
}

}  // namespace keel
