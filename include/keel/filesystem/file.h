// keel file interface.
//
// Every file the library opens, on disk or inside a package, is handed out as
// an IFile. Callers never create or delete file objects: they get one from the
// virtual file system (keel/filesystem/vfs.h) and give it back with Release,
// which closes it and keeps the object for the next opening.
//
// Threads: a file object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

class KEEL_API IFile {
public:
    // Copies up to count bytes from the current position; returns the count copied.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // Writes count bytes at the current position; returns the count written
    // (0 for files that cannot be written).
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
    // The whole content, loaded on the first call and kept until Close; null
    // when not available (empty file, file open for writing, failed read).
    virtual const void* GetBuffer() = 0;
    // origin 0 = start, 1 = current position, 2 = end; returns the new position.
    // Any other origin is refused: the position stays and is returned.
    virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual int32_t Tell() = 0;
    virtual uint32_t GetSize() = 0;

    // 1 for files served from a package, 0 for disk files.
    virtual int32_t IsInPackage() = 0;
    // Block-stored package entries (0 for every other file): whether the
    // entry is stored in blocks, how many, one block's length, and reading
    // one block (into *buffer, or a malloc'ed buffer stored there when
    // *buffer is null; the caller frees it). Each returns 0 on failure.
    virtual int32_t IsBlockStored() = 0;
    virtual int32_t GetBlockCount() = 0;
    virtual uint32_t GetBlockSize(int32_t block) = 0;
    virtual uint32_t ReadBlock(int32_t block, void** buffer) = 0;

    // Releases the handle and the content buffer; the object can be opened again.
    virtual void Close() = 0;
    // Close, then hand the object back to its class's cache.
    virtual void Release() = 0;
    virtual ~IFile() {}
};

}  // namespace keel
