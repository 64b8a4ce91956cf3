// The in-memory side of the package name list: sorted records and their search.
#include "keel/package/pack_name_list.h"

#include <cstdlib>
#include <cstring>

#include "keel/package/package_format.h"
#include "package/hash_search.h"

namespace keel {

bool PackNameList::Reset() {
    Free();
    // Takes the full capacity at once, so inserting never reallocates. If this fails the list is
    // empty and records stays null.
    records = static_cast<PackNameRecord*>(calloc(PACK_MAX_ENTRIES, sizeof(PackNameRecord)));
    return records != nullptr;
}

void PackNameList::Free() {
    free(records);
    records = nullptr;
    count = 0;
    packageTime = 0;
    packageCrc = 0;
}

bool PackNameList::Find(uint32_t hash, int32_t* position) const {
    return FindByHash(records, count, hash, position);
}

bool PackNameList::Lookup(uint32_t hash, PackNameRecord* out) const {
    int32_t position = 0;
    if (out == nullptr || !Find(hash, &position)) return false;
    *out = records[position];
    return true;
}

// The caller proposes the position in record->index, and the record is taken only if the hashes
// stay strictly ascending there. With hashes 10, 20, 30, a 25 is accepted at index 2 and refused
// at 1. An equal hash at that position is overwritten in place and count stays the same.
bool PackNameList::Insert(const PackNameRecord* record) {
    if (record == nullptr || records == nullptr || count >= static_cast<int32_t>(PACK_MAX_ENTRIES))
        return false;
    int32_t k = record->index;
    if (k < 0 || k > count) return false;
    if (k > 0 && record->hash <= records[k - 1].hash) return false;
    if (k < count && record->hash > records[k].hash) return false;
    if (k < count && record->hash < records[k].hash) {
        memmove(records + k + 1, records + k, static_cast<size_t>(count - k) * sizeof *records);
        ++count;
        // The moved records still carry their old index, one too low.
        for (int32_t i = k + 1; i < count; ++i) records[i].index = i;
    } else if (k == count) {
        ++count;
    }
    records[k] = *record;
    records[k].name[PACK_NAME_SIZE - 1] = '\0';
    return true;
}

bool PackNameList::InsertSorted(const PackNameRecord* batch, int32_t n) {
    if (records == nullptr || batch == nullptr || n < 0) return false;
    // This pass only checks and counts, so a refused batch leaves the list untouched. Repeated
    // hashes replace records and take no new room.
    int32_t repeated = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (j > 0 && batch[j].hash <= batch[j - 1].hash) return false;
        if (Find(batch[j].hash, nullptr)) ++repeated;
    }
    int32_t total = count + n - repeated;
    if (total > static_cast<int32_t>(PACK_MAX_ENTRIES)) return false;
    // Merge from the back, so that nothing is overwritten before it moved.
    int32_t i = count - 1;
    // Merging 20, 25 into 10, 20, 30 gives a total of 4: 30 moves to slot 3, 25 goes to 2, the new
    // 20 to 1, and the old 20 is skipped. Once the batch is used up, the records left (here 10)
    // are already in place.
    int32_t w = total - 1;
    for (int32_t j = n - 1; j >= 0; --w) {
        if (i >= 0 && records[i].hash > batch[j].hash) {
            records[w] = records[i--];
            continue;
        }
        if (i >= 0 && records[i].hash == batch[j].hash) --i;
        records[w] = batch[j--];
        records[w].name[PACK_NAME_SIZE - 1] = '\0';
    }
    count = total;
    for (int32_t k = 0; k < count; ++k) records[k].index = k;
    return true;
}

bool PackNameList::Remove(uint32_t hash) {
    int32_t position = 0;
    if (!Find(hash, &position)) return false;
    memmove(records + position, records + position + 1,
            static_cast<size_t>(count - position - 1) * sizeof *records);
    --count;
    return true;
}

// A packageTime of 0 marks a list that was reset but not filled from a package, so it does not
// match even when time is 0 too.
bool PackNameList::Matches(uint32_t expectedCount, uint32_t time, uint32_t crc) const {
    return records != nullptr && packageTime != 0 &&
           static_cast<uint32_t>(count) == expectedCount && packageTime == time &&
           packageCrc == crc;
}

}  // namespace keel
