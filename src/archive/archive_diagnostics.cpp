/*
 * Gathers evidence about a damaged archive and writes it to the log, using its own streams so that
 * the result does not depend on mapped pages. ReportBadEntry finds the archive's path in the set's
 * list file, tests that archive's tables through a fresh mapping, then calls DumpEntry, which
 * turns an entry index into a file position. LogFileCrc works separately, on a whole file. In both
 * paths the function that opens the stream closes it, and the helpers that read from it may return
 * early.
 */
#include "archive/archive_diagnostics.h"

#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive_list.h"
#include "archive/archive_set_impl.h"
#include "keel/platform/log.h"
#include "platform/check.h"
#include "platform/os/os.h"

namespace keel {

namespace {

enum : uint32_t { CRC_PIECE = 1048576 };

// Seeks to a 32-bit position also where long holds 32 bits.
bool SeekTo(FILE* file, uint32_t position) {
    // Where long has 64 bits the cast of LONG_MAX gives 0xFFFFFFFF, so this branch takes every
    // position.
    if (position <= static_cast<uint32_t>(LONG_MAX)) return fseek(file, static_cast<long>(position), SEEK_SET) == 0;
    // With a 32-bit long, position 3000000000 is reached by seeking to 2147483647 and then
    // 852516353 further.
    return fseek(file, LONG_MAX, SEEK_SET) == 0 &&
           fseek(file, static_cast<long>(position - static_cast<uint32_t>(LONG_MAX)), SEEK_CUR) == 0;
}

uint32_t Word(const uint8_t* bytes, uint32_t offset) {
    uint32_t value;
    memcpy(&value, bytes + offset, 4);
    return value;
}

// Needs storedSize above the header size, or the subtraction wraps. The CRC covers the same bytes
// as the one ReadEntry computes.
void LogStoredEntry(const uint8_t* stored, uint32_t storedSize) {
    uint32_t crc =
        static_cast<uint32_t>(crc32(0, stored + ARCHIVE_BLOCK_HEADER_SIZE, storedSize - ARCHIVE_BLOCK_HEADER_SIZE));
    // The two sizes are printed with the word at the higher offset first, so on a little-endian
    // machine a size of 0x100000002 shows as 00000001:00000002.
    LogWrite(LOG_LEVEL_ERROR,
             "archive entry dump: crc %08X stored crc %08X payload size %08X:%08X method word %08X "
             "content size %08X:%08X words %08X %08X",
             crc, Word(stored, 20), Word(stored, 12), Word(stored, 8), Word(stored, 16),
             Word(stored, 4), Word(stored, 0), Word(stored, 24), Word(stored, 28));
}

bool ReadStored(FILE* file, uint32_t position, uint32_t storedSize) {
    KEEL_CHECK(SeekTo(file, position), false);
    uint8_t* stored = static_cast<uint8_t*>(malloc(storedSize));
    KEEL_CHECK(stored != nullptr, false);
    // A failure from here on only clears ok, so that the buffer is still freed.
    bool ok = fread(stored, 1, storedSize, file) == storedSize;
    if (!ok) KEEL_REPORT_ASSERT("fread(stored, 1, storedSize, file) == storedSize");
    if (ok && storedSize <= ARCHIVE_BLOCK_HEADER_SIZE) {
        KEEL_REPORT_ASSERT("storedSize > 32");
        ok = false;
    }
    if (ok) LogStoredEntry(stored, storedSize);
    free(stored);
    return ok;
}

}  // namespace

// Takes only the header copy and the block table from archive, so it also works after
// ReleaseIndex.
bool DumpEntry(const ArchiveFile* archive, const char* path, uint32_t entryIndex) {
    KEEL_CHECK(path != nullptr && archive != nullptr, false);
    KEEL_CHECK(archive->blockData() != nullptr, false);
    KEEL_CHECK(entryIndex < archive->blockCount(), false);
    ArchiveHeader header;
    archive->GetHeader(&header);
    ArchiveBlockRecord record = archive->BlockRecord(entryIndex);
    // Record offsets count from the start of the data region: dataOffset 4096 and offset 512 give
    // position 4608.
    uint32_t position = static_cast<uint32_t>(header.dataOffset + record.offset);
    KEEL_CHECK(position != 0, false);
    KEEL_CHECK(record.storedSize != 0, false);
    FILE* file = os::OpenStream(path, "rb");
    KEEL_CHECK(file != nullptr, false);
    bool ok = ReadStored(file, position, static_cast<uint32_t>(record.storedSize));
    fclose(file);  // read only: nothing can be lost
    return ok;
}

namespace {

// Continues from the value in *crc, so the caller must seed it. On failure *size and *crc keep
// what was reached.
bool CrcOfStream(FILE* file, uint8_t* piece, long* size, uLong* crc) {
    KEEL_CHECK(fseek(file, 0, SEEK_END) == 0, false);
    *size = ftell(file);
    KEEL_CHECK(*size >= 0 && fseek(file, 0, SEEK_SET) == 0, false);
    for (long left = *size; left > 0;) {
        // A file of 2500000 bytes is read as 1048576, 1048576 and 402848.
        size_t want = left < static_cast<long>(CRC_PIECE) ? static_cast<size_t>(left) : static_cast<size_t>(CRC_PIECE);
        KEEL_CHECK(fread(piece, 1, want, file) == want, false);
        *crc = crc32(*crc, piece, static_cast<uInt>(want));
        left -= static_cast<long>(want);
    }
    return true;
}

bool CrcOfFile(const char* path, long* size, uLong* crc) {
    uint8_t* piece = static_cast<uint8_t*>(malloc(CRC_PIECE));
    KEEL_CHECK(piece != nullptr, false);
    FILE* file = os::OpenStream(path, "rb");
    bool ok = file != nullptr;
    if (!ok) KEEL_REPORT_ASSERT("file opened");
    ok = ok && CrcOfStream(file, piece, size, crc);
    if (file != nullptr) fclose(file);
    free(piece);
    return ok;
}

}  // namespace

bool LogFileCrc(const char* path, uint32_t value1, uint32_t value2) {
    uLong crc = crc32(0, nullptr, 0);
    long size = 0;
    bool ok = false;
    if (path == nullptr || path[0] == '\0') {
        KEEL_REPORT_ASSERT("path != nullptr && path[0] != '\\0'");
    } else {
        ok = CrcOfFile(path, &size, &crc);
    }
    LogWrite(LOG_LEVEL_ERROR, "file crc: %s size %ld values %08X %08X crc %08X", path != nullptr ? path : "",
             size, value1, value2, static_cast<uint32_t>(crc));
    return ok;
}

// ---- The set's bad-entry report -----------------------------------------------------------

template <class Record>
bool BasicArchiveSet<Record>::ReportBadEntry(const char* listPath, const ArchiveFile* archive,
                                             uint32_t archiveNo, uint32_t entryIndex) {
    KEEL_CHECK(listPath != nullptr && listPath[0] != '\0', false);
    ArchiveListReader list;
    KEEL_CHECK(list.Open(listPath), false);
    char line[KEEL_MAX_PATH];
    for (uint32_t lineNo = 0;; ++lineNo) {
        ListLine kind = list.Next(line);
        if (kind == ListLine::Empty) return true;
        if (kind == ListLine::Bad) return false;
        KEEL_CHECK(kind != ListLine::End, false);
        if (lineNo < archiveNo) continue;
        // The archive's path is built as the set built it when it opened it.
        char path[KEEL_MAX_PATH];
        if (!JoinArchivePath(archiveRoot_, line, path)) return false;
        // The set's own copy has no index any more: map the archive afresh.
        ArchiveFile fresh;
        // Called for what it logs: the entry is dumped whatever the outcome.
        if (fresh.Open(path)) fresh.VerifyTables(path);
        fresh.Close();
        KEEL_CHECK(DumpEntry(archive, path, entryIndex), false);
        return true;
    }
}

// The member template's body is in a source file, so both record types must be instantiated here
// to link.
template bool BasicArchiveSet<CompactMergedRecord>::ReportBadEntry(const char*, const ArchiveFile*,
                                                                   uint32_t, uint32_t);
template bool BasicArchiveSet<WideMergedRecord>::ReportBadEntry(const char*, const ArchiveFile*,
                                                                uint32_t, uint32_t);

}  // namespace keel
