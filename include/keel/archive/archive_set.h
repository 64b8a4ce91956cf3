// keel archive sets: the second package system's file provider.
//
// An archive set serves files from a list of archives (a text file naming one
// archive per line, ended by an empty line or the end of the file) and from a
// disk folder. Opening the set maps every archive and merges all their
// indexes into one table sorted by path hash; a lookup is one binary search.
// When two archives hold the same path, the one listed later wins, so later
// archives act as patches. A list line may end in LF or CR LF.
//
// The compact set (CreateArchiveSet) allows at most 1024 archives of fewer
// than 4,194,304 entries each and falls back to the wide set, which has no
// such limits. Every archive of a set must use the same path hash kind.
//
// Threads: after creation, OpenFile, FindEntry and OpenEntry may be called
// from any threads at once; references are interlocked.
// Ownership: every object here starts with one reference that its receiver
// gives back with Release; a handle and its content buffer keep the set
// alive. Nothing throws out of these calls.
#pragma once

#include <cstdint>

#include "keel/archive/data_buffer.h"
#include "keel/export.h"

namespace keel {

// Order of the sources in IFileProvider::OpenFile.
enum : int32_t {
    ARCHIVE_SEARCH_DISK_FIRST = 1,      // disk, then archives
    ARCHIVE_SEARCH_ARCHIVES_FIRST = 2,  // archives, then disk
    ARCHIVE_SEARCH_DISK_ONLY = 3,
    ARCHIVE_SEARCH_ARCHIVES_ONLY = 4,
};

struct ArchiveSetSettings {
    int32_t searchMode;     // ARCHIVE_SEARCH_*
    char archiveRoot[260];  // folder before every archive name of the list; may be empty
    char diskRoot[260];     // folder before every path served from disk; may be empty
};

struct ArchiveLocation {
    uint32_t entryIndex;  // position in its archive's index and block table
    uint32_t archiveNo;   // position of the archive in the list, from 0
};

// One file found by a provider; Open gives its whole content.
class KEEL_API IFileHandle {
public:
    // Always E_FAIL (0x80004005); *out (when given) is set to null.
    virtual int32_t QueryInterface(const void* interfaceId, void** out) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    // True and one reference to the content in *content; false when the
    // content cannot be read (a bad entry is logged).
    virtual bool Open(IDataBuffer** content) = 0;

protected:
    virtual ~IFileHandle() {}
};

class KEEL_API IFileProvider {
public:
    // Always E_FAIL (0x80004005); *out (when given) is set to null.
    virtual int32_t QueryInterface(const void* interfaceId, void** out) = 0;
    virtual int32_t AddRef() = 0;
    // At 0 the set closes its archives and is destroyed.
    virtual int32_t Release() = 0;
    // True and a handle for path (one leading '\' or '/' skipped) from the
    // first source of the search order that has it; false when none has it.
    virtual bool OpenFile(const char* path, IFileHandle** handle) = 0;

protected:
    virtual ~IFileProvider() {}
};

class KEEL_API IArchiveIndex {
public:
    virtual int32_t QueryInterface(const void* interfaceId, void** out) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    // True and where path is stored; false (silently) when no archive has it.
    virtual bool FindEntry(const char* path, ArchiveLocation* location) = 0;
    // True and the entry's content; false when it cannot be read.
    virtual bool OpenEntry(uint32_t entryIndex, uint32_t archiveNo, IDataBuffer** content) = 0;

protected:
    virtual ~IArchiveIndex() {}
};

// Opens the archives named by the list file: true and a set with one
// reference in *out. Tries the compact set first, then the wide one; false
// (an assertion report) when listPath, settings or out is null or neither
// set opens.
KEEL_API bool CreateArchiveSet(const char* listPath, const ArchiveSetSettings* settings,
                               IFileProvider** out);
// The same, building the wide set directly.
KEEL_API bool CreateWideArchiveSet(const char* listPath, const ArchiveSetSettings* settings,
                                   IFileProvider** out);

}  // namespace keel
