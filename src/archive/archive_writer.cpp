// The archive writer: header placeholder, streamed data region, then block
// table, index table and, last, the real header.
#include "keel/archive/archive_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/entry_encoder.h"
#include "filesystem/sorted_folder_list.h"
#include "keel/archive/archive_format.h"
#include "keel/platform/path_hash.h"
#include "platform/check.h"
#include "platform/os/os.h"
#include "platform/os/os_file_control.h"
#include "platform/os/os_replace.h"

namespace keel {

namespace {

// The longest archive the reader maps: its length must fit in 32 bits.
const uint64_t kLargestFile = 0xFFFFFFFFu;
// What each entry adds to the two tables behind the data region.
const uint32_t kPerEntryTables = ARCHIVE_BLOCK_RECORD_SIZE + ARCHIVE_INDEX_ENTRY_SIZE;

// Both table rows of one entry travel together through the sort in Finish, so row i of the block
// table and row i of the index table describe the same entry.
struct PendingEntry {
    ArchiveIndexEntry index;
    ArchiveBlockRecord block;
};

// Puts the key above a 24-bit check: key 0x12345678 with check 0xABCDEF gives 0x12345678ABCDEF. A
// check of more than 24 bits would run into the key, which is why NameHashes masks it.
uint64_t CheckedKey(uint32_t key, uint32_t check) { return static_cast<uint64_t>(key) << 24 | check; }

bool WriteBytes(FILE* file, const void* data, size_t size) {
    return size == 0 || os::StreamWrite(file, data, size);
}

// "cannot write <path>: <the system's reason>" for the last failure.
std::string Reason() {
    // Reads the system's last error, so it must run before any later call that could replace it.
    char text[256];
    os::ErrorText(os::LastError(), text, sizeof text);
    return text;
}

// One leading separator is dropped, as the archive set drops it from lookups.
const char* StoredPath(const char* path) {
    return path[0] == '\\' || path[0] == '/' ? path + 1 : path;
}

}  // namespace

struct ArchiveWriterState {
    // The archive is built under a temporary name beside its path and
    // renamed over it by Finish: an old archive stays whole until then.
    os::Replacement out;
    // The same stream as out.stream, not a second one to close. Null means that no archive is
    // being written.
    FILE* file = nullptr;
    // Set when a write fails, since the stream may then hold part of an entry and its position no
    // longer matches dataSize. AddEntry refuses from then on and Finish abandons the archive.
    bool broken = false;
    uint8_t hashKind = 0;
    uint8_t checkKind = 0;
    // Bytes of entries written so far, which is also the offset of the next entry in the data
    // region.
    uint64_t dataSize = 0;
    // Kept apart from entries so that the count can still be read after Finish has cleared them.
    uint32_t entryCount = 0;
    std::vector<PendingEntry> entries;
    std::unordered_set<uint64_t> taken;  // key and check of every entry, to refuse collisions
    std::vector<uint8_t> payload;        // reused for every compressed entry
    char lastError[600] = "";

    // Returns false so that callers can return its result directly. Text past 599 characters is
    // cut off.
    bool Fail(const char* format, ...) {
        va_list args;
        va_start(args, format);
        vsnprintf(lastError, sizeof lastError, format, args);
        va_end(args);
        return false;
    }
    bool Succeed() {
        lastError[0] = '\0';
        return true;
    }
    // Leaves lastError, entryCount and the hash kinds alone: Create, Finish and Abandon set the
    // count themselves, and a failure text survives the clean-up. A stream still held by out
    // belongs to an uncommitted replacement and is given up.
    void Reset() {
        if (out.stream != nullptr) os::AbandonReplacement(&out);
        file = nullptr;
        broken = false;
        dataSize = 0;
        entries.clear();
        taken.clear();
        payload.clear();
    }
};

namespace {

// Hashes the path twice, with the archive's two hash kinds. The second result is cut to 24 bits
// and stored low byte first, so 0xABCDEF becomes EF, CD, AB.
bool NameHashes(const ArchiveWriterState& s, const char* path, ArchiveIndexEntry* out) {
    uint32_t key = 0;
    uint32_t check = 0;
    if (!HashPath(s.hashKind, path, &key) || !HashPath(s.checkKind, path, &check)) return false;
    check &= 0xFFFFFFu;
    out->key = key;
    out->checkKind = s.checkKind;
    out->check[0] = static_cast<uint8_t>(check);
    out->check[1] = static_cast<uint8_t>(check >> 8);
    out->check[2] = static_cast<uint8_t>(check >> 16);
    return true;
}

// The checksum covers storedPayload bytes, while the header records payloadSize. The two differ
// only for an empty payload, where the padding byte is checksummed but payloadSize stays 0.
ArchiveBlockHeader BlockHeaderFor(uint32_t contentSize, uint32_t payloadSize, uint8_t method,
                                  const uint8_t* payload, uint32_t storedPayload) {
    ArchiveBlockHeader header = {};
    header.contentSize = contentSize;
    header.payloadSize = payloadSize;
    header.method = method;
    header.payloadCrc = static_cast<uint32_t>(crc32(0, payload, storedPayload));
    return header;
}

// Reads the whole disk file at path into *bytes.
bool ReadDiskFile(const char* path, std::vector<uint8_t>* bytes, std::string* problem) {
    bool isFolder = false;
    int64_t size = 0;
    if (!os::FileStatus(path, &isFolder, &size) || isFolder) {
        *problem = "is not a file";
        return false;
    }
    // This bound also lets the size pass through size_t here and uint32_t in AddFile without
    // losing bits.
    if (size < 0 || size > static_cast<int64_t>(kLargestFile)) {
        *problem = "is too large for an archive";
        return false;
    }
    FILE* file = os::OpenStream(path, "rb");
    if (file == nullptr) {
        *problem = "cannot be opened";
        return false;
    }
    // A failed allocation becomes a flag instead of leaving the function, so the stream is closed
    // on every path.
    bool ok = true;
    try {
        bytes->assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // A file that shrank since its size was taken reads short and fails; one that grew is read
    // only up to the earlier size.
    ok = ok && (size == 0 || fread(bytes->data(), 1, bytes->size(), file) == bytes->size());
    fclose(file);  // the source file, read only
    if (!ok) *problem = "cannot be read";
    return ok;
}

// An empty left side adds no separator: "" and "a" give "a", so a folder added with an empty path
// puts its items at the top level.
std::string Join(const std::string& left, const char* separator, const std::string& right) {
    return left.empty() ? right : left + separator + right;
}

}  // namespace

ArchiveWriter::ArchiveWriter() : state_(new (std::nothrow) ArchiveWriterState) {}

ArchiveWriter::~ArchiveWriter() {
    Abandon();
    delete state_;
}

bool ArchiveWriter::Create(const char* path, uint8_t hashKind, uint8_t checkKind) {
    KEEL_CHECK(state_ != nullptr && path != nullptr, false);
    // An archive in progress must be ended by Finish or Abandon before another can be created.
    KEEL_CHECK(state_->file == nullptr, false);
    KEEL_CHECK(hashKind >= 1 && hashKind <= 4 && checkKind >= 1 && checkKind <= 4, false);
    ArchiveWriterState& s = *state_;
    s.Reset();
    s.entryCount = 0;
    s.hashKind = hashKind;
    s.checkKind = checkKind;
    os::ReplaceResult begun = os::BeginReplacement(path, &s.out);
    if (begun == os::ReplaceResult::Busy) return s.Fail("%s is being written by another process", path);
    if (begun != os::ReplaceResult::Ready) return s.Fail("cannot create %s: %s", path, Reason().c_str());
    s.file = s.out.stream;
    // These zeros keep the header's room so that the data can be streamed before its sizes and
    // checksum are known; Finish seeks back and writes over them.
    static const uint8_t kZeroHeader[ARCHIVE_HEADER_SIZE] = {};
    if (!WriteBytes(s.file, kZeroHeader, sizeof kZeroHeader)) {
        s.broken = true;
        return s.Fail("cannot write %s: %s", path, Reason().c_str());
    }
    return s.Succeed();
}

// Every refusal comes before the first byte is written, so a refused entry leaves the archive
// usable and more entries can follow. Only a failed write breaks it.
bool ArchiveWriter::AddEntry(const char* path, const void* content, uint32_t size, uint8_t method) {
    KEEL_CHECK(state_ != nullptr && path != nullptr && (content != nullptr || size == 0), false);
    ArchiveWriterState& s = *state_;
    if (s.file == nullptr) return s.Fail("no archive is being written");
    if (s.broken) return s.Fail("an earlier write failed");
    if (method > ARCHIVE_METHOD_UCL) return s.Fail("unknown method %u", method);
    PendingEntry entry = {};
    if (!NameHashes(s, StoredPath(path), &entry.index))
        return s.Fail("the path %s cannot be hashed (empty, over 259 bytes or not convertible)", path);
    // Key and check must both match to count as taken. Entries that share a key but differ in the
    // check are accepted, and they form the ties in Finish's sort.
    uint64_t checked = CheckedKey(entry.index.key, ArchiveCheckValue(entry.index));
    if (s.taken.count(checked) != 0)
        return s.Fail("the path %s is already stored, or collides with a stored path", path);

    static const uint8_t kPadding = 0;
    const uint8_t* payload = static_cast<const uint8_t*>(content);
    uint32_t payloadSize = size;
    if (method != ARCHIVE_METHOD_PLAIN) {
        if (!EncodeArchivePayload(method, payload, size, &s.payload))
            return s.Fail("cannot compress %s", path);
        payload = s.payload.data();
        payloadSize = static_cast<uint32_t>(s.payload.size());
    }
    // An empty plain entry gets one byte of payload: 32 stored bytes are refused.
    uint32_t storedPayload = payloadSize != 0 ? payloadSize : 1;
    if (payloadSize == 0) payload = &kPadding;
    uint64_t stored = ARCHIVE_BLOCK_HEADER_SIZE + static_cast<uint64_t>(storedPayload);
    // The length the finished file would have with this entry, its tables included. Those are
    // written only by Finish, when it would be too late to turn the entry away.
    uint64_t fileAfter = ARCHIVE_HEADER_SIZE + s.dataSize + stored +
                         static_cast<uint64_t>(s.entries.size() + 1) * kPerEntryTables;
    if (fileAfter > kLargestFile) return s.Fail("%s would make the archive reach 4 GiB", path);

    ArchiveBlockHeader header = BlockHeaderFor(size, payloadSize, method, payload, storedPayload);
    try {
        // Room is reserved before the write so that the push_back after it need not allocate: an
        // entry whose bytes are in the file is then also recorded.
        s.entries.reserve(s.entries.size() + 1);
        s.taken.insert(checked);
    } catch (const std::bad_alloc&) {
        return s.Fail("out of memory");
    }
    if (!WriteBytes(s.file, &header, sizeof header) || !WriteBytes(s.file, payload, storedPayload)) {
        s.broken = true;
        return s.Fail("cannot write %s into the archive %s: %s", path, s.out.target, Reason().c_str());
    }
    // The stored size includes the block header and any padding byte, and the offset counts from
    // the start of the data region, not of the file.
    entry.block.storedSize = stored;
    entry.block.offset = s.dataSize;
    s.entries.push_back(entry);
    s.dataSize += stored;
    s.entryCount = static_cast<uint32_t>(s.entries.size());
    return s.Succeed();
}

// Holds the whole file in memory, then leaves the checks of path, method and writer state to
// AddEntry.
bool ArchiveWriter::AddFile(const char* diskPath, const char* path, uint8_t method) {
    KEEL_CHECK(state_ != nullptr && diskPath != nullptr && path != nullptr, false);
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!ReadDiskFile(diskPath, &bytes, &problem))
        return state_->Fail("%s %s", diskPath, problem.c_str());
    return AddEntry(path, bytes.data(), static_cast<uint32_t>(bytes.size()), method);
}

// Walks subfolders by calling itself. A failed item does not end the walk: the rest are still
// tried, so a false result can leave many entries added. An empty folder adds no entry and
// succeeds.
bool ArchiveWriter::AddFolder(const char* diskFolder, const char* path, uint8_t method) {
    KEEL_CHECK(state_ != nullptr && diskFolder != nullptr && path != nullptr, false);
    // Sorted so that the same tree always gives the same archive: entries
    // in byte order of their stored paths.
    std::vector<SortedFolderItem> items;
    if (!ListFolderSorted(diskFolder, &items)) return state_->Fail("cannot list the folder %s", diskFolder);
    bool ok = true;
    std::string firstError;
    for (const auto& item : items) {
        std::string disk = Join(diskFolder, "/", item.name);
        std::string stored = Join(path, "\\", item.name);
        // The stored path's limit also ends the descent into looping links.
        bool added = stored.size() < 260
                         ? (item.isFolder ? AddFolder(disk.c_str(), stored.c_str(), method)
                                        : AddFile(disk.c_str(), stored.c_str(), method))
                         : state_->Fail("the path %s is over 259 bytes", stored.c_str());
        // Copied at once, because the next item overwrites lastError whether it succeeds or fails.
        if (!added && firstError.empty()) firstError = state_->lastError;
        ok = added && ok;
    }
    if (ok) return state_->Succeed();
    // The text comes from the copy, since Fail prints into lastError and must not read from the
    // buffer it is writing.
    return state_->Fail("%s", firstError.c_str());
}

// Once an archive is in progress, this call ends it whatever the result: success and failure both
// leave the writer ready for another Create.
bool ArchiveWriter::Finish() {
    KEEL_CHECK(state_ != nullptr, false);
    ArchiveWriterState& s = *state_;
    if (s.file == nullptr) return s.Fail("no archive is being written");
    if (s.broken) {
        Abandon();
        return s.Fail("an earlier write failed");
    }
    if (s.entries.empty()) {
        Abandon();
        return s.Fail("an archive needs at least one entry");
    }
    // Stable: entries with equal keys keep the order they were added in.
    std::stable_sort(s.entries.begin(), s.entries.end(),
                     [](const PendingEntry& a, const PendingEntry& b) { return a.index.key < b.index.key; });
    // Only the table rows are in key order. The data blocks stay where they were written, and each
    // row's offset moves with it.
    size_t count = s.entries.size();
    std::vector<ArchiveBlockRecord> blocks(count);
    std::vector<ArchiveIndexEntry> index(count);
    for (size_t i = 0; i < count; ++i) {
        blocks[i] = s.entries[i].block;
        index[i] = s.entries[i].index;
    }
    ArchiveHeader header = {};
    memcpy(header.magic, "ZVPK", 4);
    header.hashKind = s.hashKind;
    header.dataOffset = ARCHIVE_HEADER_SIZE;
    header.dataSize = s.dataSize;
    // Each part starts where the one before it ends, in the order of the writes below, so changing
    // one order means changing the other.
    header.blockTableOffset = header.dataOffset + header.dataSize;
    header.blockTableSize = count * ARCHIVE_BLOCK_RECORD_SIZE;
    header.indexOffset = header.blockTableOffset + header.blockTableSize;
    header.indexSize = count * ARCHIVE_INDEX_ENTRY_SIZE;
    header.fileSize = header.indexOffset + header.indexSize;
    // The second call continues from the first, so the result equals one CRC over both tables as
    // they lie in the file. The narrowing casts hold because AddEntry keeps the whole file within
    // 32 bits.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(blocks.data()),
                      static_cast<uInt>(header.blockTableSize));
    header.tableCrc = static_cast<uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(index.data()), static_cast<uInt>(header.indexSize)));
    // The stream stands at the end of the data region here, so the tables land at the offsets
    // computed above. The chain stops at the first failure, and then nothing is committed.
    bool ok = WriteBytes(s.file, blocks.data(), static_cast<size_t>(header.blockTableSize)) &&
              WriteBytes(s.file, index.data(), static_cast<size_t>(header.indexSize)) &&
              fseek(s.file, 0, SEEK_SET) == 0 && WriteBytes(s.file, &header, sizeof header);
    // Target and reason are both saved before Reset, because the failure message is built after
    // it.
    std::string target = s.out.target;
    // Synced, then renamed over the old archive; on failure the old one stays.
    ok = ok && os::CommitReplacement(&s.out);
    std::string reason = ok ? std::string() : Reason();
    s.file = nullptr;
    uint32_t written = static_cast<uint32_t>(count);
    s.Reset();
    s.entryCount = ok ? written : 0;
    return ok ? s.Succeed()
              : s.Fail("cannot write the archive %s: %s", target.c_str(), reason.c_str());
}

// May be called at any time, even with no archive in progress; the count then drops to 0, also
// after a successful Finish.
void ArchiveWriter::Abandon() {
    if (state_ == nullptr) return;
    state_->Reset();
    state_->entryCount = 0;
}

uint32_t ArchiveWriter::GetEntryCount() const { return state_ != nullptr ? state_->entryCount : 0; }

// When the state itself could not be allocated there is nowhere to keep a message, so a fixed one
// stands in.
const char* ArchiveWriter::GetLastError() const {
    return state_ != nullptr ? state_->lastError : "out of memory";
}

}  // namespace keel
