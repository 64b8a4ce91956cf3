/*
 * Keeps one process-wide table of open files, keyed by a nonzero integer, so that the files still
 * open can be written to the log with path, size and opening time. Registering adds a record and
 * unregistering takes it out again; lookups, counts and the report read what is left between the
 * two. Those calls hold the registry's one lock from start to end. The held-bytes counter lives
 * outside the table and the lock, changes through atomic operations, and meets the records only in
 * the report's summary.
 */
#include "keel/archive/open_file_registry.h"

#include <ctime>
#include <map>

#include "archive/open_file_registry_internal.h"
#include "keel/platform/log.h"
#include "keel/platform/mapped_file.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"

namespace keel {

namespace {

struct Registry {
    os::CriticalSection openFilesLock;
    std::map<uintptr_t, OpenFileRecord> openFiles;
};

Registry& TheRegistry() {
    // Built on the first call, so static initializers elsewhere can already register files.
    static Registry registry;
    return registry;
}

volatile int32_t g_heldBytes = 0;

bool Insert(Registry& r, uintptr_t key, const OpenFileRecord& record) {
    try {
        // emplace leaves an existing record untouched and yields false, so a duplicate key fails
        // just as running out of memory does.
        return r.openFiles.emplace(key, record).second;
    } catch (...) {
        return false;
    }
}

void LogRecord(uintptr_t key, const OpenFileRecord& record) {
    struct tm local = {};
    os::LocalTime(static_cast<time_t>(record.openTime), &local);
    LogWrite(LOG_LEVEL_ERROR, "open file %p: %s, %u bytes, opened %04d-%02d-%02d %02d:%02d:%02d",
             reinterpret_cast<void*>(key), record.path, record.size, local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

bool RegisterOpenFile(uintptr_t key, const char* path, uint32_t size) {
    Registry& r = TheRegistry();
    os::ScopedLock lock(r.openFilesLock);
    KEEL_CHECK(key != 0 && path != nullptr, false);
    OpenFileRecord record;
    CopyText(record.path, path);  // a record for people: a long path is kept cut
    record.size = size;
    record.openTime = static_cast<int32_t>(time(nullptr));
    KEEL_CHECK(Insert(r, key, record), false);
    return true;
}

bool UnregisterOpenFile(uintptr_t key) {
    Registry& r = TheRegistry();
    os::ScopedLock lock(r.openFilesLock);
    KEEL_CHECK(key != 0, false);
    // erase returns 0 for an unknown key, so unregistering the same key twice fails the second
    // time.
    KEEL_CHECK(r.openFiles.erase(key) == 1, false);
    return true;
}

bool ReportOpenFiles() {
    Registry& r = TheRegistry();
    // Held through the logging, so the listed records and their total describe one state of the
    // table.
    os::ScopedLock lock(r.openFilesLock);
    uint64_t total = 0;
    for (const auto& entry : r.openFiles) {
        LogRecord(entry.first, entry.second);
        total += entry.second.size;
    }
    LogWrite(LOG_LEVEL_INFO, "open files: %u, %llu bytes; mapped view bytes %d, held bytes %d",
             static_cast<uint32_t>(r.openFiles.size()), static_cast<unsigned long long>(total),
             MappedViewBytes(), HeldBytes());
    return true;
}

void AddHeldBytes(int32_t n) { os::AtomicAdd(&g_heldBytes, n); }
void SubHeldBytes(int32_t n) { os::AtomicAdd(&g_heldBytes, -n); }
// Adding 0 changes nothing, so the result is the current count.
int32_t HeldBytes() { return os::AtomicAdd(&g_heldBytes, 0); }

bool FindOpenFile(uintptr_t key, OpenFileRecord* out) {
    Registry& r = TheRegistry();
    os::ScopedLock lock(r.openFilesLock);
    auto it = r.openFiles.find(key);
    if (it == r.openFiles.end()) return false;
    // Copied under the lock; a null out only asks whether the key is registered.
    if (out != nullptr) *out = it->second;
    return true;
}

uint32_t OpenFileCount() {
    Registry& r = TheRegistry();
    os::ScopedLock lock(r.openFilesLock);
    return static_cast<uint32_t>(r.openFiles.size());
}

void ResetOpenFilesForTest() {
    Registry& r = TheRegistry();
    os::ScopedLock lock(r.openFilesLock);
    r.openFiles.clear();
    os::AtomicExchange(&g_heldBytes, 0);
}

}  // namespace keel
