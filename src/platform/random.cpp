// The process-wide draw-a-number generator (not locked; see threads.h).
#include "keel/platform/threads.h"

namespace keel {

namespace {

// The state at load: a fixed constant, so every run draws the same
// sequence until the host seeds it.
uint32_t g_randomSeed = 0x2545F491u;

}  // namespace

void SetRandomSeed(uint32_t seed) { g_randomSeed = seed; }

uint32_t GetRandomSeed() { return g_randomSeed; }

uint32_t RandomBelow(uint32_t n) {
    if (n == 0) return 0;
    g_randomSeed = g_randomSeed * 3877u + 29573u;
    return g_randomSeed % n;
}

}  // namespace keel
