// The IFile of a file stored in a package: an entry handle of the run-time
// package reader (package/package_list.h) and, after GetBuffer, the whole
// decoded content.
#pragma once

#include <cstdint>

#include "keel/filesystem/file.h"
#include "package/package_reader.h"

namespace keel {

class PackageEntryFile : public IFile {
public:
    PackageEntryFile();
    ~PackageEntryFile() override;
    PackageEntryFile(const PackageEntryFile&) = delete;
    PackageEntryFile& operator=(const PackageEntryFile&) = delete;

    // Finds path in the open packages; false when none holds it.
    bool Open(const char* path);
    // Finds the entry with name hash hash in the open packages; false when
    // none holds it (or hash is 0).
    bool OpenHash(uint32_t hash);
    // Moves the handle and content of other here; other is left idle.
    void TakeFrom(PackageEntryFile& other);

    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    const void* GetBuffer() override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Tell() override { return handle_.position; }
    uint32_t GetSize() override { return handle_.size; }
    int32_t IsInPackage() override { return 1; }
    int32_t IsBlockStored() override;
    int32_t GetBlockCount() override;
    uint32_t GetBlockSize(int32_t block) override;
    uint32_t ReadBlock(int32_t block, void** buffer) override;
    void Close() override;
    void Release() override;

private:
    PackEntryHandle handle_;
    uint8_t* content_ = nullptr;  // the whole content after GetBuffer
};

// The package step of OpenFile and OpenPackedFile: a cached
// PackageEntryFile, or null when no open package holds path.
IFile* OpenPackageEntryFile(const char* path);
// The same for an entry known by its name hash.
IFile* OpenPackageEntryFileByHash(uint32_t hash);
// Destroys the idle file objects kept for reuse.
void ClearPackageEntryFileCache();

}  // namespace keel
