// list, extract, info and verify.
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "progress.h"

namespace keel_pack {

namespace {

const char* MethodName(uint32_t flags) {
    if (flags == keel::PACK_FLAG_UCL) return "ucl";
    if (flags == keel::PACK_FLAG_BLOCKS) return "blocks";
    return flags == 0 ? "plain" : "unknown";
}

std::string TimeText(uint32_t seconds) {
    if (seconds == 0) return "-";
    time_t t = static_cast<time_t>(seconds);
    const struct tm* local = std::localtime(&t);
    char text[32] = "-";
    if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

std::string DisplayName(const keel::PackFileInfo& info) {
    if (info.name[0] != '\0') return info.name;
    char text[16];
    std::snprintf(text, sizeof text, "#%08X", info.hash);
    return text;
}

std::string JsonString(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct EntryList {
    std::vector<keel::PackFileInfo> entries;
};

int Collect(keel::PackFileInfo* info, void* user) {
    static_cast<EntryList*>(user)->entries.push_back(*info);
    return 1;
}

// Opens the package read-only in spirit: existing, and nothing is added.
keel::PackageSet* OpenForReading(const Options& o, int32_t* slot, EntryList* list) {
    keel::PackageSet* set = MakeSet(o);
    if (set == nullptr) return nullptr;
    *slot = OpenPackageForReading(set, o.package);
    if (*slot < 0) {
        set->Release();
        return nullptr;
    }
    int32_t count = 0;
    if (list != nullptr) set->EnumerateFiles(&Collect, list, &count, o.prefix.c_str());
    return set;
}

void PrintJson(const EntryList& list) {
    std::printf("[");
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const keel::PackFileInfo& e = list.entries[i];
        std::printf("%s\n  {\"name\": %s, \"hash\": \"%08X\", \"size\": %u, \"stored\": %u, "
                    "\"method\": \"%s\", \"crc\": \"%08X\", \"time\": \"%s\"}",
                    i == 0 ? "" : ",", JsonString(e.name).c_str(), e.hash, e.size, e.storedSize,
                    MethodName(e.flags), e.crc, TimeText(e.modifyTime).c_str());
    }
    std::printf("%s]\n", list.entries.empty() ? "" : "\n");
}

// The package file's header and index as they stand on disk, and what is
// wrong with them (null when nothing is).
struct PackageOnDisk {
    keel::PackHeader header{};
    uint64_t length = 0;
    std::vector<keel::PackIndexEntry> index;
    const char* problem = nullptr;
};

PackageOnDisk ReadPackageFile(const std::string& path) {
    PackageOnDisk p;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        p.problem = "cannot be opened";
        return p;
    }
    bool whole = std::fread(&p.header, 1, sizeof p.header, f) == sizeof p.header;
    if (whole && std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        p.length = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    const keel::PackHeader& h = p.header;
    uint64_t indexBytes = static_cast<uint64_t>(h.count) * keel::PACK_INDEX_ENTRY_SIZE;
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
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(p.index.data()), static_cast<uInt>(indexBytes));
        if (!read || static_cast<uint32_t>(crc) != h.indexCrc) p.problem = "has a damaged index (its CRC does not match)";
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

}  // namespace

int RunList(const Options& o) {
    int32_t slot = -1;
    EntryList list;
    keel::PackageSet* set = OpenForReading(o, &slot, &list);
    if (set == nullptr) return EXIT_FAILED;
    if (o.json) {
        PrintJson(list);
    } else {
        for (const keel::PackFileInfo& e : list.entries)
            std::printf("%-48s %10u %10u %-6s %08X %s\n", DisplayName(e).c_str(), e.size,
                        e.storedSize, MethodName(e.flags), e.crc, TimeText(e.modifyTime).c_str());
    }
    set->Release();
    return EXIT_OK;
}

int RunExtract(const Options& o) {
    int32_t slot = -1;
    EntryList list;
    keel::PackageSet* set = OpenForReading(o, &slot, &list);
    if (set == nullptr) return EXIT_FAILED;
    Progress progress(!o.quiet && StderrIsTerminal(), o.verbose, "extracted");
    progress.Attach(set);
    int32_t tried = 0;
    std::string folder = LibraryPath(o.folder.empty() ? "." : o.folder);
    bool ok = set->ExtractAll(slot, &tried, folder.c_str(), o.prefix.c_str());
    progress.Finish();
    set->Release();
    // tried counts the files written whole; each failure has its message.
    size_t done = static_cast<size_t>(tried);
    if (!ok && done == 0 && !list.entries.empty())
        std::fprintf(stderr, "keel-pack: cannot extract into %s\n", folder.c_str());
    if (!o.quiet) std::fprintf(stderr, "keel-pack: extracted %zu of %zu entries\n", done,
                               list.entries.size());
    return ok && done == list.entries.size() ? EXIT_OK : EXIT_FAILED;
}

int RunInfo(const Options& o) {
    PackageOnDisk p = ReadPackageFile(o.package);
    const keel::PackHeader& header = p.header;
    if (p.problem != nullptr && (p.header.magic != keel::PACK_MAGIC || p.length == 0)) {
        std::fprintf(stderr, "keel-pack: %s %s\n", o.package.c_str(), p.problem);
        return EXIT_FAILED;
    }
    keel::PackNameList names;
    std::string listPath = o.package + ".txt";
    bool loaded = names.Load(listPath.c_str());
    // A list a killed Close left under its temporary name counts when it matches.
    bool matches = names.LoadMatching(listPath.c_str(), header.count, header.writeTime, header.indexCrc);
    loaded = loaded || matches;
    std::printf("package      %s\n", o.package.c_str());
    std::printf("entries      %u\n", header.count);
    std::printf("index        at %u, CRC %08X\n", header.indexOffset, header.indexCrc);
    std::printf("data         from %u\n", header.dataOffset);
    std::printf("written      %s (%u)\n", TimeText(header.writeTime).c_str(), header.writeTime);
    std::printf("name list    %s: %s, %d names\n", listPath.c_str(),
                matches ? "matches" : (loaded ? "does not match" : "missing or damaged"),
                names.Count());
    if (p.problem != nullptr) {
        std::fprintf(stderr, "keel-pack: %s %s\n", o.package.c_str(), p.problem);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

int RunVerify(const Options& o) {
    int32_t slot = -1;
    EntryList list;
    keel::PackageSet* set = OpenForReading(o, &slot, &list);
    if (set == nullptr) return EXIT_FAILED;
    int bad = 0;
    std::vector<unsigned char> data;
    for (const keel::PackFileInfo& e : list.entries) {
        const char* problem = nullptr;
        uint32_t n = 0;
        // The size comes from the index: it is checked before room is made for it.
        if (keel::PackSizeIsPlausible(e.size, e.storedSize | e.flags)) {
            data.resize(e.size > 0 ? e.size : 1);
            n = set->ReadEntryData(slot, e.index, data.data(), e.size);
        }
        if (n != e.size) problem = "cannot be decoded";
        else if (e.name[0] == '\0') problem = "has no record in the name list";
        else if (crc32(0, data.data(), n) != e.crc) problem = "has a CRC that does not match";
        if (problem != nullptr) {
            ++bad;
            std::fprintf(stderr, "keel-pack: %s %s\n", DisplayName(e).c_str(), problem);
        } else if (o.verbose) {
            std::fprintf(stderr, "ok %s\n", e.name);
        }
    }
    set->Release();
    if (!o.quiet) std::fprintf(stderr, "keel-pack: %zu entries checked, %d bad\n",
                               list.entries.size(), bad);
    return bad == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace keel_pack
