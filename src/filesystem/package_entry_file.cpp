/*
 * Presents one package entry as an IFile. Reads go through PackageList until GetBuffer has loaded
 * the whole entry into content_; from then on they copy from that memory, and both ways share the
 * position in handle_. The open functions look the entry up with a local object and move its state
 * into a cached one, which Release empties and hands back to the cache.
 */
#include "filesystem/package_entry_file.h"

#include <cstdlib>
#include <cstring>

#include "filesystem/object_cache.h"
#include "package/package_list.h"
#include "platform/check.h"

namespace keel {

namespace {
// The mode must not be OBJECT_CACHE_RELEASE: Release puts the object back here, so a full cache
// would call it without end.
ObjectCache<PackageEntryFile> g_entryFileCache(OBJECT_CACHE_NEW);
}

PackageEntryFile::PackageEntryFile() { ClearEntryHandle(&handle_); }

PackageEntryFile::~PackageEntryFile() { Close(); }

bool PackageEntryFile::Open(const char* path) {
    Close();
    return PackageList::FindFileByName(path, &handle_);
}

bool PackageEntryFile::OpenHash(uint32_t hash) {
    Close();
    return PackageList::FindFile(hash, &handle_);
}

// Ownership of content_ moves, so other is emptied; otherwise both objects would free the same
// memory.
void PackageEntryFile::TakeFrom(PackageEntryFile& other) {
    Close();
    handle_ = other.handle_;
    content_ = other.content_;
    ClearEntryHandle(&other.handle_);
    other.content_ = nullptr;
}

uint32_t PackageEntryFile::Read(void* buffer, uint32_t count) {
    if (content_ == nullptr) return PackageList::ReadEntryData(&handle_, buffer, count);
    KEEL_CHECK(buffer != nullptr || count == 0, 0);
    if (handle_.position < 0) handle_.position = 0;
    uint32_t position = static_cast<uint32_t>(handle_.position);
    if (position >= handle_.size) {
        handle_.position = static_cast<int32_t>(handle_.size);
        return 0;
    }
    // Comparing with what is left avoids a sum that could overflow. With size 10, position 7 and
    // count 8, 3 bytes are copied and the position becomes 10.
    uint32_t left = handle_.size - position;
    uint32_t n = count < left ? count : left;
    if (n != 0) memcpy(buffer, content_ + position, n);
    handle_.position = static_cast<int32_t>(position + n);
    return n;
}

// The memory stays owned by this object and is gone after Close. An empty entry gives null without
// a load.
const void* PackageEntryFile::GetBuffer() {
    if (content_ == nullptr && handle_.size != 0) content_ = PackageList::TakeEntryData(&handle_);
    return content_;
}

int32_t PackageEntryFile::Seek(int32_t offset, int32_t origin) {
    if (origin < 0 || origin > 2) return handle_.position;  // refused, as fseek refuses it
    // Worked out in 64 bits, then clamped: with size 100 and origin 2, offset -30 gives 70 and
    // offset 5 gives 100.
    int64_t size = handle_.size < 0x7FFFFFFFu ? handle_.size : 0x7FFFFFFF;
    int64_t base = origin == 1 ? handle_.position : origin == 2 ? size : 0;
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (target > size) target = size;
    handle_.position = static_cast<int32_t>(target);
    return handle_.position;
}

int32_t PackageEntryFile::IsBlockStored() { return PackageList::IsBlockStored(&handle_); }

int32_t PackageEntryFile::GetBlockCount() { return PackageList::GetBlockCount(&handle_); }

uint32_t PackageEntryFile::GetBlockSize(int32_t block) {
    if (block < 0) return 0;
    return PackageList::GetBlockSize(&handle_, block);
}

uint32_t PackageEntryFile::ReadBlock(int32_t block, void** buffer) {
    if (block < 0) return 0;
    return PackageList::ReadBlock(&handle_, block, buffer);
}

void PackageEntryFile::Close() {
    free(content_);
    content_ = nullptr;
    ClearEntryHandle(&handle_);
}

void PackageEntryFile::Release() {
    Close();
    // Put may delete this object or let another thread take it, so nothing may touch it
    // afterwards.
    g_entryFileCache.Put(this);
}

namespace {

IFile* TakeIntoCachedFile(PackageEntryFile& opened) {
    PackageEntryFile* file = g_entryFileCache.Get();
    KEEL_CHECK(file != nullptr, nullptr);
    file->TakeFrom(opened);
    return file;
}

}  // namespace

IFile* OpenPackageEntryFile(const char* path) {
    PackageEntryFile opened;
    if (!opened.Open(path)) return nullptr;
    return TakeIntoCachedFile(opened);
}

IFile* OpenPackageEntryFileByHash(uint32_t hash) {
    PackageEntryFile opened;
    if (!opened.OpenHash(hash)) return nullptr;
    return TakeIntoCachedFile(opened);
}

void ClearPackageEntryFileCache() { g_entryFileCache.Clear(); }

}  // namespace keel
