// Reading and testing every entry of one archive.
#include "keel/archive/archive_check.h"

#include <cstring>

#include "archive/archive_file.h"
#include "keel/archive/archive_format.h"
#include "platform/check.h"

namespace keel {

namespace {

// True when entry i of the archive has an empty block record.
bool IsEmptyRecord(const ArchiveFile& archive, uint32_t i) {
    ArchiveBlockRecord record;
    memcpy(&record, archive.blockData() + static_cast<size_t>(i) * ARCHIVE_BLOCK_RECORD_SIZE, sizeof record);
    return record.storedSize == 0;
}

uint32_t KeyOf(const ArchiveFile& archive, uint32_t i) {
    ArchiveIndexEntry entry;
    memcpy(&entry, archive.indexData() + static_cast<size_t>(i) * ARCHIVE_INDEX_ENTRY_SIZE, sizeof entry);
    return entry.key;
}

// Reads entry i whole; false when it fails any test. A bad entry's size or
// CRC raises the archive's own exception, caught here as the set does.
bool ReadsBack(const ArchiveFile& archive, uint32_t i) {
    IDataBuffer* content = nullptr;
    bool ok = false;
    try {
        ok = archive.ReadEntry(i, &content);
    } catch (const BadArchiveEntry&) {
        ok = false;
    }
    if (content != nullptr) content->Release();
    return ok;
}

}  // namespace

bool CheckArchive(const char* path, ArchiveCheckResult* result, ArchiveCheckCallback report, void* user) {
    KEEL_CHECK(path != nullptr && result != nullptr, false);
    memset(result, 0, sizeof *result);
    ArchiveFile archive;
    if (!archive.Open(path)) return false;
    result->tablesOk = archive.VerifyTables(path);
    uint32_t count = archive.indexCount() < archive.blockCount() ? archive.indexCount() : archive.blockCount();
    result->entries = archive.indexCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (IsEmptyRecord(archive, i)) {
            ++result->empty;
            continue;
        }
        ++result->checked;
        if (ReadsBack(archive, i)) continue;
        ++result->bad;
        if (report != nullptr) report(i, KeyOf(archive, i), user);
    }
    archive.Close();
    return true;
}

}  // namespace keel
