/*
 * Hands out file handles that hold one reference on their source and make a content buffer only
 * when opened. A disk handle maps its whole file on each Open, while an entry handle passes its
 * stored location back to the index. Each handle's destructor gives its reference back, so the
 * source outlives it.
 */
#include "archive/archive_handles.h"

#include <new>

#include "archive/data_buffers.h"
#include "platform/check.h"
#include "platform/os/os.h"
#include "platform/ref_counted.h"

namespace keel {

namespace {

class DiskHandle final : public RefCounted<IFileHandle> {
public:
    explicit DiskHandle(MappedFile* file) : file_(file) {}

    bool Open(IDataBuffer** content) override {
        KEEL_CHECK(content != nullptr, false);
        MappedView* view = nullptr;
        if (!file_->MapView(0, 0, &view)) return false;
        IDataBuffer* buffer = CreateViewBuffer(view, 0, view->GetSize());
        // Released whether or not the buffer was made, so a failed Open leaves no reference of
        // this method behind.
        view->Release();
        if (buffer == nullptr) return false;
        *content = buffer;
        return true;
    }

private:
    ~DiskHandle() override { file_->Release(); }

    MappedFile* file_;
};

class EntryHandle final : public RefCounted<IFileHandle> {
public:
    EntryHandle(IArchiveIndex* index, const ArchiveLocation& location)
        : index_(index), location_(location) {
        index_->AddRef();
    }

    bool Open(IDataBuffer** content) override {
        return index_->OpenEntry(location_.entryIndex, location_.archiveNo, content);
    }

private:
    ~EntryHandle() override { index_->Release(); }

    IArchiveIndex* index_;
    ArchiveLocation location_;
};

}  // namespace

IFileHandle* CreateDiskHandle(MappedFile* file) {
    if (file == nullptr) return nullptr;
    IFileHandle* handle = new (std::nothrow) DiskHandle(file);
    // No DiskHandle exists to release the file in its destructor, so the reference taken over is
    // dropped here.
    if (handle == nullptr) file->Release();
    return handle;
}

IFileHandle* CreateEntryHandle(IArchiveIndex* index, const ArchiveLocation& location) {
    if (index == nullptr) return nullptr;
    return new (std::nothrow) EntryHandle(index, location);
}

}  // namespace keel
