// keel package builder.
//
// A PackageSet creates and edits "PACK" packages (keel/package/package_format.h)
// for the tools: up to 24 packages open at once, files and folder trees added
// from a base folder, entries found by name or hash, extracted to disk,
// listed through a callback, and copied between packages as stored. Each
// open package's index lives in memory; additions go to the disk at once,
// behind everything the package's header refers to, and the new index and
// header are written at Close: data and index first, synced to the disk,
// then the new name list under a temporary name, synced, then the header,
// which commits the change, and last the name list is renamed into place
// (a name list left under its temporary name by a kill is taken when it
// matches the header). A process that dies before Close leaves the package
// as it was at its last Close. A new package is built under a temporary
// name and gets its own name only at Close. Names are kept only in the name
// list beside each package (keel/package/pack_name_list.h).
//
// One writer at a time: opening a package for writing (new or existing)
// locks it, and a second writer, in this process or another, fails at once
// with a message saying that the package is being written by another
// process. Opening with PACK_OPEN_READ_ONLY takes no lock and writes
// nothing.
//
// Package names are paths relative to the base folder with a leading '\'
// (\maps\town\a.dat); case and '/' versus '\' do not matter.
// Messages (full package, duplicate names, names too long, stale name lists,
// write and size failures) are printed on standard output, or where
// SetOption(PACK_OPTION_MESSAGES, ...) sends them.
//
// Compression: AddFolder compresses files on PACK_OPTION_THREADS threads
// (1, the default: on the calling thread; 0 or less: one per processor the
// process may use; at most 64) while the calling thread walks the folders
// and writes the package. The package, its name list, the messages and the
// progress calls come out the same whatever the number of threads; only the
// walk runs a few files ahead of the one being written (the file filter is
// asked about them and they are opened; after a failure they are dropped).
// AddFiles does the same for a list of files; AddFile compresses on the
// calling thread.
//
// Threads: a PackageSet and its packages are used by one thread (besides
// the compressing threads it starts and ends within AddFolder and AddFiles).
// Ownership: CreatePackageSet hands out an object that is given back with
// Release, never deleted. PackFileInfo records are copies.
#pragma once

#include <cstdint>

#include "keel/export.h"
#include "keel/package/pack_name_list.h"
#include "keel/package/package_format.h"

namespace keel {

enum : int32_t {
    PACK_MAX_SLOTS = 24,
    PACK_OPTION_SPRITE_THRESHOLD = 0,  // value: bytes; 0 or negative: 0x20000
    PACK_OPTION_MESSAGES = 1,          // value: 0 standard output, 1 standard error, 2 none
    PACK_OPTION_THREADS = 2,           // value: compressing threads, see below; default 1
    // value: seconds since 1970, read as a uint32, that Close records as the
    // package's write time and AddFile and AddFolder record as the time of
    // every file they add afterwards, in place of the clock and the files'
    // own times, so that the same files give the same bytes (WriteRawEntry
    // keeps the time it is given); 0 (the default): the clock and the
    // files' times.
    PACK_OPTION_WRITE_TIME = 3,
    PACK_DEFAULT_SPRITE_THRESHOLD = 0x20000,
    PACK_MAX_BASE_FOLDER = 132,
    // openExisting values of Open besides 0 (create) and 1 (existing, for
    // writing): an existing package only read, never locked or written.
    PACK_OPEN_EXISTING = 1,
    PACK_OPEN_READ_ONLY = 2,
};

struct PackFileInfo {
    int32_t slot;  // -1 when not found
    int32_t index;
    uint32_t hash;
    uint32_t size;
    uint32_t storedSize;
    uint32_t flags;
    uint32_t modifyTime;  // from the name list; 0 when it has no record
    uint32_t crc;         // from the name list; 0 when it has no record
    char name[PACK_NAME_SIZE];  // from the name list; empty when it has no record
};

// What a running addition or extraction has done so far, handed to the
// progress callback after every file.
struct PackProgress {
    int32_t files;        // files added or extracted so far
    int64_t bytes;        // their length before compression
    const char* name;     // the package name of the last file
};

typedef int (*PackFileFilter)(const char* fullPath);
typedef int (*PackEnumerateCallback)(PackFileInfo* info, void* user);
typedef void (*PackProgressCallback)(const PackProgress* progress, void* user);

class KEEL_API PackageSet {
public:
    // Closes every slot and destroys the object.
    virtual void Release() = 0;
    // Writes back and frees a slot. True when everything changed reached the
    // disk (or nothing had changed); false, with a message naming the file
    // and the system's reason, when a write failed: the package then keeps
    // its contents of before the opening. False for a slot outside 0..23 or
    // not open.
    virtual bool Close(int32_t slot) = 0;
    // Fills out from the first slot whose index holds hash; false (slot -1) when none.
    virtual bool FindFile(uint32_t hash, PackFileInfo* out) = 0;

    // Opens a new (openExisting 0) or existing package; the slot, or -1 when
    // no slot is free or the file cannot be created, read or is no package.
    virtual int32_t Open(const char* path, int32_t openExisting, int32_t noDuplicateCheck) = 0;
    // Sets the folder files are added from; empty when null, empty or 132
    // characters or longer.
    virtual void SetBaseFolder(const char* folder) = 0;
    // PACK_OPTION_*; other options are ignored.
    virtual void SetOption(int32_t option, int32_t value) = 0;
    // Entries in the slot; 0 for a slot outside 0..23 or not open.
    virtual uint32_t GetEntryCount(int32_t slot) = 0;
    // Adds base folder + name (no leading separator); false when it cannot
    // be added (a name already present, a full package, a failed read or write).
    virtual bool AddFile(int32_t slot, const char* name) = 0;
    // Adds every file below base folder + folder ("." for the whole base
    // folder) that filter (when not null) accepts; false at the first file or
    // folder that fails.
    virtual bool AddFolder(int32_t slot, const char* folder, PackFileFilter filter) = 0;
    // FindFile of HashFileName(name); false when not found.
    virtual bool FindFileByName(const char* name, PackFileInfo* out) = 0;
    // Extracts the named entry of slot to outPath; false when missing or unreadable.
    virtual bool ExtractFileByName(int32_t slot, const char* name, const char* outPath) = 0;
    // Extracts every entry of slot whose name starts with prefix below
    // outFolder; *outCount receives the entries extracted. Each file replaces
    // an existing one whole. Names that would leave outFolder are refused with
    // a message. False for a bad slot or folder, or when an entry could not
    // be read or written (each such entry has its message).
    virtual bool ExtractAll(int32_t slot, int32_t* outCount, const char* outFolder,
                            const char* prefix) = 0;
    // Calls callback for every entry of every slot (a lower slot hides the
    // same hash in later ones) whose name starts with prefix; false when the
    // callback returns 0.
    virtual bool EnumerateFiles(PackEnumerateCallback callback, void* user, int32_t* outCount,
                                const char* prefix) = 0;
    // Copies the stored bytes of an entry into buffer; the stored length, or
    // 0 for a bad slot or index, a short buffer or a failed read.
    virtual uint32_t ReadRawEntry(int32_t slot, int32_t index, void* buffer,
                                  uint32_t bufferSize) = 0;
    // Puts an entry given in its stored form into package info->slot; false
    // for bad arguments, a full package or a failed write.
    virtual bool WriteRawEntry(const PackFileInfo* info, const void* storedBytes) = 0;
    // Kept for the interface's layout; always 0.
    virtual int32_t ReservedOperation(int32_t first, int32_t second) = 0;
    // Extracts the entry with hash in slot to outPath; false when missing or unreadable.
    virtual bool ExtractFileByHash(int32_t slot, uint32_t hash, const char* outPath) = 0;
    // Extracts entry index of slot to outPath; false when it cannot be read
    // or the file cannot be created.
    virtual bool ExtractEntry(int32_t slot, int32_t index, const char* outPath) = 0;
    // Calls callback after every file added or extracted (null: no calls).
    virtual void SetProgressCallback(PackProgressCallback callback, void* user) = 0;
    // Decodes entry index of slot into buffer (bufferSize bytes); the
    // decoded length, or 0 for a bad slot or index, a short buffer or an
    // entry that cannot be read.
    virtual uint32_t ReadEntryData(int32_t slot, int32_t index, void* buffer,
                                   uint32_t bufferSize) = 0;
    // Adds base folder + names[i] for i from 0 to count - 1, in that order,
    // as AddFile would one after the other, but compressing on
    // PACK_OPTION_THREADS threads as AddFolder does. False at the first file
    // that cannot be added (those before it are added; none after it).
    virtual bool AddFiles(int32_t slot, const char* const* names, int32_t count) = 0;

protected:
    virtual ~PackageSet() {}
};

// A new set with every slot free; null when UCL cannot be initialised or
// memory runs out.
KEEL_API PackageSet* CreatePackageSet();

}  // namespace keel
