// Archive files for tests, written by the library's ArchiveWriter: header at
// 0, data region, block table, index table, entries sorted by key (stably, so
// equal keys keep the order given). Fields can be patched afterwards through
// the offsets it reports. Tests that lay archives out byte by byte from the
// format's tables do so themselves, without this header.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "keel/archive/archive_writer.h"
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
    std::string error;                // why nothing was written; empty on success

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

// A file name for one archive in the system's temporary folder.
inline std::string ScratchArchivePath() {
    static std::atomic<uint32_t> counter{0};
    static const uint32_t run = std::random_device{}();
    return (std::filesystem::temp_directory_path() /
            ("keel-test-archive-" + std::to_string(run) + "-" + std::to_string(counter++) + ".zvpk"))
        .string();
}

inline std::string ReadWholeFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the entries with the library's ArchiveWriter (header at 0, data
// region, block table, index table), then patches in what it does not write
// itself: per-entry check kinds other than the first entry's, and empty
// block records. When the writer refuses, bytes is empty (no archive opens)
// and error says why.
inline WrittenArchive WriteArchive(std::vector<ArchiveEntrySpec> entries, uint8_t hashKind = 1) {
    WrittenArchive out;
    uint8_t checkKind = entries.empty() ? 2 : entries[0].checkKind;
    std::string file = ScratchArchivePath();
    keel::ArchiveWriter writer;
    bool written = writer.Create(file.c_str(), hashKind, checkKind);
    for (const auto& e : entries)
        written = written && writer.AddEntry(e.path.c_str(), e.content.data(),
                                             static_cast<uint32_t>(e.content.size()), e.method);
    written = written && writer.Finish();
    out.bytes = written ? ReadWholeFile(file) : std::string();
    std::remove(file.c_str());
    if (!written || out.bytes.size() < 168) {
        out.error = written ? "the written archive cannot be read back" : writer.GetLastError();
        out.bytes.clear();
        return out;
    }
    // The writer keeps entries with equal keys in the order given.
    std::stable_sort(entries.begin(), entries.end(), [&](const ArchiveEntrySpec& a, const ArchiveEntrySpec& b) {
        return TestPathHash(hashKind, a.path) < TestPathHash(hashKind, b.path);
    });
    out.dataOffset = out.Get32(120);
    out.blockOffset = out.Get32(136);
    out.indexOffset = out.Get32(152);
    for (size_t i = 0; i < entries.size(); ++i) {
        const ArchiveEntrySpec& e = entries[i];
        uint32_t record = out.blockOffset + static_cast<uint32_t>(i) * 16;
        uint32_t index = out.indexOffset + static_cast<uint32_t>(i) * 8;
        out.storedAt.push_back(out.dataOffset + out.Get32(record + 8));
        out.paths.push_back(e.path);
        if (e.emptyRecord) out.Put64(record, 0);
        if (e.checkKind != checkKind) {
            uint32_t check = TestPathHash(e.checkKind, e.path) & 0xFFFFFFu;
            out.Put32(index + 4, static_cast<uint32_t>(e.checkKind) | check << 8);
        }
    }
    out.FixTableCrc();
    return out;
}

}  // namespace keel_test
