// Writes archive files for tests, byte by byte from the format's tables:
// header at 0, data region, block table, index table. Entries are sorted by
// key (stably, so equal keys keep the order given) and the block table
// follows the index order. Fields can be patched afterwards through the
// offsets it reports.
#pragma once

#include <ucl/ucl.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "keel/platform/path_hash.h"

namespace keel_test {

struct ArchiveEntrySpec {
    std::string path;
    std::string content;
    uint8_t method = 0;     // 0 plain, 1 zlib, 2 UCL NRV2B
    uint8_t checkKind = 2;  // kind of the 24-bit second hash
    bool emptyRecord = false;  // write storedSize 0 in its block record
};

struct WrittenArchive {
    std::string bytes;
    uint32_t dataOffset = 0;
    uint32_t blockOffset = 0;
    uint32_t indexOffset = 0;
    std::vector<uint32_t> storedAt;   // file position of each stored entry, in index order
    std::vector<std::string> paths;   // paths in index order

    void Put32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void Put64(uint32_t at, uint64_t v) { std::memcpy(&bytes[at], &v, 8); }
    uint32_t Get32(uint32_t at) const { uint32_t v; std::memcpy(&v, &bytes[at], 4); return v; }
    // Index position of a path; -1 when absent.
    int Find(const std::string& path) const {
        for (size_t i = 0; i < paths.size(); ++i) if (paths[i] == path) return static_cast<int>(i);
        return -1;
    }
    // Recomputes the table CRC at offset 84 after the tables were patched.
    void FixTableCrc() {
        uint32_t blockSize = indexOffset - blockOffset;
        uint32_t indexSize = static_cast<uint32_t>(bytes.size()) - indexOffset;
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(&bytes[blockOffset]), blockSize);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(&bytes[indexOffset]), indexSize);
        Put32(84, static_cast<uint32_t>(crc));
    }
    void Save(const std::string& file) const {
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

inline uint32_t TestPathHash(int kind, const std::string& path) {
    uint32_t h = 0;
    keel::HashPath(kind, path.c_str(), &h);
    return h;
}

inline std::string CompressForArchive(const std::string& content, uint8_t method) {
    if (method == 1) {
        uLongf room = compressBound(static_cast<uLong>(content.size()));
        std::string out(room, '\0');
        compress2(reinterpret_cast<Bytef*>(&out[0]), &room,
                  reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()), 6);
        out.resize(room);
        return out;
    }
    if (method == 2) {
        ucl_init();
        std::string out(content.size() + content.size() / 8 + 256, '\0');
        ucl_uint produced = 0;
        ucl_nrv2b_99_compress(reinterpret_cast<const ucl_bytep>(content.data()),
                              static_cast<ucl_uint>(content.size()),
                              reinterpret_cast<ucl_bytep>(&out[0]), &produced, nullptr, 5, nullptr,
                              nullptr);
        out.resize(produced);
        return out;
    }
    return content;
}

// A stored entry: the 32-byte block header, then the payload.
inline std::string StoredEntry(const std::string& content, uint8_t method) {
    std::string payload = CompressForArchive(content, method);
    std::string stored(32, '\0');
    uint64_t contentSize = content.size();
    uint64_t payloadSize = payload.size();
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    std::memcpy(&stored[0], &contentSize, 8);
    std::memcpy(&stored[8], &payloadSize, 8);
    stored[16] = static_cast<char>(method);
    std::memcpy(&stored[20], &crc, 4);
    return stored + payload;
}

inline WrittenArchive WriteArchive(std::vector<ArchiveEntrySpec> entries, uint8_t hashKind = 1) {
    std::stable_sort(entries.begin(), entries.end(), [&](const ArchiveEntrySpec& a, const ArchiveEntrySpec& b) {
        return TestPathHash(hashKind, a.path) < TestPathHash(hashKind, b.path);
    });
    WrittenArchive out;
    out.bytes.assign(168, '\0');
    out.dataOffset = 168;
    std::string data;
    std::vector<uint64_t> offsets, sizes;
    for (const auto& e : entries) {
        std::string stored = StoredEntry(e.content, e.method);
        offsets.push_back(data.size());
        sizes.push_back(e.emptyRecord ? 0 : stored.size());
        out.storedAt.push_back(out.dataOffset + static_cast<uint32_t>(data.size()));
        out.paths.push_back(e.path);
        data += stored;
    }
    if (data.empty()) data.assign(1, '\0');  // the data region may not be empty
    out.bytes += data;
    out.blockOffset = static_cast<uint32_t>(out.bytes.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        char record[16];
        std::memcpy(record, &sizes[i], 8);
        std::memcpy(record + 8, &offsets[i], 8);
        out.bytes.append(record, 16);
    }
    out.indexOffset = static_cast<uint32_t>(out.bytes.size());
    for (const auto& e : entries) {
        char index[8];
        uint32_t key = TestPathHash(hashKind, e.path);
        uint32_t check = TestPathHash(e.checkKind, e.path) & 0xFFFFFFu;
        std::memcpy(index, &key, 4);
        index[4] = static_cast<char>(e.checkKind);
        index[5] = static_cast<char>(check & 0xFF);
        index[6] = static_cast<char>((check >> 8) & 0xFF);
        index[7] = static_cast<char>((check >> 16) & 0xFF);
        out.bytes.append(index, 8);
    }
    std::memcpy(&out.bytes[0], "ZVPK", 4);
    out.Put64(96, out.bytes.size());
    out.bytes[112] = static_cast<char>(hashKind);
    out.Put64(120, out.dataOffset);
    out.Put64(128, data.size());
    out.Put64(136, out.blockOffset);
    out.Put64(144, out.indexOffset - out.blockOffset);
    out.Put64(152, out.indexOffset);
    out.Put64(160, out.bytes.size() - out.indexOffset);
    out.FixTableCrc();
    return out;
}

}  // namespace keel_test
