// list, extract, info and verify.
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "display.h"
#include "names.h"
#include "package_file.h"
#include "progress.h"
#include "select.h"
#include "transfer.h"

namespace keel_pack {

namespace {

// The flags are compared as a whole, not bit by bit, so a value equal to neither constant nor
// zero, such as one with extra bits set, is "unknown".
const char* MethodName(uint32_t flags) {
    if (flags == keel::PACK_FLAG_UCL) return "ucl";
    if (flags == keel::PACK_FLAG_BLOCKS) return "blocks";
    return flags == 0 ? "plain" : "unknown";
}

// Zero means no recorded time and shows as a dash. The buffer also starts as a dash, so a time
// that localtime cannot convert gives the same text. The result is in the local zone of the
// machine.
std::string TimeText(uint32_t seconds) {
    if (seconds == 0) return "-";
    time_t t = static_cast<time_t>(seconds);
    const struct tm* local = std::localtime(&t);
    char text[32] = "-";
    if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

// An entry known by its hash alone still needs something to print: a hash of 0x1A2B becomes
// "#00001A2B", nine characters that fit the buffer with their terminator.
std::string DisplayName(const keel::PackFileInfo& info) {
    if (info.name[0] != '\0') return info.name;
    char text[16];
    std::snprintf(text, sizeof text, "#%08X", info.hash);
    return text;
}

// Puts the text in quotes and escapes what JSON does not allow inside a string: quote, backslash
// and control characters below 0x20. The name \git\x is written as "\\git\\x". Other bytes pass
// through unchanged.
std::string JsonString(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        // Without the unsigned conversion, bytes from 0x80 up would be negative where char is
        // signed, and would be taken for control characters below.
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

// Opens the package only to read it: no lock, nothing written.
// Null after saying why, also when the prefix or a MEMBER takes no entry.
keel::PackageSet* OpenForReading(const Options& o, int32_t* slot, EntryList* list) {
    keel::PackageSet* set = MakeSet(o);
    if (set == nullptr) return nullptr;
    *slot = OpenPackageForReading(set, o.package);
    // The || keeps SelectEntries from running on a slot that failed to open. On either failure the
    // set is released here, so a caller that gets null has nothing to free; one that gets a set
    // must release it.
    if (*slot < 0 || !SelectEntries(set, *slot, o, &list->entries)) {
        set->Release();
        return nullptr;
    }
    return set;
}

size_t Unnamed(const EntryList& list) {
    size_t n = 0;
    for (const keel::PackFileInfo& e : list.entries) n += e.name[0] == '\0' ? 1 : 0;
    return n;
}

// The comma goes before an object rather than after it, so the last one leaves none trailing, and
// an empty list prints as "[]". An entry without a name has "name": "" and is told apart by its
// hash.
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

// The sort order of list: by name (entries without a name first, by
// hash), by hash, or largest first.
void SortEntries(const std::string& order, std::vector<keel::PackFileInfo>* entries) {
    // Folded names, with the separator before every other character, so that
    // a folder's entries come right after it ("\git\x" before "\git-man").
    auto key = [](const char* name) {
        std::string k = FoldName(name);
        for (char& c : k)
            if (c == '\\') c = '\x01';
        // An entry without a name gets the empty key, whatever FoldName makes of it, so it sorts
        // ahead of the named ones.
        return name[0] == '\0' ? std::string() : k;
    };
    std::vector<std::pair<std::string, keel::PackFileInfo>> keyed;
    for (const keel::PackFileInfo& e : *entries) keyed.emplace_back(key(e.name), e);
    auto byName = [](const std::pair<std::string, keel::PackFileInfo>& a,
                     const std::pair<std::string, keel::PackFileInfo>& b) {
        // The hash decides between equal keys. That gives the entries without a name, which share
        // the empty key, their order.
        return a.first != b.first ? a.first < b.first : a.second.hash < b.second.hash;
    };
    auto bySize = [&](const std::pair<std::string, keel::PackFileInfo>& a,
                      const std::pair<std::string, keel::PackFileInfo>& b) {
        return a.second.size != b.second.size ? a.second.size > b.second.size : byName(a, b);
    };
    if (order == "hash") {
        // Sorting by hash needs no keys, so it works on the entries directly and returns before
        // the copy at the end, which would put back the order held in keyed.
        std::sort(entries->begin(), entries->end(),
                  [](const keel::PackFileInfo& a, const keel::PackFileInfo& b) { return a.hash < b.hash; });
        return;
    }
    if (order == "size") std::sort(keyed.begin(), keyed.end(), bySize);
    else std::sort(keyed.begin(), keyed.end(), byName);
    for (size_t i = 0; i < keyed.size(); ++i) (*entries)[i] = keyed[i].second;
}

std::string SizeText(uint32_t size, bool human) { return human ? HumanSize(size) : std::to_string(size); }

}  // namespace

int RunList(const Options& o) {
    int32_t slot = -1;
    EntryList list;
    keel::PackageSet* set = OpenForReading(o, &slot, &list);
    if (set == nullptr) return EXIT_FAILED;
    SortEntries(o.sort, &list.entries);
    if (o.json) {
        PrintJson(list);
    } else {
        std::printf("%-48s %10s %10s %-6s %-8s %s\n", "name", "size", "stored", "method", "crc", "time");
        // Sizes are passed as text so that plain and shortened ones line up in one column. The
        // widths are minimums: a name longer than 48 characters pushes its row to the right
        // instead of being cut.
        for (const keel::PackFileInfo& e : list.entries)
            std::printf("%-48s %10s %10s %-6s %08X %s\n", DisplayName(e).c_str(),
                        SizeText(e.size, o.humanSizes).c_str(), SizeText(e.storedSize, o.humanSizes).c_str(),
                        MethodName(e.flags), e.crc, TimeText(e.modifyTime).c_str());
    }
    set->Release();
    return EXIT_OK;
}

int RunExtract(const Options& o) {
    int32_t slot = -1;
    EntryList list;
    keel::PackageSet* set = OpenForReading(o, &slot, &list);
    if (set == nullptr) return EXIT_FAILED;
    if (size_t unnamed = Unnamed(list))
        std::fprintf(stderr, "keel-pack: %s without a name written as hash-XXXXXXXX\n",
                     Count(unnamed, "entry", "entries").c_str());
    Progress progress(ShowProgress(o), o.verbose, "extracted");
    // Added up in 64 bits, since the 32-bit sizes of several entries can together exceed 4 GiB.
    int64_t total = 0;
    for (const keel::PackFileInfo& e : list.entries) total += e.size;
    progress.SetTotal(total);
    int32_t written = 0;
    bool ok = ExtractEntries(set, slot, o, list.entries, &progress, &written);
    progress.Finish();
    set->Release();
    if (!o.quiet)
        std::fprintf(stderr, "keel-pack: extracted %d of %s into %s\n", written,
                     Count(list.entries.size(), "entry", "entries").c_str(),
                     o.folder.empty() ? "." : o.folder.c_str());
    // Success takes both: ExtractEntries reporting no failure, and a written count equal to the
    // number selected.
    return ok && static_cast<size_t>(written) == list.entries.size() ? EXIT_OK : EXIT_FAILED;
}

// Reads the file through ReadPackageFile without opening a package set, so that a damaged package
// can still be described. When the header is recognisable, its fields are printed first and the
// problem is reported at the end, with a failing exit.
int RunInfo(const Options& o) {
    PackageOnDisk p = ReadPackageFile(o.package);
    const keel::PackHeader& header = p.header;
    // Stops early when the fields would mean nothing: the magic number is wrong or the length is
    // zero.
    if (p.problem != nullptr && (p.header.magic != keel::PACK_MAGIC || p.length == 0)) {
        std::fprintf(stderr, "keel-pack: %s %s%s%s\n", o.package.c_str(), p.problem,
                     p.reason.empty() ? "" : ": ", p.reason.c_str());
        return EXIT_FAILED;
    }
    keel::PackNameList names;
    std::string listPath = NameListPath(o.package);
    std::error_code ec;
    // The overload with an error code reports a failed lookup as not present instead of throwing.
    bool present = std::filesystem::exists(listPath, ec);
    bool loaded = present && names.Load(LibraryPath(listPath).c_str());
    // A list a killed Close left under its temporary name counts when it matches.
    bool matches = names.LoadMatching(LibraryPath(listPath).c_str(), header.count, header.writeTime,
                                      header.indexCrc);
    // A match also settles the other two flags, as the list may lie under its temporary name,
    // where exists did not look. A list that loads without matching "does not match the package";
    // one that is there but does not load is "damaged".
    loaded = loaded || matches;
    present = present || matches;
    std::printf("package      %s\n", o.package.c_str());
    std::printf("entries      %u\n", header.count);
    std::printf("index        at %u, CRC %08X\n", header.indexOffset, header.indexCrc);
    std::printf("data         from %u\n", header.dataOffset);
    std::printf("written      %s (%u)\n", TimeText(header.writeTime).c_str(), header.writeTime);
    if (!present)
        std::printf("name list    %s: not found (entries are known by hash only)\n", listPath.c_str());
    else
        std::printf("name list    %s: %s, %s read\n", listPath.c_str(),
                    matches ? "matches" : (loaded ? "does not match the package" : "damaged"),
                    Count(static_cast<uint64_t>(names.Count() > 0 ? names.Count() : 0), "name", "names").c_str());
    if (p.problem != nullptr) {
        std::fprintf(stderr, "keel-pack: %s %s\n", o.package.c_str(), p.problem);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

// Every entry is decoded; one with a name-list record is also checked
// against its CRC. An entry without a record can only be checked by its
// decoding, and verify says so apart from the damage it finds.
int RunVerify(const Options& o) {
    int32_t slot = -1;
    EntryList list;
    keel::PackageSet* set = OpenForReading(o, &slot, &list);
    if (set == nullptr) return EXIT_FAILED;
    size_t bad = 0;
    std::vector<unsigned char> data;
    for (const keel::PackFileInfo& e : list.entries) {
        const char* problem = nullptr;
        // Stays zero when the size is refused, so an entry that claims a nonzero size is then
        // reported as one that cannot be decoded.
        uint32_t n = 0;
        // The size comes from the index: it is checked before room is made for it.
        if (keel::PackSizeIsPlausible(e.size, e.storedSize | e.flags)) {
            // At least one byte, so that data() is a real pointer for an empty entry too. The
            // buffer is reused from one entry to the next.
            data.resize(e.size > 0 ? e.size : 1);
            n = set->ReadEntryData(slot, e.index, data.data(), e.size);
        }
        // The length is compared first: the CRC runs over n bytes, which must be the whole entry
        // for the result to mean anything. Entries without a name skip the CRC, having no recorded
        // one to compare.
        if (n != e.size) problem = "cannot be decoded";
        else if (e.name[0] != '\0' && crc32(0, data.data(), n) != e.crc) problem = "has a CRC that does not match";
        if (problem != nullptr) {
            ++bad;
            std::fprintf(stderr, "keel-pack: %s %s\n", DisplayName(e).c_str(), problem);
        } else if (o.verbose) {
            std::fprintf(stderr, "ok %s\n", DisplayName(e).c_str());
        }
    }
    set->Release();
    size_t unnamed = Unnamed(list);
    if (!o.quiet) {
        std::fprintf(stderr, "keel-pack: %s checked, %zu bad\n",
                     Count(list.entries.size(), "entry", "entries").c_str(), bad);
        if (unnamed > 0)
            std::fprintf(stderr, "keel-pack: %s no name (%s): %s checked by decoding only\n",
                         Count(unnamed, "entry has", "entries have").c_str(),
                         NameListPath(o.package).c_str(), unnamed == 1 ? "it was" : "they were");
    }
    return bad == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace keel_pack
