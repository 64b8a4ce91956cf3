// keel memory-mapped files and views.
//
// A MappedFile owns an open file and a mapping of the whole of it; MapView
// maps any byte range of it into memory, hiding the platform's rule that a
// view starts at a multiple of the allocation granularity. Both objects are
// reference counted: they start with one reference, AddRef and Release are
// interlocked, and the last Release destroys the object. Every view holds a
// reference on its file, so a file stays open until its owner and all its
// views are released. Sizes and offsets are 32-bit: files of 4 GiB or more
// open, but GetSize fails on them and so does any view reaching past 4 GiB.
//
// Threads: references may be taken and dropped on any thread, and views of
// one file may be mapped from several threads; MappedViewBytes is kept
// atomically.
// Ownership: OpenMappedFile and MapView hand out one reference, which the
// caller gives back with Release; nothing is ever deleted by the caller.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

// Access values: the low three bits choose the mode; the whole value is kept
// and handed to the platform as the view access when views are mapped.
enum : uint32_t {
    MAPPED_COPY_ON_WRITE = 1,
    MAPPED_READ_WRITE = 2,
    MAPPED_READ_ONLY = 4,
};

class MappedView;

class KEEL_API MappedFile {
public:
    // Always E_FAIL (0x80004005); *out (when given) is set to null.
    virtual int32_t QueryInterface(const void* interfaceId, void** out) = 0;
    // The new reference count.
    virtual int32_t AddRef() = 0;
    // The new reference count; at 0 the file is closed and destroyed.
    virtual int32_t Release() = 0;
    // 1 and a new view of size bytes at offset in *out (size 0: from offset to
    // the end of the file); 0 when out is null, the range is not in the file or
    // the system refuses.
    virtual int MapView(uint32_t offset, uint32_t size, MappedView** out) = 0;
    // 1 and the file's current length in *out; 0 when out is null, the status
    // cannot be read or the file holds 4 GiB or more.
    virtual int GetSize(uint32_t* out) = 0;

protected:
    virtual ~MappedFile() {}
};

class KEEL_API MappedView {
public:
    // Always E_FAIL (0x80004005); *out (when given) is set to null.
    virtual int32_t QueryInterface(const void* interfaceId, void** out) = 0;
    virtual int32_t AddRef() = 0;
    // At 0 the view is unmapped and its reference on the file dropped.
    virtual int32_t Release() = 0;
    // The number of bytes requested.
    virtual uint32_t GetSize() = 0;
    // The first requested byte; valid until the last Release.
    virtual uint8_t* GetData() = 0;

protected:
    virtual ~MappedView() {}
};

// Opens path with access 1 (copy on write), 2 (read and write) or 4 (read
// only) and maps the whole file: 1 and a file with one reference in *out.
// 0 (nothing opened) when path or out is null, access & 7 is another value,
// or the file cannot be opened or mapped (an empty file cannot be mapped).
KEEL_API int OpenMappedFile(const char* path, uint32_t access, MappedFile** out);

// The number of bytes mapped by all live views (the platform's view
// lengths); 2 GiB - 1 (0x7FFFFFFF) while more than that is mapped.
KEEL_API int32_t MappedViewBytes();

}  // namespace keel
