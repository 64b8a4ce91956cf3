/*
 * Reads a package's header and index straight from disk and checks them before the library opens
 * the file, so that damage is reported in the user's spelling of the path. ReadPackageFile fills a
 * PackageOnDisk and stops at the first problem; a null problem means the checks passed. The two
 * opening functions run it first on an existing package, then open with the library's messages
 * off, and last compare the name list with the header read at the start. A bad package file stops
 * the opening, while a missing or stale name list only gives a warning.
 */
#include "package_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "keel/package/pack_name_list.h"

namespace keel_pack {

PackageOnDisk ReadPackageFile(const std::string& path) {
    PackageOnDisk p;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        p.problem = "cannot be opened";
        p.reason = std::strerror(errno);
        return p;
    }
    bool whole = std::fread(&p.header, 1, sizeof p.header, f) == sizeof p.header;
    if (whole && std::fseek(f, 0, SEEK_END) == 0) {
        // A failed ftell gives -1, which becomes length 0; the index range test below then refuses
        // the file.
        long end = std::ftell(f);
        p.length = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    const keel::PackHeader& h = p.header;
    uint64_t indexBytes = static_cast<uint64_t>(h.count) * keel::PACK_INDEX_ENTRY_SIZE;
    // The order matters: the magic is tested before other header fields are believed, and the
    // entry limit and the file length before the index is given memory, so a damaged count cannot
    // ask for a huge buffer.
    if (!whole || h.magic != keel::PACK_MAGIC) {
        p.problem = "is not a package";
    } else if (h.count > keel::PACK_MAX_ENTRIES) {
        p.problem = "has a damaged header (too many entries)";
    } else if (h.indexOffset < keel::PACK_HEADER_SIZE || h.indexOffset + indexBytes > p.length) {
        p.problem = "is truncated or has a damaged header (its index lies outside the file)";
    } else {
        p.index.resize(h.count);
        bool read = std::fseek(f, static_cast<long>(h.indexOffset), SEEK_SET) == 0 &&
                    std::fread(p.index.data(), 1, static_cast<size_t>(indexBytes), f) == indexBytes;
        // With no entries nothing is read and the CRC is 0, so an empty package passes only with a
        // stored CRC of 0.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(p.index.data()), static_cast<uInt>(indexBytes));
        if (!read || static_cast<uint32_t>(crc) != h.indexCrc) p.problem = "has a damaged index (its CRC does not match)";
        // Hashes must rise strictly, so two entries with the same hash count as unsorted too. The
        // end is summed in 64 bits: offset 0xFFFFFFF0 with 0x20 stored bytes gives 0x100000010 and
        // is caught, where 32 bits would wrap to 0x10.
        for (size_t i = 0; p.problem == nullptr && i < p.index.size(); ++i) {
            const keel::PackIndexEntry& e = p.index[i];
            uint64_t end = static_cast<uint64_t>(e.offset) + keel::PackStoredSize(e.storedAndFlags);
            if (i > 0 && e.hash <= p.index[i - 1].hash) p.problem = "has a damaged index (not sorted)";
            else if (e.offset < keel::PACK_HEADER_SIZE || end > h.indexOffset)
                p.problem = "has a damaged index (an entry lies outside the data)";
        }
    }
    std::fclose(f);
    return p;
}

std::string NameListPath(const std::string& package) {
    char path[1024];
    std::snprintf(path, sizeof path, PACK_NAME_LIST_FORMAT, package.c_str());
    return path;
}

void RemovePackageFiles(const std::string& package) {
    // Failures go into ec and are dropped, and a file that is not there is no failure, so this can
    // run however far the writing got.
    std::error_code ec;
    std::filesystem::remove(package, ec);
    std::filesystem::remove(NameListPath(package), ec);
}

namespace {

// Opens with the library's messages off, since they name the path in its
// spelling; an opening that fails runs once more with them on, so that the
// library says why once (another process writing the package, the system's
// reason for a failed creation). A failed opening leaves nothing behind.
int32_t OpenQuietly(keel::PackageSet* set, const std::string& path, int32_t mode, bool noDup) {
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    int32_t slot = set->Open(LibraryPath(path).c_str(), mode, noDup ? 1 : 0);
    // Messages are back on whichever way the first try went. The second try's slot counts, so a
    // fault that has passed by then still gives an open package.
    set->SetOption(keel::PACK_OPTION_MESSAGES, 1);
    if (slot < 0) slot = set->Open(LibraryPath(path).c_str(), mode, noDup ? 1 : 0);
    return slot;
}

// The package file checked before the library opens it; false after saying
// what is wrong with it.
bool CheckExisting(const std::string& path, PackageOnDisk* p) {
    *p = ReadPackageFile(path);
    if (p->problem == nullptr) return true;
    std::fprintf(stderr, "keel-pack: %s %s%s%s\n", path.c_str(), p->problem,
                 p->reason.empty() ? "" : ": ", p->reason.c_str());
    return false;
}

// Says when the name list beside an opened package is missing or stale.
void CheckNameList(const std::string& path, const keel::PackHeader& h) {
    keel::PackNameList names;
    std::string list = NameListPath(path);
    if (names.LoadMatching(LibraryPath(list).c_str(), h.count, h.writeTime, h.indexCrc)) return;
    std::error_code ec;
    if (!std::filesystem::exists(list, ec))
        std::fprintf(stderr, "keel-pack: %s has no name list (%s not found); its entries are "
                     "known by hash only\n", path.c_str(), list.c_str());
    else
        std::fprintf(stderr, "keel-pack: the name list %s does not match %s; names and CRCs "
                     "may be out of date\n", list.c_str(), path.c_str());
}

}  // namespace

// For a new package only the folder is checked, and a bare file name has no parent to check.
int32_t OpenPackage(keel::PackageSet* set, const std::string& path, bool existing, bool noDup) {
    PackageOnDisk p;
    if (existing && !CheckExisting(path, &p)) return -1;
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!existing && !folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "keel-pack: cannot create %s: its folder does not exist\n", path.c_str());
        return -1;
    }
    int32_t slot = OpenQuietly(set, path, existing ? keel::PACK_OPEN_EXISTING : 0, noDup);
    if (slot >= 0 && existing) CheckNameList(path, p.header);
    return slot;
}

int32_t OpenPackageForReading(keel::PackageSet* set, const std::string& path) {
    PackageOnDisk p;
    if (!CheckExisting(path, &p)) return -1;
    int32_t slot = OpenQuietly(set, path, keel::PACK_OPEN_READ_ONLY, true);
    if (slot >= 0) CheckNameList(path, p.header);
    return slot;
}

}  // namespace keel_pack
