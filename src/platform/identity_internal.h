// Internals of the identity services shared with their tests.
#pragma once

#include <cstdint>

#include "platform/os/os_identity.h"

namespace keel {

// Replaces the machine's adapters with a fixed list: the identity services
// get result and a copy of the first count (at most 16) adapters.
void SetAdaptersForTest(const os::Adapter* adapters, int32_t count, os::AdapterQuery result);
// Gives the identity services the machine's own adapters again.
void RestoreAdaptersForTest();

// The adapter list as QueryAdapters and ComputeMachineId see it.
os::AdapterQuery ListAdaptersForIdentity(bool loadAtRunTime, os::AdapterList* out);

// Puts the identifier generator and the clock back into their state at load.
void ResetIdentityForTest();

// Replaces the platform call that sets the local clock (null restores it).
void SetClockSetterForTest(bool (*setter)(const os::LocalDateTime*));

// Replaces where ShowMessage sends its text (null restores the message box).
void SetMessageSinkForTest(void (*sink)(const char* text));

// The random step shared by the identifier generator.
inline uint32_t IdRandomStep(uint32_t state) { return state * 214013u + 2531011u; }

// Internals of the clock and identifier generator, for ResetIdentityForTest.
void ResetClockForTest();
void ResetUniqueIdForTest();

}  // namespace keel
