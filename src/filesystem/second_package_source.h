// The second package source of the virtual file system: files served by the
// process-wide IFileProvider (normally an archive set) as SecondPackageFile
// objects over a reference-counted content buffer.
#pragma once

#include <cstdint>

#include "keel/archive/archive_set.h"
#include "keel/filesystem/file.h"

namespace keel {

class SecondPackageFile : public IFile {
public:
    SecondPackageFile() = default;
    ~SecondPackageFile() override;
    SecondPackageFile(const SecondPackageFile&) = delete;
    SecondPackageFile& operator=(const SecondPackageFile&) = delete;

    // Opens path from provider and registers the content as an open file;
    // false when the provider lacks it or cannot read it (reported).
    bool Open(IFileProvider* provider, const char* path);
    // Moves the content and position of other here; other is left idle.
    void TakeFrom(SecondPackageFile& other);

    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    const void* GetBuffer() override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Tell() override { return static_cast<int32_t>(position_); }
    uint32_t GetSize() override;
    int32_t IsInPackage() override { return 1; }
    int32_t IsBlockStored() override { return 0; }
    int32_t GetBlockCount() override { return 0; }
    uint32_t GetBlockSize(int32_t) override { return 0; }
    uint32_t ReadBlock(int32_t, void**) override { return 0; }
    // Unregisters the content when this file holds its last reference, then
    // drops it.
    void Close() override;
    void Release() override;

private:
    IDataBuffer* content_ = nullptr;
    uint32_t position_ = 0;
};

// Makes provider the process-wide second package system (taking a reference
// of its own) and installs the source in the file system; null closes it.
// The previous provider, if any, is released.
void InstallSecondPackageProvider(IFileProvider* provider);

// The second package step of OpenFile and OpenPackedFile: a cached
// SecondPackageFile, or null.
IFile* OpenSecondPackageFile(const char* path);
// The second package step of FileExists: 1 when the provider has path.
int32_t SecondPackageFileExists(const char* path);

}  // namespace keel
