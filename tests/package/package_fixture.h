// Shared set-up for the package tests: a temporary folder as the primary
// root, a PackageSet that keeps quiet, and helpers for files and bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "filesystem/vfs_internal.h"
#include "keel/package/package_set.h"
#include "temp_folder.h"

namespace keel_test {

class PackageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::SetRootPath(folder.str().c_str());
        set = keel::CreatePackageSet();
        ASSERT_NE(set, nullptr);
        set->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    }
    void TearDown() override {
        if (set != nullptr) set->Release();
        keel::ResetFileSystemForTest();
    }

    std::string Path(const std::string& relative) const { return (folder.path() / relative).string(); }

    // A new package built from the files under src in the temp folder.
    void BuildPackage(const std::string& name, int32_t threshold = 0) {
        int32_t slot = set->Open(name.c_str(), 0, 0);
        ASSERT_EQ(slot, 0);
        set->SetBaseFolder("src");
        if (threshold > 0) set->SetOption(keel::PACK_OPTION_SPRITE_THRESHOLD, threshold);
        ASSERT_TRUE(set->AddFolder(slot, ".", nullptr));
        set->Close(slot);
    }

    TempFolder folder;
    keel::PackageSet* set = nullptr;
};

inline std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

inline std::string TextBytes(size_t n) {
    std::string s;
    while (s.size() < n) s += "the quick brown fox jumps over the lazy dog " + std::to_string(s.size() % 97) + "\n";
    s.resize(n);
    return s;
}

// A sprite: 32-byte header, palette, frame table, frames of the given lengths.
inline std::string SpriteBytes(uint16_t colours, const std::vector<uint32_t>& frames) {
    std::string s(32, '\0');
    memcpy(&s[0], "SPR\0", 4);
    uint16_t n = static_cast<uint16_t>(frames.size());
    memcpy(&s[12], &n, 2);
    memcpy(&s[14], &colours, 2);
    s += std::string(3u * colours, '\x11');
    uint32_t offset = 0;
    for (uint32_t length : frames) {
        char record[8];
        memcpy(record, &offset, 4);
        memcpy(record + 4, &length, 4);
        s.append(record, 8);
        offset += length;
    }
    for (size_t k = 0; k < frames.size(); ++k) s += TextBytes(frames[k]);
    return s;
}

}  // namespace keel_test
