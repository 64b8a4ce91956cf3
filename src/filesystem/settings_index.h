// A hash index over the records of one list of a settings object (the
// sections of a file, or the keys of one section), so that finding a record
// costs one hash and a short probe instead of a walk along its list. The
// lists stay the owners and keep the order; the index only points into them.
//
// Records need a `hash` (the name's HashString) and a `name`. Open
// addressing with linear probing over slots of a hash and a record number
// (an entry of a list of the records); removal shifts later entries back,
// so no tombstones build up. Each section has its
// own key index: the keys of a section are set one after another while a
// file loads, so their probes stay within one small table that is already in
// the cache, whatever the size of the whole file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace keel {

template <class Record>
class SettingsIndex {
public:
    SettingsIndex() = default;
    ~SettingsIndex() { Reset(); }
    SettingsIndex(const SettingsIndex&) = delete;
    SettingsIndex& operator=(const SettingsIndex&) = delete;

    // The record with this name (hash = HashString(name)), or null.
    Record* Find(uint32_t hash, const char* name) const {
        if (count_ == 0) return nullptr;
        const Slot& slot = slots_[Probe(hash, name)];
        return slot.number == 0 ? nullptr : records_[slot.number - 1];
    }

    // Makes sure one more record fits without growing; false when memory runs
    // out. Call before FindOrPlace.
    bool MakeRoomForOne() { return Fits(count_ + 1) || Grow(count_ + 1); }

    // Makes room for more records in all, so that loading a section of known
    // size does not grow the table step by step. False when memory runs out
    // (the index then still works and grows as needed).
    bool Reserve(uint32_t more) {
        uint32_t total = more > kMaxRecords - count_ ? kMaxRecords : count_ + more;
        return Fits(total) || Grow(total);
    }

    // Starts loading the slot where the search for hash begins into the
    // cache, so that a look-up a little later does not wait for memory.
    void Prefetch(uint32_t hash) const {
#if defined(__GNUC__) || defined(__clang__)
        if (slots_ != nullptr) __builtin_prefetch(&slots_[Home(hash)]);
#else
        (void)hash;  // only a hint: without it the look-up just waits
#endif
    }

    // The record with this name; when there is none, make() is called and
    // its result (unless null) is indexed in the slot the search ended at.
    // MakeRoomForOne must have succeeded first.
    template <class Make>
    Record* FindOrPlace(uint32_t hash, const char* name, Make make, bool* made) {
        Slot& slot = slots_[Probe(hash, name)];
        *made = slot.number == 0;
        if (!*made) return records_[slot.number - 1];
        Record* record = make();
        if (record == nullptr) return nullptr;
        records_[count_] = record;
        ++count_;
        slot = Slot{hash, count_};
        return record;
    }

    // Adds a record that is not in the index yet; false when memory runs out.
    bool Insert(Record* record) {
        if (!MakeRoomForOne()) return false;
        bool made = false;
        FindOrPlace(record->hash, record->name, [record] { return record; }, &made);
        return made;
    }

    // Removes the record if it is indexed. The last record takes its number,
    // so that the numbers stay 1..count.
    void Remove(Record* record) {
        if (count_ == 0) return;
        uint32_t i = SlotOf(record);
        if (slots_[i].number == 0) return;
        uint32_t number = slots_[i].number;
        ShiftBack(i);
        Record* last = records_[count_ - 1];
        if (number != count_) {
            slots_[SlotOf(last)].number = number;
            records_[number - 1] = last;
        }
        --count_;
    }

    // Drops every entry and the table itself.
    void Reset() {
        free(slots_);
        free(records_);
        slots_ = nullptr;
        records_ = nullptr;
        mask_ = 0;
        count_ = 0;
    }

private:
    // A slot is 8 bytes: the hash and the record's number (its place in
    // records_ plus one; 0 for an empty slot). Half the size of a slot
    // holding a pointer on 64-bit builds, so that a large section's table
    // stays in the cache twice as long.
    struct Slot {
        uint32_t hash;
        uint32_t number;
    };

    static constexpr uint32_t kMaxRecords = 0x40000000u;

    uint32_t Capacity() const { return slots_ != nullptr ? mask_ + 1 : 0; }

    // At most half the slots are used, which keeps probe runs short.
    bool Fits(uint32_t count) const { return count <= Capacity() / 2; }

    uint32_t Home(uint32_t hash) const {
        uint32_t h = hash;
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        return h & mask_;
    }

    // The slot holding the record with this name, or the empty slot where the
    // search ended. The table must not be full.
    uint32_t Probe(uint32_t hash, const char* name) const {
        for (uint32_t i = Home(hash);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.number == 0) return i;
            if (slot.hash == hash && strcmp(records_[slot.number - 1]->name, name) == 0) return i;
        }
    }

    // The slot that holds this very record, or the empty slot that ends its
    // probe run when it is not indexed.
    uint32_t SlotOf(const Record* record) const {
        uint32_t i = Home(record->hash);
        while (slots_[i].number != 0 && records_[slots_[i].number - 1] != record) i = (i + 1) & mask_;
        return i;
    }

    void Place(const Slot& entry) {
        uint32_t i = Home(entry.hash);
        while (slots_[i].number != 0) i = (i + 1) & mask_;
        slots_[i] = entry;
    }

    // Room for count records: the table at most half full, and records_
    // as long as half the table.
    bool Grow(uint32_t count) {
        uint32_t capacity = Capacity() == 0 ? 8 : Capacity();
        while (capacity / 2 < count) {
            if (capacity >= 0x10000000u) return false;
            capacity *= 2;
        }
        Slot* fresh = static_cast<Slot*>(calloc(capacity, sizeof(Slot)));
        if (fresh == nullptr) return false;
        void* records = realloc(records_, static_cast<size_t>(capacity / 2) * sizeof(Record*));
        if (records == nullptr) {
            free(fresh);
            return false;
        }
        records_ = static_cast<Record**>(records);
        Slot* old = slots_;
        uint32_t oldCapacity = Capacity();
        slots_ = fresh;
        mask_ = capacity - 1;
        for (uint32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].number != 0) Place(old[i]);
        }
        free(old);
        return true;
    }

    // Empties slot i and moves back the entries of its probe run that would
    // no longer be reachable across the gap.
    void ShiftBack(uint32_t i) {
        for (uint32_t j = (i + 1) & mask_; slots_[j].number != 0; j = (j + 1) & mask_) {
            uint32_t home = Home(slots_[j].hash);
            bool reachable = ((j - home) & mask_) < ((j - i) & mask_);
            if (reachable) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = Slot{0, 0};
    }

    Slot* slots_ = nullptr;
    Record** records_ = nullptr;  // by number - 1; count_ of them in use
    uint32_t mask_ = 0;
    uint32_t count_ = 0;
};

}  // namespace keel
