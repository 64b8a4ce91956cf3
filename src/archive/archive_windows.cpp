/*
 * Serves ranges of an archive's data region from one process-wide table of mapped views. A request
 * rounds its offset down to a multiple of the step, looks for a slot with that owner and window
 * number, and maps the window only on a miss. The table keeps a reference on each view it holds,
 * and every successful request adds one for its caller. Public functions take the lock themselves,
 * while the helpers above them expect it to be held.
 */
#include "archive/archive_windows.h"

#include "platform/os/os.h"

namespace keel {

namespace {

struct Window {
    uint64_t owner;  // 0: the slot is free
    uint64_t number; // window number in the owner's data region
    MappedView* view;
    // Value of clock at the latest hand-out: it counts acquisitions, not time, and the smallest
    // value is evicted first.
    uint64_t lastUse;
};

struct WindowCache {
    uint32_t step = 0;   // 0: the build's own choice
    uint32_t count = ARCHIVE_WINDOW_COUNT;
    uint64_t nextOwner = 1;
    uint64_t clock = 0;
    Window slots[ARCHIVE_WINDOW_SLOTS_MAX] = {};
};

WindowCache& Cache() {
    static WindowCache cache;
    return cache;
}

os::CriticalSection& CacheLock() {
    static os::CriticalSection lock;
    return lock;
}

// Made while the library loads, so that no two threads race to make them.
os::CriticalSection& g_lockAtLoad = CacheLock();
WindowCache& g_cacheAtLoad = Cache();

uint32_t StepOf(const WindowCache& cache) { return cache.step != 0 ? cache.step : ARCHIVE_WINDOW_STEP; }

void FreeSlot(Window& window) {
    if (window.view != nullptr) window.view->Release();
    window = Window{};
}

// The slot to fill: a free one among the first count, else the least recently used.
Window& SlotToFill(WindowCache& cache) {
    Window* oldest = &cache.slots[0];
    for (uint32_t i = 0; i < cache.count; ++i) {
        Window& w = cache.slots[i];
        if (w.owner == 0) return w;
        if (w.lastUse < oldest->lastUse) oldest = &w;
    }
    FreeSlot(*oldest);
    return *oldest;
}

}  // namespace

bool ArchiveUsesWindows() {
    os::ScopedLock hold(CacheLock());
    return Cache().step != 0 || sizeof(void*) < 8;
}

uint64_t NewArchiveWindowOwner() {
    os::ScopedLock hold(CacheLock());
    return Cache().nextOwner++;
}

bool AcquireArchiveWindow(uint64_t owner, MappedFile* file, uint64_t dataOffset, uint64_t dataSize,
                          uint64_t offset, uint32_t size, MappedView** view, const uint8_t** data) {
    os::ScopedLock hold(CacheLock());
    WindowCache& cache = Cache();
    uint64_t step = StepOf(cache);
    uint64_t number = offset / step;
    uint64_t start = number * step;
    // Neighbouring windows overlap by one step. With a 4 MiB step, offset 5 MiB gives number 1 and
    // start 4 MiB, and the view runs to 12 MiB or to the end of the region, whichever comes first.
    uint64_t length = dataSize - start < 2 * step ? dataSize - start : 2 * step;
    // An entry of at most one step that starts before start + step ends before start + 2 * step,
    // so the second test only refuses ranges that pass the end of the region.
    if (size > step || offset + size > start + length) return false;
    Window* found = nullptr;
    for (uint32_t i = 0; i < cache.count && found == nullptr; ++i)
        if (cache.slots[i].owner == owner && cache.slots[i].number == number) found = &cache.slots[i];
    if (found == nullptr) {
        MappedView* mapped = nullptr;
        // Regions of an archive below 4 GiB: the position fits in 32 bits.
        if (!file->MapView(static_cast<uint32_t>(dataOffset + start), static_cast<uint32_t>(length), &mapped))
            return false;
        // The slot is chosen after the mapping succeeded, so a failed mapping evicts nothing.
        found = &SlotToFill(cache);
        *found = Window{owner, number, mapped, 0};
    }
    found->lastUse = ++cache.clock;
    found->view->AddRef();
    *view = found->view;
    *data = found->view->GetData() + (offset - start);
    return true;
}

void DropArchiveWindows(uint64_t owner) {
    // Free slots carry owner 0, so that number must not be matched.
    if (owner == 0) return;
    os::ScopedLock hold(CacheLock());
    for (Window& w : Cache().slots)
        if (w.owner == owner) FreeSlot(w);
}

void SetArchiveWindowsForTest(uint32_t step, uint32_t count) {
    os::ScopedLock hold(CacheLock());
    WindowCache& cache = Cache();
    // Window numbers count in steps, so windows cut with the old step would answer later look-ups
    // with the wrong range.
    for (Window& w : cache.slots) FreeSlot(w);
    cache.step = step;
    cache.count = step == 0 || count == 0 ? ARCHIVE_WINDOW_COUNT
                                          : (count < ARCHIVE_WINDOW_SLOTS_MAX ? count : ARCHIVE_WINDOW_SLOTS_MAX);
}

uint32_t ArchiveWindowsHeld() {
    os::ScopedLock hold(CacheLock());
    uint32_t n = 0;
    for (const Window& w : Cache().slots) n += w.owner != 0 ? 1 : 0;
    return n;
}

}  // namespace keel
