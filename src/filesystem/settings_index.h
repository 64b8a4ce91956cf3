// A hash index over the records of a settings object, so that finding a
// section or a key costs one hash and a short probe instead of a walk along
// its list. The lists stay the owners and keep the order; the index only
// points into them.
//
// Records need a `hash` (the name's HashString) and a `name`. Every entry
// also carries an owner (the section of a key; null for sections), so one
// index serves the keys of all sections. Open addressing with linear probing;
// removal shifts later entries back, so no tombstones build up.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace keel {

template <class Record>
class SettingsIndex {
public:
    SettingsIndex() = default;
    ~SettingsIndex() { free(slots_); }
    SettingsIndex(const SettingsIndex&) = delete;
    SettingsIndex& operator=(const SettingsIndex&) = delete;

    // The record of owner with this name (hash = HashString(name)), or null.
    Record* Find(const void* owner, uint32_t hash, const char* name) const {
        if (count_ == 0) return nullptr;
        return slots_[Probe(owner, hash, name)].record;
    }

    // Makes sure one more record fits without growing; false when memory runs
    // out. Call before FindOrPlace.
    bool MakeRoomForOne() { return Fits(count_ + 1) || Grow(count_ + 1); }

    // Makes room for count records in all, so that loading a file of known
    // size does not grow the table step by step. False when memory runs out
    // (the index then still works and grows as needed).
    bool Reserve(uint32_t count) { return Fits(count) || Grow(count); }

    // The record of owner with this name; when there is none, make() is
    // called and its result (unless null) is indexed in the slot the search
    // ended at. MakeRoomForOne must have succeeded first.
    template <class Make>
    Record* FindOrPlace(const void* owner, uint32_t hash, const char* name, Make make, bool* made) {
        Slot& slot = slots_[Probe(owner, hash, name)];
        *made = slot.record == nullptr;
        if (!*made) return slot.record;
        Record* record = make();
        if (record == nullptr) return nullptr;
        slot = Slot{hash, owner, record};
        ++count_;
        return record;
    }

    // Adds a record that is not in the index yet; false when memory runs out.
    bool Insert(const void* owner, Record* record) {
        if (!MakeRoomForOne()) return false;
        bool made = false;
        FindOrPlace(owner, record->hash, record->name, [record] { return record; }, &made);
        return made;
    }

    // Removes the record if it is indexed.
    void Remove(const void* owner, Record* record) {
        if (count_ == 0) return;
        uint32_t i = Home(owner, record->hash);
        while (slots_[i].record != record) {
            if (slots_[i].record == nullptr) return;
            i = (i + 1) & mask_;
        }
        ShiftBack(i);
        --count_;
    }

    // Drops every entry and the table itself.
    void Reset() {
        free(slots_);
        slots_ = nullptr;
        mask_ = 0;
        count_ = 0;
    }

private:
    struct Slot {
        uint32_t hash;
        const void* owner;
        Record* record;
    };

    uint32_t Capacity() const { return slots_ != nullptr ? mask_ + 1 : 0; }

    // At most half the slots are used, which keeps probe runs short.
    bool Fits(uint32_t count) const { return count <= Capacity() / 2; }

    uint32_t Home(const void* owner, uint32_t hash) const {
        uint32_t h = hash ^ (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner) >> 3) * 0x9E3779B1u);
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        return h & mask_;
    }

    // The slot holding the record of owner with this name, or the empty slot
    // where the search ended. The table must not be full.
    uint32_t Probe(const void* owner, uint32_t hash, const char* name) const {
        for (uint32_t i = Home(owner, hash);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.record == nullptr) return i;
            if (slot.hash == hash && slot.owner == owner && strcmp(slot.record->name, name) == 0)
                return i;
        }
    }

    void Place(const Slot& entry) {
        uint32_t i = Home(entry.owner, entry.hash);
        while (slots_[i].record != nullptr) i = (i + 1) & mask_;
        slots_[i] = entry;
    }

    bool Grow(uint32_t count) {
        uint32_t capacity = Capacity() == 0 ? 16 : Capacity();
        while (capacity / 2 < count) {
            if (capacity >= 0x10000000u) return false;
            capacity *= 2;
        }
        Slot* fresh = static_cast<Slot*>(calloc(capacity, sizeof(Slot)));
        if (fresh == nullptr) return false;
        Slot* old = slots_;
        uint32_t oldCapacity = Capacity();
        slots_ = fresh;
        mask_ = capacity - 1;
        for (uint32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].record != nullptr) Place(old[i]);
        }
        free(old);
        return true;
    }

    // Empties slot i and moves back the entries of its probe run that would
    // no longer be reachable across the gap.
    void ShiftBack(uint32_t i) {
        for (uint32_t j = (i + 1) & mask_; slots_[j].record != nullptr; j = (j + 1) & mask_) {
            uint32_t home = Home(slots_[j].owner, slots_[j].hash);
            bool reachable = ((j - home) & mask_) < ((j - i) & mask_);
            if (reachable) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = Slot{0, nullptr, nullptr};
    }

    Slot* slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t count_ = 0;
};

}  // namespace keel
