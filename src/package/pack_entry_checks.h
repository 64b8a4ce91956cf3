// The checks every reader of a package applies to an entry before it
// allocates or decodes anything. The builder's reader and the run-time
// reader both use these and nothing else, so an entry one of them accepts
// the other accepts too. Nothing in an index or a block table is trusted.
#pragma once

#include <cstdint>

#include "keel/package/package_format.h"

namespace keel {

// Whether a piece (a plain or UCL entry, or one block) stored in
// storedLength bytes with flags can be the source of size decoded bytes.
bool PackPieceSizesFit(uint32_t flags, uint32_t size, uint32_t storedLength);

// Whether the entry's stored bytes lie inside a file of fileLength bytes,
// behind the header, its method is one a reader knows, and its size is
// plausible for its storage (PackSizeIsPlausible).
bool PackEntryIsReadable(const PackIndexEntry& entry, uint64_t fileLength);

// Whether a block header read from the start of a block-stored entry of
// storedLength bytes has at least one block and its table inside the entry.
bool PackBlockHeaderFits(const PackBlockHeader& header, uint32_t storedLength);

// Whether a descriptor of a table at tableOffset is usable: its stored bytes
// lie between the block header and the table, and its lengths fit.
bool PackDescriptorIsUsable(const PackBlockDescriptor& d, uint32_t tableOffset);

// Whether the whole table of count descriptors is usable and its block
// lengths add up exactly to the entry's size.
bool PackBlockTableFits(const PackIndexEntry& entry, uint32_t tableOffset,
                        const PackBlockDescriptor* table, uint32_t count);

}  // namespace keel
