/*
 * Exercises a small object cache in its three modes: objects made with new, objects destroyed
 * through their own Release, and raw memory. Get reuses a kept object or makes one, and Put keeps
 * up to four and destroys the surplus. The tests see this through counters of living or released
 * objects, so each test must account for what it took out.
 */
#include "filesystem/object_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Atomic because the threads of the last test construct and destroy objects at the same time.
std::atomic<int> g_alive{0};

struct Counted {
    Counted() { ++g_alive; }
    virtual ~Counted() { --g_alive; }
    int value = 0;
};

TEST(ObjectCacheTest, SurplusIsDestroyedAndCachedObjectsAreReused) {
    g_alive = 0;
    {
        keel::ObjectCache<Counted> cache(keel::OBJECT_CACHE_NEW);
        std::vector<Counted*> taken;
        for (int i = 0; i < 5; ++i) taken.push_back(cache.Get());
        EXPECT_EQ(5, g_alive);
        for (auto* o : taken) cache.Put(o);
        EXPECT_EQ(4, g_alive);  // the fifth did not fit

        std::set<Counted*> reused;
        for (int i = 0; i < 4; ++i) reused.insert(cache.Get());
        EXPECT_EQ(4u, reused.size());
        // Four distinct pointers, all from the first round, show that Get drew on the kept
        // objects.
        for (auto* o : reused) EXPECT_NE(taken.end(), std::find(taken.begin(), taken.end(), o));
        EXPECT_EQ(4, g_alive);  // no new object was made
        for (auto* o : reused) cache.Put(o);
        cache.Clear();
        EXPECT_EQ(0, g_alive);
        // Leaves one object in the cache after Clear, so that the destructor has something to
        // destroy when the scope ends.
        cache.Put(cache.Get());
    }
    EXPECT_EQ(0, g_alive);  // the destructor clears the cache
}

struct SelfReleasing {
    static int released;
    void Release() {
        ++released;
        delete this;
    }
};
int SelfReleasing::released = 0;

TEST(ObjectCacheTest, ReleaseModeDestroysThroughRelease) {
    keel::ObjectCache<SelfReleasing> cache(keel::OBJECT_CACHE_RELEASE);
    std::vector<SelfReleasing*> objects;
    for (int i = 0; i < 6; ++i) objects.push_back(cache.Get());
    for (auto* o : objects) cache.Put(o);
    // Six were put back and four fit, so two were released at once; Clear then releases the other
    // four.
    EXPECT_EQ(2, SelfReleasing::released);
    cache.Clear();
    EXPECT_EQ(6, SelfReleasing::released);
}

TEST(ObjectCacheTest, RawModeHandsOutZeroedMemory) {
    struct Plain { int a; int b; };
    keel::ObjectCache<Plain> cache(keel::OBJECT_CACHE_RAW);
    Plain* p = cache.Get();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, p->a);
    cache.Put(p);
}

TEST(ObjectCacheTest, ConcurrentGetAndPutLoseNothing) {
    g_alive = 0;
    {
        keel::ObjectCache<Counted> cache(keel::OBJECT_CACHE_NEW);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&cache] {
                // A thread holds two objects at a time, so up to 16 are out against four places.
                // The cache thus runs both empty and full, and both paths meet under contention.
                for (int i = 0; i < 2000; ++i) {
                    Counted* a = cache.Get();
                    Counted* b = cache.Get();
                    a->value++;
                    b->value++;
                    cache.Put(a);
                    cache.Put(b);
                }
            });
        for (auto& t : threads) t.join();
        // With all objects put back, only the kept ones may still live; a higher count would mean
        // a leaked object.
        EXPECT_LE(g_alive, 4);
    }
    EXPECT_EQ(0, g_alive);
}

}  // namespace
