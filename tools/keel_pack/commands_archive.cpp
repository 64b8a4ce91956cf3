// archive and archive-list: ZVPK archives for the second package system.
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "display.h"
#include "scan.h"
#include "keel/archive/archive_check.h"
#include "keel/archive/archive_format.h"
#include "keel/archive/archive_writer.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/mapped_file.h"

namespace keel_pack {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A stored path has no ".." part: lookups never resolve one.
bool HasParentPart(const std::string& path) {
    size_t start = 0;
    // Both separators end a part, so "a/..\b" is caught, while "a..b" is one part and passes.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// The archive path of a PATH below the folder: '\' between parts, no
// trailing separator.
std::string StoredName(std::string relative) {
    while (!relative.empty() && IsSeparator(relative.back())) relative.pop_back();
    // "maps/a/" ends up as "maps\a". A path of separators alone becomes empty, which
    // AddArchivePath treats as the folder itself.
    for (char& c : relative)
        if (c == '/') c = '\\';
    return relative;
}

// Adds one PATH, file or folder, to the open archive. On false a message has been printed for a
// ".." part or a writer error, and the caller may go on with the next path.
bool AddArchivePath(keel::ArchiveWriter* writer, const Options& o, const std::string& path) {
    std::string relative;
    if (!RelativePath(o, path, &relative)) return false;
    // A path with a ".." part skips the existence check, so it is not looked up on disk and gets
    // its own message below.
    if (!HasParentPart(relative) && !PathExists(o, relative)) return false;
    if (HasParentPart(relative)) {
        std::fprintf(stderr, "keel-pack: %s leaves the folder; archive paths have no .. part\n",
                     path.c_str());
        return false;
    }
    std::string base = LibraryPath(o.folder);
    uint8_t method = static_cast<uint8_t>(o.method);
    std::string name = StoredName(relative);
    bool ok;
    // The folder itself is stored under an empty name; joining it as below would leave a path
    // ending in "\." or a separator.
    if (name == "." || name.empty()) {
        ok = writer->AddFolder(base.empty() ? "." : base.c_str(), "", method);
    } else {
        // Base "build" and name "maps\a.txt" are read from "build\maps\a.txt" but stored as
        // "maps\a.txt". Without a base the name stands alone, as a leading '\' would change the
        // path's meaning.
        std::string full = base.empty() ? name : base + "\\" + name;
        // The path was found to exist above, so what is not a file is handled as a folder.
        ok = keel::FileExists(full.c_str()) ? writer->AddFile(full.c_str(), name.c_str(), method)
                                            : writer->AddFolder(full.c_str(), name.c_str(), method);
    }
    if (!ok) std::fprintf(stderr, "keel-pack: %s\n", writer->GetLastError());
    else if (o.verbose) std::fprintf(stderr, "stored %s\n", path.c_str());
    return ok;
}

// The byte comes from the archive and may hold any value; an unknown one prints as "?" and does
// not count the entry as bad.
const char* MethodName(uint8_t method) {
    switch (method) {
    case keel::ARCHIVE_METHOD_PLAIN: return "plain";
    case keel::ARCHIVE_METHOD_ZLIB: return "zlib";
    case keel::ARCHIVE_METHOD_UCL: return "ucl";
    default: return "?";
    }
}

// Written as a subtraction because offset + size could wrap around in 64 bits. With limit 100,
// offset 90 and size 20 fail, since 20 exceeds the 10 bytes left.
bool Within(uint64_t offset, uint64_t size, uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

// The header's layout rules, as the reader applies them.
const char* HeaderProblem(const keel::ArchiveHeader& h, uint32_t fileSize) {
    if (std::memcmp(h.magic, "ZVPK", 4) != 0) return "does not begin with ZVPK";
    if (h.fileSize != fileSize) return "has a fileSize that differs from its length";
    // Every region accepted here and below lies inside fileSize, a 32-bit value. That is what lets
    // ListMapped and CopyMapped narrow the 64-bit offsets and sizes without loss.
    if (h.dataOffset < keel::ARCHIVE_HEADER_SIZE || h.dataSize == 0 ||
        !Within(h.dataOffset, h.dataSize, fileSize))
        return "has a data region outside the file";
    // The table must be a whole number of records, so the division in ListMapped leaves no partial
    // record at the end.
    if (h.blockTableOffset < keel::ARCHIVE_HEADER_SIZE || h.blockTableSize == 0 ||
        h.blockTableSize % keel::ARCHIVE_BLOCK_RECORD_SIZE != 0 ||
        !Within(h.blockTableOffset, h.blockTableSize, fileSize))
        return "has a bad block table";
    if (h.indexOffset < keel::ARCHIVE_HEADER_SIZE || h.indexSize == 0 ||
        h.indexSize % keel::ARCHIVE_INDEX_ENTRY_SIZE != 0 || !Within(h.indexOffset, h.indexSize, fileSize))
        return "has a bad index table";
    return nullptr;
}

// Copies size bytes at offset of the mapped archive into out.
bool CopyMapped(keel::MappedFile* file, uint64_t offset, uint32_t size, void* out) {
    // The caller must have checked the range, since offset is narrowed to 32 bits. The view is
    // released only after the bytes are copied, so out stays usable on its own.
    keel::MappedView* view = nullptr;
    if (!file->MapView(static_cast<uint32_t>(offset), size, &view)) return false;
    std::memcpy(out, view->GetData(), size);
    view->Release();
    return true;
}

// One entry line: position, key, check kind and value, then what the block
// header says, or why it cannot be read.
// With json the same as one object of an array (first: no comma before it).
void PrintEntry(keel::MappedFile* file, const keel::ArchiveHeader& h, uint32_t i,
                const keel::ArchiveIndexEntry& entry, const keel::ArchiveBlockRecord& record,
                int* bad, bool json) {
    // This starts the line or object and leaves it open; each branch below has to finish it, in
    // the same format.
    if (json)
        std::printf("%s\n  {\"entry\": %u, \"key\": \"%08X\", \"check\": \"%u:%06X\", ", i == 0 ? "" : ",",
                    i, entry.key, entry.checkKind, keel::ArchiveCheckValue(entry));
    else
        std::printf("%6u  %08X  %u:%06X  ", i, entry.key, entry.checkKind, keel::ArchiveCheckValue(entry));
    keel::ArchiveBlockHeader block;
    // An empty record is listed but not counted in bad. For the others the bounds are tested
    // before anything is mapped: the record must be larger than its block header and lie inside
    // the data region, which HeaderProblem has placed inside the file.
    if (record.storedSize == 0) {
        std::printf(json ? "\"state\": \"empty\"}" : "(empty record)\n");
    } else if (record.storedSize <= keel::ARCHIVE_BLOCK_HEADER_SIZE ||
               !Within(record.offset, record.storedSize, h.dataSize) ||
               !CopyMapped(file, h.dataOffset + record.offset, sizeof block, &block)) {
        std::printf(json ? "\"state\": \"bad\", \"stored\": %" PRIu64 ", \"offset\": %" PRIu64 "}"
                         : "(bad record: %" PRIu64 " bytes at %" PRIu64 ")\n",
                    record.storedSize, record.offset);
        ++*bad;
    } else {
        // Both formats consume the same four arguments in the same order, so they must be changed
        // together. The CRC is the one stored in the block header; the payload is not read here.
        std::printf(json ? "\"method\": \"%s\", \"size\": %" PRIu64 ", \"stored\": %" PRIu64
                           ", \"crc\": \"%08X\"}"
                         : "%-5s %10" PRIu64 " %10" PRIu64 "  %08X\n",
                    MethodName(block.method), block.contentSize, record.storedSize, block.payloadCrc);
    }
}

// The table CRC over the block table continued over the index table.
uint32_t TableCrc(const uint8_t* blocks, uint32_t blockBytes, const uint8_t* index, uint32_t indexBytes) {
    // Passing the first result on as the starting value gives the CRC of both tables as if they
    // were one buffer, so blocks must come before index.
    uLong crc = crc32(0, blocks, blockBytes);
    return static_cast<uint32_t>(crc32(crc, index, indexBytes));
}

// Prints the header line and entries of a mapped archive and returns the exit code. The caller
// keeps ownership of file; the two table views are released here.
int ListMapped(keel::MappedFile* file, const Options& o) {
    uint32_t size = 0;
    keel::ArchiveHeader h;
    if (!file->GetSize(&size) || size < keel::ARCHIVE_HEADER_SIZE || !CopyMapped(file, 0, sizeof h, &h)) {
        std::fprintf(stderr, "keel-pack: %s is not an archive\n", o.package.c_str());
        return EXIT_FAILED;
    }
    // This must come before any offset or size of the header is used, because the code below
    // relies on the limits it checks.
    if (const char* problem = HeaderProblem(h, size)) {
        std::fprintf(stderr, "keel-pack: %s %s\n", o.package.c_str(), problem);
        return EXIT_FAILED;
    }
    uint32_t count = static_cast<uint32_t>(h.indexSize / keel::ARCHIVE_INDEX_ENTRY_SIZE);
    uint32_t blockCount = static_cast<uint32_t>(h.blockTableSize / keel::ARCHIVE_BLOCK_RECORD_SIZE);
    keel::MappedView* blocks = nullptr;
    keel::MappedView* index = nullptr;
    // If the second mapping fails the first view is already held and must be released; if the
    // first fails, the second is not attempted.
    if (!file->MapView(static_cast<uint32_t>(h.blockTableOffset), static_cast<uint32_t>(h.blockTableSize), &blocks) ||
        !file->MapView(static_cast<uint32_t>(h.indexOffset), static_cast<uint32_t>(h.indexSize), &index)) {
        if (blocks != nullptr) blocks->Release();
        std::fprintf(stderr, "keel-pack: cannot map the tables of %s\n", o.package.c_str());
        return EXIT_FAILED;
    }
    uint32_t crc = TableCrc(blocks->GetData(), blocks->GetSize(), index->GetData(), index->GetSize());
    // Damaged tables do not stop the listing; they show in the output and in the exit code.
    bool tablesOk = crc == h.tableCrc && count == blockCount;
    if (o.json) {
        std::printf("[");
    } else {
        std::printf("archive %s: %s, hash kind %u, tables %s\n", o.package.c_str(),
                    Count(count, "entry", "entries").c_str(), h.hashKind, tablesOk ? "ok" : "damaged (count or CRC)");
        std::printf("%6s  %-8s  %-8s  %-5s %10s %10s  %-8s\n", "entry", "key", "check", "method",
                    "size", "stored", "crc");
    }
    int bad = 0;
    // Stopping at the shorter table keeps both copies below inside their views when the counts
    // differ.
    for (uint32_t i = 0; i < count && i < blockCount; ++i) {
        keel::ArchiveIndexEntry entry;
        keel::ArchiveBlockRecord record;
        // Copied out rather than read through a cast pointer, since a record in the mapped bytes
        // need not be aligned for its struct.
        std::memcpy(&entry, index->GetData() + static_cast<size_t>(i) * sizeof entry, sizeof entry);
        std::memcpy(&record, blocks->GetData() + static_cast<size_t>(i) * sizeof record, sizeof record);
        PrintEntry(file, h, i, entry, record, &bad, o.json);
    }
    if (o.json) std::printf("%s]\n", count == 0 ? "" : "\n");
    // In JSON mode the damage goes to standard error, so standard output holds nothing but the
    // array.
    if (!tablesOk && o.json)
        std::fprintf(stderr, "keel-pack: %s has damaged tables (count or CRC)\n", o.package.c_str());
    index->Release();
    blocks->Release();
    return tablesOk && bad == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

int RunArchive(const Options& o) {
    if (!ArchiveFoldersExist(o)) return EXIT_FAILED;  // nothing is created then
    keel::ArchiveWriter writer;
    if (!writer.Create(LibraryPath(o.package).c_str(), static_cast<uint8_t>(o.hashKind),
                       static_cast<uint8_t>(o.checkKind))) {
        std::fprintf(stderr, "keel-pack: %s\n", writer.GetLastError());
        return EXIT_FAILED;
    }
    bool ok = true;
    // The call stands before "&& ok" so that later paths are still added after one has failed; the
    // other order would skip them.
    for (const std::string& path : o.paths) ok = AddArchivePath(&writer, o, path) && ok;
    // Finish runs even when some paths failed: the archive then keeps what was stored, and the
    // exit code reports the failure.
    if (!writer.Finish()) {
        std::fprintf(stderr, "keel-pack: %s: %s\n", o.package.c_str(), writer.GetLastError());
        std::remove(o.package.c_str());  // an archive that was not finished is of no use
        return EXIT_FAILED;
    }
    if (!o.quiet)
        std::fprintf(stderr, "keel-pack: %s holds %s\n", o.package.c_str(),
                     Count(writer.GetEntryCount(), "entry", "entries").c_str());
    return ok ? EXIT_OK : EXIT_FAILED;
}

int RunArchiveList(const Options& o) {
    keel::MappedFile* file = nullptr;
    if (!keel::OpenMappedFile(LibraryPath(o.package).c_str(), keel::MAPPED_READ_ONLY, &file)) {
        std::fprintf(stderr, "keel-pack: cannot open %s\n", o.package.c_str());
        return EXIT_FAILED;
    }
    // The code is held in a variable so that the mapping can be released whatever ListMapped
    // returned.
    int code = ListMapped(file, o);
    file->Release();
    return code;
}

int RunArchiveVerify(const Options& o) {
    // A static member of a local struct serves as a plain callback function while staying private
    // to this command.
    struct Report {
        static void Bad(uint32_t entryIndex, uint32_t key, void*) {
            std::fprintf(stderr, "keel-pack: entry %u (key %08X) is damaged: its size, CRC or "
                         "decoding fails\n", entryIndex, key);
        }
    };
    keel::ArchiveCheckResult result;
    // False means there is no result to look at; damage found in the tables or entries comes back
    // in result instead.
    if (!keel::CheckArchive(LibraryPath(o.package).c_str(), &result, &Report::Bad, nullptr)) {
        std::fprintf(stderr, "keel-pack: %s is not an archive, or its header is damaged\n",
                     o.package.c_str());
        return EXIT_FAILED;
    }
    if (!result.tablesOk)
        std::fprintf(stderr, "keel-pack: %s has damaged tables (count or CRC)\n", o.package.c_str());
    // Quiet drops this summary only; the damage messages above are still printed.
    if (!o.quiet)
        std::fprintf(stderr, "keel-pack: %u %s checked, %u bad\n", result.checked,
                     result.checked == 1 ? "entry" : "entries", result.bad);
    return result.tablesOk && result.bad == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace keel_pack
