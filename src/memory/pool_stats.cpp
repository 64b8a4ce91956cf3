// The pool statistics file: 3268 little-endian bytes, the magic 0x15012010
// followed by one (blockSize, count) entry per class in class order; an
// entry whose count is not positive is eight zero bytes. It is read and
// written whole, in binary mode.
#include <cstdio>
#include <cstring>

#include "keel/platform/log.h"
#include "memory/pool_internal.h"
#include "platform/os/os.h"
#include "platform/os/os_file_control.h"
#include "platform/os/os_replace.h"

namespace keel {

static uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int PoolTakeStats(const uint8_t* bytes, size_t size) {
    PoolGlobals& s = PoolState();
    if (s.table == nullptr || size != POOL_STATS_FILE_SIZE) return 0;
    if (ReadU32(bytes) != POOL_STATS_MAGIC) return 0;
    for (int32_t i = 0; i < POOL_CLASS_COUNT; ++i) {
        const uint8_t* entry = bytes + 4 + 8 * i;
        const uint32_t blockSize = ReadU32(entry);
        const int32_t count = int32_t(ReadU32(entry + 4));
        const int32_t cls = PoolClassIndex(blockSize);
        // Entries are matched by their block size, not by their position.
        if (count >= 1 && count <= int32_t(POOL_STATS_MAX_COUNT) && cls >= 0) {
            s.table[cls].savedCount = count;
        }
    }
    return 1;
}

int PoolLoadStats() {
    PoolGlobals& s = PoolState();
    if (s.statsPath[0] == 0) return 1;
    FILE* f = os::OpenStream(s.statsPath, "rb");
    if (f == nullptr) return 0;
    // One byte more than the file's size tells a long file from a whole one.
    uint8_t bytes[POOL_STATS_FILE_SIZE + 1];
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);  // read only: nothing can be lost
    return PoolTakeStats(bytes, got);
}

int32_t PoolBlendCount(int32_t blocksCreated, int32_t savedCount) {
    if (savedCount == 0) return blocksCreated;
    // Wide arithmetic: three times a large saved count does not fit 32 bits.
    int64_t blended = (int64_t(blocksCreated) + 3 * int64_t(savedCount)) / 4;
    return blended > POOL_STATS_MAX_COUNT ? int32_t(POOL_STATS_MAX_COUNT) : int32_t(blended);
}

// The file is replaced whole: written beside the old one, synced and
// renamed over it, so a failed save leaves the counts of the last run.
int PoolSaveStats() {
    PoolGlobals& s = PoolState();
    if (s.table == nullptr) return 0;
    if (s.statsPath[0] == 0) return 1;
    uint8_t bytes[POOL_STATS_FILE_SIZE];
    std::memset(bytes, 0, sizeof bytes);
    WriteU32(bytes, POOL_STATS_MAGIC);
    for (int32_t i = 0; i < POOL_CLASS_COUNT; ++i) {
        const PoolClass& c = s.table[i];
        const int32_t blended = PoolBlendCount(c.blocksCreated, c.savedCount);
        if (blended > 0) {
            WriteU32(bytes + 4 + 8 * i, c.blockSize);
            WriteU32(bytes + 8 + 8 * i, uint32_t(blended));
        }
    }
    os::Replacement out;
    os::ReplaceResult begun = os::BeginReplacement(s.statsPath, &out);
    bool ok = begun == os::ReplaceResult::Ready && os::StreamWrite(out.stream, bytes, sizeof bytes) &&
              os::CommitReplacement(&out);
    if (ok) return 1;
    char reason[256] = "it is being written by another process";
    if (begun != os::ReplaceResult::Busy) os::ErrorText(os::LastError(), reason, sizeof reason);
    os::AbandonReplacement(&out);
    LogWrite(LOG_LEVEL_ERROR, "cannot write the pool statistics file %s: %s", s.statsPath, reason);
    return 0;
}

}  // namespace keel
