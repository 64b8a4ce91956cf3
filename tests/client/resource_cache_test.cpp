// The resource cache: creation on first request, failed creations, trimming
// by age, the hinted search, collisions, Assign and Clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "client/resource_cache_internal.h"
#include "keel/client/resource_cache.h"
#include "keel/hash/name_hash.h"

namespace {

// Milliseconds, moved only by the tests, so ages come out the same on every run. SetUp puts it
// back to 1000.
uint32_t g_now = 1000;
uint32_t FakeClock() { return g_now; }

// Objects are heap strings holding their name; names starting with "bad"
// fail to create; names starting with "keep" are kept by canKeep.
int g_creates = 0;
// Each name is copied here before its object is deleted, in the order of destruction. A test that
// depends on two objects going in hash order sorts the list before comparing.
std::vector<std::string> g_destroyed;

// Counts attempts, failed ones included. A failure returns 0 and leaves *object unwritten; a
// success hands over a heap string that DestroyName must delete.
int32_t CreateName(const char* name, void** object) {
    ++g_creates;
    if (std::string(name).rfind("bad", 0) == 0) return 0;
    *object = new std::string(name);
    return 1;
}
void DestroyName(void* object, int32_t) {
    auto* s = static_cast<std::string*>(object);
    g_destroyed.push_back(*s);
    delete s;
}
// rfind with position 0 matches only at the start of the name, so this is a prefix test. A nonzero
// result makes CanRelease answer false.
int32_t KeepSome(void* object, int32_t) { return static_cast<std::string*>(object)->rfind("keep", 0) == 0; }

std::string NameOf(void* object) { return object != nullptr ? *static_cast<std::string*>(object) : "(null)"; }

class ResourceCacheTest : public ::testing::Test {
protected:
    // The counters and the clock are globals that outlive a fixture object, so each test has to
    // start by resetting them.
    void SetUp() override {
        g_now = 1000;
        g_creates = 0;
        g_destroyed.clear();
        keel::ResourceCacheSetClockForTest(FakeClock);
        cache.SetCallbacks(CreateName, DestroyName, KeepSome);
    }
    void TearDown() override {
        cache.Clear();
        keel::ResourceCacheSetClockForTest(nullptr);
    }

    // Every call starts from key 0 and hint -1, so nothing learned by an earlier lookup helps this
    // one and the entry must be found from the name alone.
    void* Get(const char* name) {
        uint32_t key = 0;
        int32_t hint = -1;
        return cache.Get(name, &key, &hint);
    }

    keel::ResourceCache cache;
};

TEST_F(ResourceCacheTest, CreatesOnFirstRequestOnly) {
    uint32_t key = 0;
    int32_t hint = -1;
    void* first = cache.Get("maps\\town.dat", &key, &hint);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("maps\\town.dat", NameOf(first));
    EXPECT_EQ(keel::HashFileName("maps\\town.dat"), key);
    EXPECT_EQ(0, hint);
    // Passes back the key and hint that the first call filled in; the next line repeats the lookup
    // without them and must reach the same object.
    EXPECT_EQ(first, cache.Get("maps\\town.dat", &key, &hint));
    EXPECT_EQ(first, Get("maps\\town.dat"));
    EXPECT_EQ(1, g_creates);
    // A null name gives null even though key and hint still describe an existing entry.
    EXPECT_EQ(nullptr, cache.Get(nullptr, &key, &hint));
    EXPECT_EQ(first, cache.Get("maps\\town.dat", nullptr, nullptr));
}

// A failure is remembered as an entry without an object: it counts as 1 in the cache and stops the
// second request from calling create again. Only after Remove does a request try once more, which
// brings g_creates to 2.
TEST_F(ResourceCacheTest, AFailedCreateGivesNullUntilRemoved) {
    EXPECT_EQ(nullptr, Get("bad.dat"));
    EXPECT_EQ(nullptr, Get("bad.dat"));
    EXPECT_EQ(1, g_creates);
    EXPECT_EQ(1, cache.count);
    cache.Remove("bad.dat");
    EXPECT_EQ(0, cache.count);
    EXPECT_EQ(nullptr, Get("bad.dat"));
    EXPECT_EQ(2, g_creates);
    EXPECT_TRUE(g_destroyed.empty());  // there was never an object to destroy
}

// The hash ignores letter case and the kind of slash, so the second spelling gets the object
// created under the first one.
TEST_F(ResourceCacheTest, NamesWithTheSameHashShareAnEntry) {
    void* a = Get("Data/Town.DAT");
    ASSERT_EQ(keel::HashFileName("Data/Town.DAT"), keel::HashFileName("data\\town.dat"));
    EXPECT_EQ(a, Get("data\\town.dat"));
    EXPECT_EQ(1, g_creates);
    EXPECT_EQ(1, cache.count);
}

TEST_F(ResourceCacheTest, TrimDropsOldEntriesThatMayGo) {
    // Room for two entries and an interval of 0, so the first request that leaves three entries
    // already trims. keep-old is just as old as old-a and stays only because KeepSome holds it.
    cache.SetLimits(2, 0);
    Get("old-a");
    Get("keep-old");
    g_now += 200000;  // 200 seconds later
    Get("recent");     // the third entry: over maxCount, the counter passes 0, trim
    EXPECT_EQ(std::vector<std::string>{"old-a"}, g_destroyed);
    ASSERT_EQ(2, cache.count);
    std::vector<std::string> left;
    cache.ForEach([](void* object, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(NameOf(object)); },
                  &left);
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"keep-old", "recent"}), left);
    EXPECT_EQ(0u, cache.accessCounter);
}

TEST_F(ResourceCacheTest, RecentlyRequestedEntriesSurviveEveryTrim) {
    cache.SetLimits(1, 0);
    void* a = Get("a");
    Get("b");
    // Each request renews a, whose age never passes 60000, while b reaches 300000 by the fifth
    // round.
    for (int round = 0; round < 5; ++round) {
        g_now += 60000;  // a minute between requests of a
        EXPECT_EQ(a, Get("a"));
    }
    EXPECT_EQ(std::vector<std::string>{"b"}, g_destroyed);  // b was last asked for long ago
    EXPECT_EQ(1, cache.count);
    // Under maxCount nothing is trimmed however old.
    g_now += 10000000;
    cache.Trim();
    EXPECT_EQ(1, cache.count);
}

TEST_F(ResourceCacheTest, TrimWaitsForTheAccessInterval) {
    cache.SetLimits(1, 3);
    // One entry is not over the maxCount of 1, so this request does not move the counter.
    Get("a");
    Get("b");  // count 2 > 1: counter 1
    g_now += 200000;
    Get("a");  // 2
    Get("a");  // 3
    EXPECT_EQ(2, cache.count);
    Get("a");  // 4 > 3: trim drops b
    EXPECT_EQ(1, cache.count);
    EXPECT_EQ(std::vector<std::string>{"b"}, g_destroyed);
}

TEST_F(ResourceCacheTest, FindAgreesWithABinarySearchForEveryHint) {
    std::mt19937 rng(11);
    for (int size : {0, 1, 2, 3, 9, 10, 17, 64, 65, 200}) {
        std::vector<uint32_t> keys;
        while (static_cast<int>(keys.size()) < size) {
            // Keys are multiples of 4 from 4 to 4000, so k + 1 and k - 1 are sure misses. With
            // 1000 possible values and at most 200 wanted, the search for unused ones ends.
            uint32_t k = rng() % 1000 * 4 + 4;  // spaced keys leave gaps to miss
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
        }
        std::sort(keys.begin(), keys.end());
        keel::ResourceCache c;
        // The extra element keeps the allocation from being zero bytes when size is 0.
        c.entries = static_cast<keel::CacheEntry*>(malloc(sizeof(keel::CacheEntry) * (size + 1)));
        c.capacity = size + 1;
        c.count = size;
        for (int i = 0; i < size; ++i) c.entries[i] = keel::CacheEntry{keys[i], 0, nullptr};
        // 0 and 1 lie below every key, the other two above. 0x80000000 would sort first if keys
        // were compared as signed numbers.
        std::vector<uint32_t> probes = {0, 1, 0xFFFFFFFFu, 0x80000000u};
        for (uint32_t k : keys) {
            probes.push_back(k);
            probes.push_back(k + 1);
            probes.push_back(k - 1);
        }
        for (uint32_t key : probes) {
            int32_t position = static_cast<int32_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
            bool present = position < size && keys[position] == key;
            // A miss encodes the insertion position as a negative number. With keys 4 and 12,
            // probing 5 gives position 1 and so -2; the extra 1 keeps a miss at position 0 apart
            // from a hit there.
            int32_t expected = present ? position : -position - 1;
            // Runs past both ends of the array, since a stale or unset hint may cost time but must
            // not change the answer.
            for (int32_t hint = -2; hint <= size + 1; ++hint)
                ASSERT_EQ(expected, c.Find(key, hint)) << "size " << size << " key " << key << " hint " << hint;
        }
    }
}

TEST_F(ResourceCacheTest, GrowsAndKeepsKeyOrder) {
    // A map ordered by hash gives the order in which ForEach must walk the entries.
    std::map<uint32_t, std::string> byKey;
    for (int i = 0; i < 150; ++i) {
        std::string name = "item" + std::to_string(i);
        ASSERT_EQ(name, NameOf(Get(name.c_str())));
        byKey[keel::HashFileName(name.c_str())] = name;
    }
    EXPECT_EQ(150, cache.count);
    // Depends on how the array grows, so a different growth step changes this number.
    EXPECT_EQ(192, cache.capacity);
    std::vector<std::string> walked;
    cache.ForEach([](void* object, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(NameOf(object)); },
                  &walked);
    std::vector<std::string> expected;
    for (const auto& kv : byKey) expected.push_back(kv.second);
    EXPECT_EQ(expected, walked);
    cache.ForEach(nullptr, nullptr);
    // Looks names up again after the array has grown; g_creates staying at 150 shows they were
    // found.
    for (int i = 0; i < 150; i += 3) {
        std::string name = "item" + std::to_string(i);
        EXPECT_EQ(name, NameOf(Get(name.c_str())));
    }
    EXPECT_EQ(150, g_creates);
}

TEST_F(ResourceCacheTest, AssignTakesOverTheEntries) {
    Get("a");
    Get("b");
    {
        keel::ResourceCache other;
        other.SetCallbacks(CreateName, DestroyName, KeepSome);
        other.SetLimits(5, 7);
        uint32_t key = 0;
        int32_t hint = -1;
        void* mine = other.Get("c", &key, &hint);
        // Entries and limits move over together, and other is left with a null array, so the end
        // of the block must not destroy c.
        cache.Assign(other);
        std::sort(g_destroyed.begin(), g_destroyed.end());
        EXPECT_EQ((std::vector<std::string>{"a", "b"}), g_destroyed);  // this cache's own objects went first
        EXPECT_EQ(0, other.count);
        EXPECT_EQ(nullptr, other.entries);
        EXPECT_EQ(5, cache.maxCount);
        EXPECT_EQ(7u, cache.trimInterval);
        EXPECT_EQ(mine, Get("c"));
    }
    EXPECT_EQ(2u, g_destroyed.size());  // the emptied cache destroyed nothing
    cache.Clear();
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), g_destroyed);
    EXPECT_EQ(0, cache.capacity);
}

TEST_F(ResourceCacheTest, DefaultCallbacksMakeNothing) {
    keel::ResourceCache plain;
    EXPECT_EQ(nullptr, plain.Get("x", nullptr, nullptr));  // usable before SetCallbacks
    plain.SetCallbacks(nullptr, nullptr, nullptr);
    EXPECT_EQ(nullptr, plain.Get("y", nullptr, nullptr));
    // The address serves only as a non-null object. It is no string, so the default callback must
    // not look into it.
    EXPECT_TRUE(plain.CanRelease(&plain));
    EXPECT_FALSE(cache.CanRelease(Get("keep-me")));
    EXPECT_TRUE(cache.CanRelease(Get("other")));
    plain.SetLimits(0, 0);
    g_now += 500000;
    // Entries that hold no object age out too.
    plain.Trim();
    EXPECT_EQ(0, plain.count);
}

// A create that asks the same cache for other names (a model loading its
// textures) moves the entries; each object must still land under its own name.
keel::ResourceCache* g_nested = nullptr;
// Only names starting with "whole" ask for parts, and part names start with "part", so the nesting
// stops after one level.
int32_t CreateWithParts(const char* name, void** object) {
    std::string text(name);
    if (text.rfind("whole", 0) == 0) {
        for (int part = 0; part < 40; ++part) {
            std::string partName = "part" + std::to_string(part) + text;
            // Runs while the outer Get is still waiting for its object. An entry pointer or index
            // taken before the callback may be stale after it.
            g_nested->Get(partName.c_str(), nullptr, nullptr);
        }
    }
    return CreateName(name, object);
}

TEST_F(ResourceCacheTest, ACreateThatFillsTheSameCacheKeepsEveryObjectUnderItsName) {
    g_nested = &cache;
    cache.SetCallbacks(CreateWithParts, DestroyName, KeepSome);
    for (int i = 0; i < 20; ++i) {
        std::string name = "whole" + std::to_string(i);
        EXPECT_EQ(name, NameOf(Get(name.c_str())));
    }
    for (int i = 0; i < 20; ++i) {
        std::string name = "whole" + std::to_string(i);
        EXPECT_EQ(name, NameOf(Get(name.c_str())));  // found, not created again
        std::string part = "part7" + name;
        EXPECT_EQ(part, NameOf(Get(part.c_str())));
    }
    // Each whole makes 40 parts and itself, 41 objects, so 20 of them make 820. The second loop
    // adds none, and an equal count shows that no entry was doubled or lost.
    EXPECT_EQ(20 * 41, g_creates);
    EXPECT_EQ(20 * 41, cache.count);
    g_nested = nullptr;
}

}  // namespace
