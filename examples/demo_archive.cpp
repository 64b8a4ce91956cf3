// Archives as the second package system: the demo writes a base archive of
// part of the data and a patch archive listed after it, opens both, and shows
// the patched file winning over the base and over the disk.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "demo.h"
#include "keel/archive/archive_set.h"
#include "keel/archive/open_file_registry.h"
#include "keel/archive/second_package_system.h"
#include "keel/keel.h"

void DemoArchive(const DemoContext& ctx);

namespace {

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put(std::string& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Entry {
    uint32_t key;
    std::string path;
    std::string content;
};

// An archive of plain entries: header, data region, block table, index.
bool WriteArchive(const char* file, std::vector<Entry> entries) {
    for (auto& e : entries) keel::HashPath(1, e.path.c_str(), &e.key);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::string data, blocks, index;
    for (const auto& e : entries) {
        std::string stored(32, '\0');
        Put(stored, 0, e.content.size(), 8);
        Put(stored, 8, e.content.size(), 8);
        Put(stored, 20, Crc32(e.content), 4);
        std::string record(16, '\0');
        Put(record, 0, 32 + e.content.size(), 8);
        Put(record, 8, data.size(), 8);
        blocks += record;
        data += stored + e.content;
        uint32_t check = 0;
        keel::HashPath(2, e.path.c_str(), &check);
        std::string item(8, '\0');
        Put(item, 0, e.key, 4);
        Put(item, 4, 2 | (check & 0xFFFFFFu) << 8, 4);
        index += item;
    }
    std::string header(168, '\0');
    std::memcpy(&header[0], "ZVPK", 4);
    Put(header, 84, Crc32(blocks + index), 4);
    Put(header, 96, 168 + data.size() + blocks.size() + index.size(), 8);
    header[112] = 1;
    Put(header, 120, 168, 8);
    Put(header, 128, data.size(), 8);
    Put(header, 136, 168 + data.size(), 8);
    Put(header, 144, blocks.size(), 8);
    Put(header, 152, 168 + data.size() + blocks.size(), 8);
    Put(header, 160, index.size(), 8);
    FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return false;
    std::string bytes = header + data + blocks + index;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

void Show(const char* path) {
    keel::IFile* file = keel::OpenFile(path, 0, 0);
    if (file == nullptr) {
        std::printf("  %-24s not found\n", path);
        return;
    }
    std::printf("  %-24s %s: \"%.*s\"\n", path, file->IsInPackage() ? "archive" : "disk   ",
                static_cast<int>(file->GetSize()), static_cast<const char*>(file->GetBuffer()));
    file->Release();
}

}  // namespace

void DemoArchive(const DemoContext& ctx) {
    DemoSection("Archives");
    std::string base = std::string(ctx.workFolder) + "/base.zvpk";
    std::string patch = std::string(ctx.workFolder) + "/patch.zvpk";
    std::string list = std::string(ctx.workFolder) + "/archives.txt";
    bool written = WriteArchive(base.c_str(), {{0, "maps\\town\\npc.txt", "baker, smith, guard"},
                                               {0, "maps\\town\\greeting.txt", "Welcome to town."}}) &&
                   WriteArchive(patch.c_str(), {{0, "maps\\town\\greeting.txt", "Welcome back, traveller!"}});
    FILE* out = std::fopen(list.c_str(), "wb");
    if (!written || out == nullptr) {
        std::printf("  cannot write the archives in %s\n", ctx.workFolder);
        if (out != nullptr) std::fclose(out);
        return;
    }
    std::fprintf(out, "%s\n%s\n", base.c_str(), patch.c_str());
    std::fclose(out);

    keel::SetRootPath(ctx.dataFolder);
    if (!keel::OpenSecondPackageSystem(list.c_str(), keel::ARCHIVE_SEARCH_ARCHIVES_ONLY,
                                       keel::SECOND_PACKAGE_ARCHIVE_SET)) {
        std::printf("  the archive set did not open\n");
        return;
    }
    keel::SetSecondPackageSystemInUse(1);
    std::printf("  base.zvpk, then patch.zvpk (the later archive wins):\n");
    Show("maps\\town\\greeting.txt");
    Show("MAPS/TOWN/NPC.TXT");
    keel::IFile* held = keel::OpenFile("maps\\town\\npc.txt", 0, 0);
    keel::ReportOpenFiles();  // lists the file still held open
    if (held != nullptr) held->Release();
    keel::SetSecondPackageSystemInUse(0);
    keel::CloseSecondPackageSystem();
    std::printf("  with the archives closed:\n");
    Show("maps\\town\\readme.txt");
    Show("maps\\town\\greeting.txt");
}
