// A file on disk behind IFile, over a C runtime stream.
#pragma once

#include <cstddef>
#include <cstdio>

#include "keel/filesystem/file.h"

namespace keel {
namespace os {
struct Replacement;
}
}  // namespace keel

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

    // Writing a file that replaces path whole (os_replace.h): the content
    // goes to a temporary beside it and reaches the name only at Finish.
    // Roots as for Create; the FullPath form takes a disk path as it is.
    // False when the temporary cannot be made or another writer holds it
    // (Busy() then tells which); said as for Finish.
    bool CreateReplacing(const char* path, char* problem = nullptr, size_t capacity = 0);
    bool CreateReplacingFullPath(const char* fullPath, char* problem = nullptr,
                                 size_t capacity = 0);
    // Creates a file that must not exist yet (roots as for Create); false
    // when the name is taken (NameTaken() then is true) or on failure.
    bool CreateNew(const char* path);
    bool NameTaken() const { return nameTaken_; }
    bool Busy() const { return busy_; }

    // Puts what was written on the disk; a replacement keeps its temporary
    // name until Finish. False on failure, with the reason as for Finish.
    bool Prepare(char* problem = nullptr, size_t capacity = 0);
    // Ends writing: checks that every byte reached the file (buffers
    // flushed, the file closed, a replacement synced and renamed over its
    // target). False when anything failed: a replacement then leaves the
    // target as it was. The failure is said once: as a log line naming the
    // file and the system's reason, or, when problem is given, only as that
    // reason copied into it. The object is closed either way.
    bool Finish(char* problem = nullptr, size_t capacity = 0);
    // Gives writing up: a replacement leaves its target as it was, a file
    // written in place keeps what reached it. A failed write is said as for
    // Finish. Always false, so a saver can return it.
    bool Abandon(char* problem = nullptr, size_t capacity = 0);
    // Finish when ok, else Abandon: the result of a saver whose own steps
    // gave ok.
    bool FinishIf(bool ok) { return ok ? Finish() : Abandon(); }
    // For a replacement whose temporary is looked for by readers: when only
    // the final rename fails, Finish leaves the temporary in place.
    void KeepIfRenameFails();
    // The full path being written, or "" (for messages).
    const char* WritePath() const { return writePath_ != nullptr ? writePath_ : ""; }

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
    bool StartWriting(const char* fullPath);
    bool Report(int error, char* problem, size_t capacity);
    void DropWriteState();

    FILE* file_ = nullptr;
    unsigned char* buffer_ = nullptr;
    int32_t size_ = 0;  // cached length after GetBuffer; -1 while open for writing
    // Set only while open for writing: the path for messages, the pending
    // replacement (null for a file written in place) and the first error.
    char* writePath_ = nullptr;
    os::Replacement* replacement_ = nullptr;
    int writeError_ = 0;
    bool nameTaken_ = false;
    bool busy_ = false;
};

}  // namespace keel
