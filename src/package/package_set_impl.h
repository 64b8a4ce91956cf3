// The package builder behind the PackageSet interface. Its operations are
// spread over package_set*.cpp by theme: opening and closing, adding,
// extracting and listing, raw entries.
#pragma once

#include <cstdint>
#include <vector>

#include "keel/package/package_set.h"
#include "package/pack_add_queue.h"
#include "package/pack_entry_reader.h"
#include "package/pack_entry_writer.h"
#include "package/pack_file.h"

namespace keel {

enum : int32_t { PACK_SLOT_PATH_SIZE = 262 };

struct PackageSlot {
    PackFile file;
    bool open = false;
    bool readOnly = false;  // opened with PACK_OPEN_READ_ONLY: never locked or written
    PackHeader header = {};
    PackHeader onDisk = {};  // the header the file holds, put back when a commit fails
    PackIndexEntry* index = nullptr;
    uint32_t dataEnd = 0;
    uint8_t dirty = 0;
    uint8_t noDuplicateCheck = 0;
    char path[PACK_SLOT_PATH_SIZE] = "";
    // dataEnd when the slot was opened: everything before it may be referred
    // to by the header and index on disk, so it is never written over.
    uint32_t sessionStart = 0;
};

class PackageSetImpl final : public PackageSet {
public:
    PackageSetImpl();

    void Release() override;
    bool Close(int32_t slot) override;
    bool FindFile(uint32_t hash, PackFileInfo* out) override;
    int32_t Open(const char* path, int32_t openExisting, int32_t noDuplicateCheck) override;
    void SetBaseFolder(const char* folder) override;
    void SetOption(int32_t option, int32_t value) override;
    uint32_t GetEntryCount(int32_t slot) override;
    bool AddFile(int32_t slot, const char* name) override;
    bool AddFolder(int32_t slot, const char* folder, PackFileFilter filter) override;
    bool FindFileByName(const char* name, PackFileInfo* out) override;
    bool ExtractFileByName(int32_t slot, const char* name, const char* outPath) override;
    bool ExtractAll(int32_t slot, int32_t* outCount, const char* outFolder,
                    const char* prefix) override;
    bool EnumerateFiles(PackEnumerateCallback callback, void* user, int32_t* outCount,
                        const char* prefix) override;
    uint32_t ReadRawEntry(int32_t slot, int32_t index, void* buffer, uint32_t bufferSize) override;
    bool WriteRawEntry(const PackFileInfo* info, const void* storedBytes) override;
    int32_t ReservedOperation(int32_t, int32_t) override { return 0; }
    bool ExtractFileByHash(int32_t slot, uint32_t hash, const char* outPath) override;
    bool ExtractEntry(int32_t slot, int32_t index, const char* outPath) override;
    void SetProgressCallback(PackProgressCallback callback, void* user) override;
    uint32_t ReadEntryData(int32_t slot, int32_t index, void* buffer, uint32_t bufferSize) override;
    bool AddFiles(int32_t slot, const char* const* names, int32_t count) override;

    // The decoded entry as a malloc'ed buffer, or null (internal step).
    uint8_t* ReadEntry(int32_t slot, int32_t index, uint32_t* outLength);

private:
    ~PackageSetImpl() override;

    bool IsOpen(int32_t slot) const;
    bool OpenExisting(PackageSlot& s, int32_t slot);
    bool CreateNew(PackageSlot& s, int32_t slot);
    bool WriteBack(PackageSlot& s, int32_t slot);
    void LoadNames(PackageSlot& s, int32_t slot);
    void NameListPath(int32_t slot, char* out, size_t capacity) const;
    void StartFilePath();
    int32_t NameStart() const;
    bool AddCurrentFile();
    bool AddFolderRecursive(int32_t length);
    // AddFile and AddFiles: the named files in order on threads threads.
    bool AddNamedFiles(int32_t slot, const char* const* names, int32_t count, int32_t threads);
    bool PrepareEntry(uint32_t* outPosition, uint32_t* outHash);
    int32_t SlotHolding(uint32_t hash, uint32_t* position) const;
    // The pipeline of files being added (pack_add_queue.h): a run per
    // AddFile or AddFolder; Settle writes every file in flight and is false
    // once one of the run's files failed.
    int32_t CompressThreads() const;
    uint32_t SourceSize(IFile* source);
    bool SubmitCurrentFile(IFile* source, uint32_t size, uint32_t hash);
    bool CommitOldest();
    bool CommitJob(const PackAddJob& job);
    bool Settle();
    void InsertIndexEntry(PackageSlot& s, uint32_t position, const PackIndexEntry& entry);
    void FillInfo(int32_t slot, uint32_t position, PackFileInfo* out);
    bool PrefixAccepts(int32_t slot, uint32_t position, const char* prefix,
                       PackNameRecord* record, bool* named);
    // The slot's name list with every queued record merged in.
    PackNameList& Names(int32_t slot);
    // Queues a record for the slot's name list; false when it cannot fit.
    bool QueueName(int32_t slot, const PackNameRecord& record);
    bool ExtractOne(int32_t slot, uint32_t position, const char* outFolder, const char* prefix,
                    int32_t* outCount);
    uint32_t RoomLeft(const PackageSlot& s, uint32_t extraEntries) const;
    void ReportProgress(uint32_t size, const char* name);

    PackageSlot slots_[PACK_MAX_SLOTS];
    PackNameList nameLists_[PACK_MAX_SLOTS];
    // Records added since the list was last merged: inserting each one at
    // its place would move the list's tail every time.
    std::vector<PackNameRecord> pendingNames_[PACK_MAX_SLOTS];
    char baseFolder_[260] = "";
    int32_t baseLength_ = 0;
    int32_t nameStart_ = 0;
    int32_t currentSlot_ = 0;
    char filePath_[PACK_FILE_PATH_SIZE] = "";
    // The status of filePath_'s file as SourceSize read it.
    bool sourceStatusRead_ = false;
    uint32_t sourceTime_ = 0;
    PackFileFilter filter_ = nullptr;
    uint32_t spriteThreshold_ = PACK_DEFAULT_SPRITE_THRESHOLD;
    uint32_t fixedTime_ = 0;  // PACK_OPTION_WRITE_TIME; 0: the clock
    int32_t messages_ = 0;
    PackEntryWriter writer_;
    int32_t threads_ = 1;  // PACK_OPTION_THREADS as set
    PackAddQueue adder_;
    bool addFailed_ = false;
    PackEntryReader reader_;
    PackProgressCallback progress_ = nullptr;
    void* progressUser_ = nullptr;
    PackProgress progressState_ = {};
};

}  // namespace keel
