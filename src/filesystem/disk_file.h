// A file on disk behind IFile, over a C runtime stream.
#pragma once

#include <cstdio>

#include "keel/filesystem/file.h"

namespace keel {

class DiskFile : public IFile {
public:
    DiskFile() = default;
    ~DiskFile() override;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Opens path (resolved under the override root when the file exists
    // there, else the primary root); for writing, an existing file is opened
    // for update without truncation and a missing one is created.
    bool Open(const char* path, int32_t forWriting);
    // Creates or truncates path under the override root when one is set,
    // else the primary root. The file can be read back before it is closed.
    bool Create(const char* path);
    // Opens a full disk path as it is (no roots applied).
    bool OpenFullPath(const char* fullPath, const char* mode, bool forWriting);

    // Moves the open state of other into this object; other is left closed
    // without closing anything.
    void TakeFrom(DiskFile& other);

    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    const void* GetBuffer() override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Tell() override;
    uint32_t GetSize() override;
    int32_t IsInPackage() override { return 0; }
    int32_t IsBlockStored() override { return 0; }
    int32_t GetBlockCount() override { return 0; }
    uint32_t GetBlockSize(int32_t) override { return 0; }
    uint32_t ReadBlock(int32_t, void**) override { return 0; }
    void Close() override;
    void Release() override;

private:
    FILE* file_ = nullptr;
    unsigned char* buffer_ = nullptr;
    int32_t size_ = 0;  // cached length after GetBuffer; -1 while open for writing
};

}  // namespace keel
