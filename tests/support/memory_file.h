// A packed file held in memory, for stand-in package sources in tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "keel/filesystem/file.h"

namespace keel_test {

class MemoryFile : public keel::IFile {
public:
    explicit MemoryFile(std::string content, uint32_t claimsMore = 0)
        : content_(std::move(content)), claimsMore_(claimsMore) {}
    uint32_t Read(void* buffer, uint32_t count) override {
        uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(content_.size() - pos_));
        std::memcpy(buffer, content_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }
    const void* GetBuffer() override { return content_.data(); }
    int32_t Seek(int32_t, int32_t) override { return 0; }
    int32_t Tell() override { return static_cast<int32_t>(pos_); }
    // The content's length, plus claimsMore bytes it says it has but does not.
    uint32_t GetSize() override { return static_cast<uint32_t>(content_.size()) + claimsMore_; }
    int32_t IsInPackage() override { return 1; }
    int32_t IsBlockStored() override { return 0; }
    int32_t GetBlockCount() override { return 0; }
    uint32_t GetBlockSize(int32_t) override { return 0; }
    uint32_t ReadBlock(int32_t, void**) override { return 0; }
    void Close() override {}
    void Release() override { delete this; }

private:
    std::string content_;
    uint32_t claimsMore_;
    size_t pos_ = 0;
};

}  // namespace keel_test
