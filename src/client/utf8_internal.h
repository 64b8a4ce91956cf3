// Pieces of the UTF-8 decoder reachable by its tests.
#pragma once

#include <cstdint>

namespace keel {

// Returns n, the number of consecutive one-bits at the top of byte (0 to 8),
// and stores byte AND (0xFF >> n) in *payload.
int32_t LeadBits(uint16_t* payload, uint8_t byte);

}  // namespace keel
