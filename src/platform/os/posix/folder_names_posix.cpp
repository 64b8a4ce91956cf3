// POSIX backend: the cache of folder listings behind the case-insensitive
// fallback (see folder_names_posix.h).
#include "platform/os/posix/folder_names_posix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace keel {
namespace os {

namespace {

// A listing read while its folder's modification time was younger than this
// may miss a change made within the same tick of the file system's clock
// (whole seconds on some file systems, two on FAT), so it is not kept.
const int64_t kTrustSeconds = 2;
// Bounds of what the cache holds; the listings used longest ago go first.
const size_t kMaxFolders = 128;
const size_t kMaxNames = 100000;

std::string LowerAscii(const char* text, size_t length) {
    std::string out(text, length);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// What identifies one state of a folder: a change of its entries changes its
// modification time; a folder replaced by another has another inode.
struct FolderState {
    dev_t device;
    ino_t inode;
    struct timespec modified;

    bool operator==(const FolderState& o) const {
        return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

struct Listing {
    FolderState state;
    // Lower-cased name -> the first entry of that name the system listed.
    std::unordered_map<std::string, std::string> names;
    uint64_t lastUse = 0;
};

struct Cache {
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<Listing>> folders;
    size_t names = 0;
    uint64_t useClock = 0;
};

Cache& TheCache() {
    static Cache* cache = new Cache();  // never destroyed: lookups may run during exit
    return *cache;
}

bool ReadState(const char* folder, FolderState* out) {
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out->device = st.st_dev;
    out->inode = st.st_ino;
    out->modified = st.st_mtim;
    return true;
}

bool OldEnoughToTrust(const FolderState& state) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    return static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(state.modified.tv_sec) >= kTrustSeconds;
}

std::unique_ptr<Listing> ReadListing(const char* folder, const FolderState& state) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return nullptr;
    auto listing = std::make_unique<Listing>();
    listing->state = state;
    while (struct dirent* entry = readdir(dir)) {
        size_t n = strlen(entry->d_name);
        listing->names.emplace(LowerAscii(entry->d_name, n), std::string(entry->d_name, n));
    }
    closedir(dir);
    return listing;
}

NameLookup Answer(const Listing& listing, const std::string& key, char* found, size_t capacity) {
    auto it = listing.names.find(key);
    if (it == listing.names.end() || it->second.size() >= capacity) return NameLookup::Missing;
    memcpy(found, it->second.c_str(), it->second.size() + 1);
    return NameLookup::Found;
}

void Forget(Cache& c, std::unordered_map<std::string, std::unique_ptr<Listing>>::iterator it) {
    c.names -= it->second->names.size();
    c.folders.erase(it);
}

// Makes room for a listing of count names; called with the lock held.
void MakeRoom(Cache& c, size_t count) {
    while (!c.folders.empty() && (c.folders.size() >= kMaxFolders || c.names + count > kMaxNames)) {
        auto oldest = c.folders.begin();
        for (auto it = c.folders.begin(); it != c.folders.end(); ++it)
            if (it->second->lastUse < oldest->second->lastUse) oldest = it;
        Forget(c, oldest);
    }
}

void Keep(Cache& c, const std::string& folder, std::unique_ptr<Listing> listing) {
    std::lock_guard<std::mutex> hold(c.lock);
    auto it = c.folders.find(folder);
    if (it != c.folders.end()) Forget(c, it);
    if (listing->names.size() > kMaxNames) return;
    MakeRoom(c, listing->names.size());
    listing->lastUse = ++c.useClock;
    c.names += listing->names.size();
    c.folders.emplace(folder, std::move(listing));
}

}  // namespace

NameLookup FindEntryNoCase(const char* folder, const char* name, size_t nameLength, char* found,
                           size_t capacity) {
    const char* path = folder[0] != '\0' ? folder : ".";
    FolderState state;
    if (!ReadState(path, &state)) return NameLookup::NoFolder;
    const std::string key = LowerAscii(name, nameLength);
    Cache& c = TheCache();
    const std::string where(path);
    {
        std::lock_guard<std::mutex> hold(c.lock);
        auto it = c.folders.find(where);
        if (it != c.folders.end()) {
            if (it->second->state == state) {
                it->second->lastUse = ++c.useClock;
                return Answer(*it->second, key, found, capacity);
            }
            Forget(c, it);
        }
    }
    // The state is read before the listing: a change made while the folder
    // is being read gives it a newer time, so the next look-up reads again.
    std::unique_ptr<Listing> listing = ReadListing(path, state);
    if (listing == nullptr) return NameLookup::NoFolder;
    NameLookup result = Answer(*listing, key, found, capacity);
    if (OldEnoughToTrust(state)) Keep(c, where, std::move(listing));
    return result;
}

void ClearFolderNameCache() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    c.folders.clear();
    c.names = 0;
}

}  // namespace os
}  // namespace keel
