// keel archive writer.
//
// Writes archive files (keel/archive/archive_format.h) that the archive reader
// and the archive sets accept: entries are compressed and streamed into the
// data region as they are added; Finish then writes the block table and the
// index, sorted by key (entries with equal keys keep the order they were
// added in), the table CRC and, last, the header. The archive is built under
// a temporary name beside its path ("." + name + ".keel-new") and renamed
// over the path only when Finish has put all of it on the disk: an old
// archive at the path stays whole until then, and an unfinished or failed
// one never appears there. One writer at a time: a second writer of the
// same path is refused while the first is at work.
//
// Entries are named by the paths the file system will ask for (for example
// "maps\town\npc.txt", without a leading separator; '/' and '\' and the case
// of ASCII letters do not matter, as HashPath normalises them). Methods:
// ARCHIVE_METHOD_PLAIN, ARCHIVE_METHOD_ZLIB (compress2), ARCHIVE_METHOD_UCL
// (NRV2B, level 5). The method asked for is used even where it does not
// shrink the content. An empty plain entry is stored with one zero byte of
// payload, since the reader refuses entries of 32 bytes or less.
// An archive holds at least one entry and stays below 4 GiB.
//
// Threads: one thread at a time per writer.
// Ownership: the writer owns the file it writes until Finish or Abandon; the
// caller keeps every path and content it passes in.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

struct ArchiveWriterState;

class KEEL_API ArchiveWriter {
public:
    ArchiveWriter();
    // Abandons an archive that was not finished.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Starts a new archive for path whose keys use hashKind and whose check
    // values use checkKind (each 1..4). False when a kind is out of range or
    // an archive is already being written by this writer (both assertion
    // reports), when another writer is writing path ("... is being written by
    // another process") or the file cannot be created.
    bool Create(const char* path, uint8_t hashKind, uint8_t checkKind);
    // Stores size bytes of content under path with method. False, and
    // nothing stored, when no archive is being written, the path does not
    // hash (empty, over 259 bytes, not convertible), a lookup of path would
    // find an entry added before (the same path, or a colliding one), the
    // method is unknown, compression fails or the archive would reach 4 GiB.
    // A failed write breaks the archive: Finish then fails.
    bool AddEntry(const char* path, const void* content, uint32_t size, uint8_t method);
    // Stores the whole disk file at diskPath under path; false as AddEntry,
    // or when the file cannot be read.
    bool AddFile(const char* diskPath, const char* path, uint8_t method);
    // Stores every file below the disk folder diskFolder under path joined
    // with its path below the folder ('\' between the parts; an empty path
    // stores them under their path below the folder). False when the folder
    // cannot be listed or any file is refused (the others are still stored).
    bool AddFolder(const char* diskFolder, const char* path, uint8_t method);
    // Writes the tables and the header, puts the file on the disk and
    // renames it over the path. False when no archive is being written, it
    // holds no entry, or a write, the sync or the rename failed (the reason
    // is in GetLastError); nothing at the path has changed then.
    bool Finish();
    // Drops an unfinished archive; nothing at the path has changed.
    void Abandon();

    // Entries stored so far in the archive being written (or last finished).
    uint32_t GetEntryCount() const;
    // Why the last operation failed, for messages; empty after a success.
    const char* GetLastError() const;

private:
    ArchiveWriterState* state_;
};

}  // namespace keel
