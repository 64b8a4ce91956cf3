// The second package source: OpenSecondPackageSystem, its files and its
// steps in the file system's search order.
#include "filesystem/second_package_source.h"

#include <cstring>

#include "filesystem/object_cache.h"
#include "filesystem/vfs_internal.h"
#include "keel/archive/open_file_registry.h"
#include "keel/archive/second_package_system.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"

namespace keel {

namespace {

// Serves files from a process-wide provider, where an open file holds a reference to a content
// buffer and a read position of its own. Opening fills a local object first and moves its content
// into a cached one, so a failed look-up takes nothing from the cache. Releasing a file drops the
// content and hands the object back for reuse. Installing a provider swaps the shared pointer
// atomically and switches the file system's source on or off with it.
ObjectCache<SecondPackageFile> g_fileCache(OBJECT_CACHE_NEW);
void* volatile g_provider = nullptr;

IFileProvider* CurrentProvider() {
    return static_cast<IFileProvider*>(os::AtomicLoadPointer(&g_provider));
}

const FileSource kSecondSystemSource = {OpenSecondPackageFile, SecondPackageFileExists};

}  // namespace

// ---- SecondPackageFile ----------------------------------------------------------------------

SecondPackageFile::~SecondPackageFile() { Close(); }

bool SecondPackageFile::Open(IFileProvider* provider, const char* path) {
    Close();
    KEEL_CHECK(path != nullptr, false);
    IFileHandle* handle = nullptr;
    if (provider == nullptr || !provider->OpenFile(path, &handle) || handle == nullptr) return false;
    IDataBuffer* content = nullptr;
    bool opened = handle->Open(&content) && content != nullptr;
    // The handle is needed only to get the content, so it is released on success and failure
    // alike, before the check can return.
    handle->Release();
    KEEL_CHECK_PATH(opened, path, false);
    content_ = content;
    position_ = 0;
    // The data address is the registry key, and Close passes the same address to unregister, so it
    // must not change while the content is held.
    RegisterOpenFile(reinterpret_cast<uintptr_t>(content_->GetData()), path, content_->GetSize());
    return true;
}

void SecondPackageFile::TakeFrom(SecondPackageFile& other) {
    Close();
    // The reference moves without a change of count or registration. Clearing other keeps its
    // destructor from dropping that reference a second time.
    content_ = other.content_;
    position_ = other.position_;
    other.content_ = nullptr;
    other.position_ = 0;
}

uint32_t SecondPackageFile::Read(void* buffer, uint32_t count) {
    KEEL_CHECK(buffer != nullptr, 0);
    KEEL_CHECK(count != 0, 0);
    KEEL_CHECK(content_ != nullptr, 0);
    const uint8_t* data = content_->GetData();
    KEEL_CHECK(data != nullptr, 0);
    uint32_t size = content_->GetSize();
    // A read is cut at the end: with size 10, position 8 and count 5, it copies 2 bytes and
    // returns 2.
    uint32_t left = position_ < size ? size - position_ : 0;
    uint32_t n = count < left ? count : left;
    if (n != 0) memcpy(buffer, data + position_, n);
    position_ += n;
    return n;
}

const void* SecondPackageFile::GetBuffer() {
    return content_ != nullptr ? content_->GetData() : nullptr;
}

uint32_t SecondPackageFile::GetSize() { return content_ != nullptr ? content_->GetSize() : 0; }

int32_t SecondPackageFile::Seek(int32_t offset, int32_t origin) {
    KEEL_CHECK(content_ != nullptr, 0);
    KEEL_CHECK(content_->GetData() != nullptr, 0);
    int64_t size = content_->GetSize();
    // The sum is made in 64 bits so that a large offset cannot overflow before clamping. With size
    // 100, origin 2 and offset -10, the target is 90; an unknown origin leaves the position alone.
    int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : size;
    KEEL_CHECK(origin >= 0 && origin <= 2, static_cast<int32_t>(position_));
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (target > size) target = size;
    // Positions are reported as int32: a content past 2 GiB stops there.
    if (target > 0x7FFFFFFF) target = 0x7FFFFFFF;
    position_ = static_cast<uint32_t>(target);
    return static_cast<int32_t>(position_);
}

void SecondPackageFile::Close() {
    if (content_ != nullptr) {
        // Only the last holder of the content takes it out of the registry.
        content_->AddRef();
        // The extra reference makes the count readable: a sole holder goes from 1 to 2 and back to
        // 1. The file's own reference is dropped only afterwards, because the content must still
        // be alive to give its data address.
        if (content_->Release() == 1) UnregisterOpenFile(reinterpret_cast<uintptr_t>(content_->GetData()));
        content_->Release();
        content_ = nullptr;
    }
    position_ = 0;
}

void SecondPackageFile::Release() {
    // Closing first means that an idle object in the cache holds no content.
    Close();
    g_fileCache.Put(this);
}

// ---- The source ----------------------------------------------------------------------------------

IFile* OpenSecondPackageFile(const char* path) {
    SecondPackageFile opened;
    if (!opened.Open(CurrentProvider(), path)) return nullptr;
    SecondPackageFile* file = g_fileCache.Get();
    // If no object can be had, the destructor of opened closes the content.
    KEEL_CHECK(file != nullptr, nullptr);
    file->TakeFrom(opened);
    return file;
}

int32_t SecondPackageFileExists(const char* path) {
    IFileProvider* provider = CurrentProvider();
    KEEL_CHECK(path != nullptr, 0);
    IFileHandle* handle = nullptr;
    if (provider == nullptr || !provider->OpenFile(path, &handle) || handle == nullptr) return 0;
    handle->Release();
    return 1;
}

void InstallSecondPackageProvider(IFileProvider* provider) {
    // The new reference is taken before the old provider is released, so installing the same
    // provider again cannot drop its last reference.
    if (provider != nullptr) provider->AddRef();
    SetFileSource(SOURCE_SECOND_SYSTEM, provider != nullptr ? &kSecondSystemSource : nullptr);
    void* old = os::AtomicExchangePointer(&g_provider, provider);
    if (old != nullptr) static_cast<IFileProvider*>(old)->Release();
}

// ---- Opening and closing the system --------------------------------------------------------------

int32_t OpenSecondPackageSystem(const char* listPath, int32_t searchMode, int32_t providerKind) {
    KEEL_CHECK(listPath != nullptr, 0);
    KEEL_CHECK(searchMode >= 1 && searchMode <= 4, 0);
    KEEL_CHECK(providerKind == SECOND_PACKAGE_WIDE_SET || providerKind == SECOND_PACKAGE_ARCHIVE_SET, 0);
    // The old system is closed only after the arguments have passed, so a bad argument leaves it
    // running, whereas a failed creation leaves none open.
    CloseSecondPackageSystem();
    ArchiveSetSettings settings = {};
    settings.searchMode = searchMode;
    KEEL_CHECK(CopyText(settings.diskRoot, EffectivePrimaryRoot()), 0);
    IFileProvider* provider = nullptr;
    bool created = providerKind == SECOND_PACKAGE_ARCHIVE_SET
                       ? CreateArchiveSet(listPath, &settings, &provider)
                       : CreateWideArchiveSet(listPath, &settings, &provider);
    KEEL_CHECK(created && provider != nullptr, 0);
    InstallSecondPackageProvider(provider);
    provider->Release();  // the system now holds the one reference it keeps
    return 1;
}

void CloseSecondPackageSystem() { InstallSecondPackageProvider(nullptr); }

}  // namespace keel
