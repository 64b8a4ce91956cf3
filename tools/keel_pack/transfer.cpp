#include "transfer.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "console.h"
#include "keel/hash/name_hash.h"
#include "display.h"
#include "package_file.h"
#include "names.h"

namespace keel_pack {

namespace fs = std::filesystem;

namespace {

// The library prints why an operation failed, but its line would land in
// the progress line: operations run silent and a failed one runs once more
// with messages on, on a fresh line (a failed addition or extraction leaves
// nothing behind that the second try would trip over).
template <typename F>
bool WithMessagesOnFailure(keel::PackageSet* set, Progress* progress, F operation) {
    set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    bool ok = operation();
    if (!ok) {
        progress->Interrupt();
        set->SetOption(keel::PACK_OPTION_MESSAGES, 1);
        ok = operation();
    }
    set->SetOption(keel::PACK_OPTION_MESSAGES, 1);
    return ok;
}

// Sets a file's modification time to seconds since 1970.
void SetModifyTime(const fs::path& file, uint32_t since1970) {
    using namespace std::chrono;
    // The file clock counts from its own epoch, a whole number of seconds
    // away from the system clock's.
    auto fileNow = duration_cast<nanoseconds>(fs::file_time_type::clock::now().time_since_epoch());
    auto systemNow = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    seconds offset = round<std::chrono::seconds>(fileNow - systemNow);
    fs::file_time_type when(duration_cast<fs::file_time_type::duration>(std::chrono::seconds(since1970) + offset));
    std::error_code ec;
    fs::last_write_time(file, when, ec);
}

}  // namespace

bool ShowProgress(const Options& o) { return !o.quiet && (o.progress || StderrIsTerminal()); }

void PrintAddSummary(const Options& o, bool existing, int32_t added, uint32_t count) {
    std::string list = NameListPath(o.package);
    std::string entries = Count(count, "entry", "entries");
    if (!existing && count == 0)
        std::fprintf(stderr, "keel-pack: nothing stored; %s not written\n", o.package.c_str());
    else if (!existing)
        std::fprintf(stderr, "keel-pack: wrote %s (%s) and its name list %s\n", o.package.c_str(),
                     entries.c_str(), list.c_str());
    else
        std::fprintf(stderr, "keel-pack: added %s; %s holds %s (name list %s)\n",
                     Count(static_cast<uint64_t>(added), "entry", "entries").c_str(), o.package.c_str(),
                     entries.c_str(), list.c_str());
}

namespace {

// Whether the scanned file is in the package now (an empty file never is).
bool Stored(keel::PackageSet* set, int32_t slot, const ScannedFile& file) {
    keel::PackFileInfo info;
    return set->FindFile(keel::HashFileName(("\\" + file.name).c_str()), &info) && info.slot == slot;
}

}  // namespace

// The files go to the library in one list, so that it compresses them on
// every thread it was given. When it stops, the first file it did not store
// is tried once more alone with the library's messages on, for the reason;
// if that works (a passing fault), the rest follow as before.
bool AddScanned(keel::PackageSet* set, int32_t slot, const ScanResult& scan, Progress* progress,
                int32_t* added) {
    *added = 0;
    size_t next = 0;
    while (next < scan.files.size()) {
        std::vector<const char*> names;
        for (size_t i = next; i < scan.files.size(); ++i) names.push_back(scan.files[i].name.c_str());
        set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
        bool ok = set->AddFiles(slot, names.data(), static_cast<int32_t>(names.size()));
        set->SetOption(keel::PACK_OPTION_MESSAGES, 1);
        if (ok) {
            *added = static_cast<int32_t>(scan.files.size());
            return true;
        }
        size_t stopped = next;
        while (stopped < scan.files.size() && (scan.files[stopped].size == 0 || Stored(set, slot, scan.files[stopped])))
            ++stopped;
        if (stopped == scan.files.size()) stopped = scan.files.size() - 1;
        const ScannedFile& file = scan.files[stopped];
        *added = static_cast<int32_t>(stopped);
        if (!Stored(set, slot, file) &&
            !WithMessagesOnFailure(set, progress, [&] { return set->AddFile(slot, file.name.c_str()); })) {
            std::fprintf(stderr, "keel-pack: %s could not be added; stopped after %s of %s\n",
                         ShownName(file.name).c_str(), Count(static_cast<uint64_t>(*added), "file", "files").c_str(),
                         std::to_string(scan.files.size()).c_str());
            return false;
        }
        next = stopped + 1;
    }
    *added = static_cast<int32_t>(scan.files.size());
    return true;
}

bool ExtractEntries(keel::PackageSet* set, int32_t slot, const Options& o,
                    const std::vector<keel::PackFileInfo>& entries, Progress* progress,
                    int32_t* written) {
    *written = 0;
    std::string folder = o.folder.empty() ? "." : o.folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "keel-pack: cannot create the folder %s\n", folder.c_str());
        return false;
    }
    std::string libraryFolder = LibraryPath(folder);
    while (!libraryFolder.empty() && (libraryFolder.back() == '/' || libraryFolder.back() == '\\'))
        libraryFolder.pop_back();
    bool ok = true;
    std::vector<unsigned char> data;
    // The output file of each name as the file system finds it (without
    // regard to case or separator): a second entry that lands on one is
    // reported instead of overwriting the first.
    std::map<std::string, std::string> taken;
    for (const keel::PackFileInfo& e : entries) {
        bool named = e.name[0] != '\0';
        char hashName[32];
        std::snprintf(hashName, sizeof hashName, "\\hash-%08X", e.hash);
        std::string name = named ? e.name : hashName;
        std::string shown = ShownName(name.substr(1));
        std::string key = name;
        for (char& c : key) c = c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        auto claim = taken.emplace(key, shown);
        if (!claim.second) {
            progress->Interrupt();
            std::fprintf(stderr, "keel-pack: %s would overwrite %s, extracted before it; not extracted\n",
                         shown.c_str(), claim.first->second.c_str());
            ok = false;
            continue;
        }
        auto fail = [&](const char* why) {
            progress->Interrupt();
            std::fprintf(stderr, "keel-pack: %s %s; not extracted\n", shown.c_str(), why);
            ok = false;
        };
        if (!NameStaysInside(name)) {
            fail("would leave the output folder");
            continue;
        }
        // The size comes from the index: it is checked before room is made for it.
        if (!keel::PackSizeIsPlausible(e.size, e.storedSize | e.flags)) {
            fail("cannot be decoded (its size does not fit its stored length)");
            continue;
        }
        data.resize(e.size > 0 ? e.size : 1);
        if (set->ReadEntryData(slot, e.index, data.data(), e.size) != e.size) {
            fail("cannot be decoded");
            continue;
        }
        if (named && static_cast<uint32_t>(crc32(0, data.data(), e.size)) != e.crc) {
            fail("does not match the CRC of the name list");
            continue;
        }
        fs::path disk = fs::path(folder) / fs::path(ShownName(name.substr(1)));
        fs::create_directories(disk.parent_path(), ec);
        std::string libraryPath = libraryFolder + (libraryFolder.empty() ? name.substr(1) : name);
        if (!WithMessagesOnFailure(set, progress,
                                   [&] { return set->ExtractEntry(slot, e.index, libraryPath.c_str()); })) {
            fail("cannot be written");
            continue;
        }
        if (named && e.modifyTime != 0) SetModifyTime(disk, e.modifyTime);
        ++*written;
        progress->Advance(e.size, e.name[0] != '\0' ? e.name : hashName);
    }
    return ok;
}

}  // namespace keel_pack
