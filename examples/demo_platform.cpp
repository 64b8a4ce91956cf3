// Platform services: unique identifiers and the machine id, a report file
// with a warning, the handle pool, the resource cache, threads and timing,
// and the small polygon.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "demo.h"
#include "keel/client/resource_cache.h"
#include "keel/keel.h"
#include "keel/platform/handle_pool.h"
#include "keel/platform/identity.h"
#include "keel/platform/report_file.h"
#include "keel/platform/small_polygon.h"
#include "keel/platform/threads.h"

// The helpers run one after another and print what their service gave back. They pass no objects
// to each other; what they share is the library's root path, which ShowReportFile points at the
// work folder and then back at the data folder. The cache and the worker thread call back through
// plain function pointers, so CreateTexture, DestroyTexture and CountTo work on void pointers that
// they cast back to the type their caller set up.
void DemoPlatform(const DemoContext& ctx);

namespace {

void ShowIdentifiers() {
    for (int i = 0; i < 3; ++i) {
        keel::UniqueId id;
        keel::CreateUniqueId(&id);
        const uint8_t* a = id.hardwareAddress;
        std::printf("  unique id: sequence %u, random %08X, address %02X:%02X:%02X:%02X:%02X:%02X\n", id.sequence,
                    id.random, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
    // The array starts without defined content, so its bytes may be printed only when the call
    // reports success.
    uint8_t machine[16];
    if (keel::ComputeMachineId(machine)) {
        std::printf("  machine id: ");
        for (uint8_t b : machine) std::printf("%02x", b);
        std::printf("\n");
    } else {
        std::printf("  machine id: not available (no adapter with a hardware address)\n");
    }
    uint32_t insideIp = 0, outsideIp = 0;
    int examined = keel::QueryAdapters(nullptr, &insideIp, nullptr, &outsideIp, keel::ADAPTER_PREFIX_192_168, 6);
    std::printf("  adapters examined: %d\n", examined);
}

void ShowReportFile(const DemoContext& ctx) {
    keel::SetRootPath(ctx.workFolder);
    keel::ReportFile report;
    if (!report.Init("reports", "demo", 64 * 1024)) return;
    report.Printf(keel::REPORT_LEVEL_NOTE, "loading %d maps", 3);
    report.Write(keel::REPORT_LEVEL_WARNING, "map town has no music", -1);
    std::printf("  report closed: %d, levels seen: 0x%X\n", report.Close(), report.GetLevelsSeen());
    // The outer loop walks the folders under reports, the inner one the files in each. Because ec
    // is passed, a folder that cannot be opened gives an end iterator instead of an exception, and
    // its loop does not run.
    std::error_code ec;
    for (const auto& day : std::filesystem::directory_iterator(std::string(ctx.workFolder) + "/reports", ec))
        for (const auto& file : std::filesystem::directory_iterator(day.path(), ec))
            std::printf("  report file: reports/%s/%s\n", day.path().filename().string().c_str(),
                        file.path().filename().string().c_str());
    keel::SetRootPath(ctx.dataFolder);
}

void ShowHandlePool() {
    keel::HandlePool pool;
    pool.Init(8);
    int a = pool.Acquire(true), b = pool.Acquire(true), c = pool.Acquire(true);
    pool.ReleaseHandle(b);
    pool.Claim(6);
    std::printf("  handles %d %d %d, released %d, claimed 6; in use:", a, b, c, b);
    // Zero is both the starting value and the end mark, so it cannot stand for a handle here. Each
    // call passes the handle found last to get the next one.
    for (int h = pool.NextUsed(0); h != 0; h = pool.NextUsed(h)) std::printf(" %d", h);
    std::printf("\n");
}

// Allocates the object and hands it over through the out parameter; the matching delete is in
// DestroyTexture. The string holds its own copy of the name.
int32_t CreateTexture(const char* name, void** object) {
    *object = new std::string(std::string("texture of ") + name);
    return 1;
}
// The cast has to name the type CreateTexture allocates, since a void pointer cannot run the
// string's destructor.
void DestroyTexture(void* object, int32_t) { delete static_cast<std::string*>(object); }

void ShowResourceCache() {
    keel::ResourceCache cache;
    cache.SetCallbacks(CreateTexture, DestroyTexture, nullptr);
    uint32_t key = 0;
    // Both variables live across the two calls for grass.png, so the second Get receives whatever
    // the first one left in them.
    int32_t hint = -1;
    void* first = cache.Get("textures\\grass.png", &key, &hint);
    void* again = cache.Get("textures\\grass.png", &key, &hint);
    cache.Get("textures\\stone.png", nullptr, nullptr);
    std::printf("  cache: \"%s\", same object again: %s, %d entries\n", static_cast<std::string*>(first)->c_str(),
                first == again ? "yes" : "no", cache.count);
}

void CountTo(void* total) {
    for (int i = 0; i < 1000; ++i) ++*static_cast<int*>(total);
}

void ShowThreadsAndTiming() {
    keel::Stopwatch watch;
    watch.Start();
    int total = 0;
    keel::Thread worker;
    worker.Start(CountTo, &total);
    // The worker changes total without a lock, so it may be read only after Wait; an earlier read
    // would race with the thread.
    worker.Wait();
    keel::SleepMilliseconds(20);
    std::printf("  worker counted to %d; about %u ms passed\n", total, watch.ElapsedMilliseconds());
    keel::SetRandomSeed(2024);
    std::printf("  dice:");
    for (int i = 0; i < 5; ++i) std::printf(" %u", keel::RandomBelow(6) + 1);
    std::printf("\n");
}

void ShowPolygon() {
    keel::SmallPolygon square;
    square.Clear();
    const int xs[] = {0, 10, 10, 0}, ys[] = {0, 0, 10, 10};
    for (int i = 0; i < 4; ++i) {
        square.x[i] = xs[i];
        square.y[i] = ys[i];
    }
    // The corners start at (0, 0) to (10, 10). Moved by (7, 5) they span x 7 to 17 and y 5 to 15,
    // so the centre is (12, 10) and the point (6, 6) lies outside, to the left.
    square.count = 4;
    square.Move(7, 5);
    int cx, cy;
    square.Center(&cx, &cy);
    std::printf("  square moved north-east: centre (%d, %d), contains (6, 6): %d\n", cx, cy, square.Contains(6, 6));
}

}  // namespace

void DemoPlatform(const DemoContext& ctx) {
    DemoSection("Platform services");
    ShowIdentifiers();
    ShowReportFile(ctx);
    ShowHandlePool();
    ShowResourceCache();
    ShowThreadsAndTiming();
    ShowPolygon();
}
