// Loads arbitrary bytes as a text table, saves it and loads the saved file
// again: the reloaded table must hold the same rows and cells.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "keel/filesystem/vfs.h"
#include "keel/table/text_table.h"

namespace {

// The fuzzer's bytes behind IFile.
class BytesFile : public keel::IFile {
public:
    BytesFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Copies at most what is left and advances by that much: with 10 bytes, pos_ at 8 and count 5,
    // it returns 2, and the next call returns 0. pos_ never passes size_, so the unsigned
    // subtraction cannot wrap.
    uint32_t Read(void* buffer, uint32_t count) override {
        size_t n = count < size_ - pos_ ? count : size_ - pos_;
        if (n != 0) std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return static_cast<uint32_t>(n);
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }
    const void* GetBuffer() override { return data_; }
    int32_t Seek(int32_t, int32_t) override { return 0; }
    int32_t Tell() override { return static_cast<int32_t>(pos_); }
    uint32_t GetSize() override { return static_cast<uint32_t>(size_); }
    int32_t IsInPackage() override { return 0; }
    int32_t IsBlockStored() override { return 0; }
    int32_t GetBlockCount() override { return 0; }
    uint32_t GetBlockSize(int32_t) override { return 0; }
    uint32_t ReadBlock(int32_t, void**) override { return 0; }
    void Close() override {}
    // Nothing to free: the object lives on the entry point's stack and the bytes belong to the
    // fuzzer.
    void Release() override {}

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void Folder() {
    static const bool made = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("keel_text_table_fuzz_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
        keel::SetRootPath(path.string().c_str());
        return true;
    }();
    (void)made;
}

// Every row with all of its cells.
std::vector<std::vector<std::string>> Cells(keel::ITabFile* table) {
    // A row with no cells still adds an empty vector, so comparing two results also compares row
    // counts and each row's length.
    std::vector<std::vector<std::string>> rows;
    std::vector<char> buffer(70000);
    table->SetWarnings(0);
    for (int32_t r = 1; r <= table->GetHeight(); ++r) {
        rows.emplace_back();
        // A row ends at the first column for which GetString returns 0, so rows may differ in
        // length and GetWidth is not consulted.
        for (int32_t c = 1; table->GetString(r, c, "", buffer.data(), 70000) != 0; ++c)
            rows.back().push_back(buffer.data());
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sets the keel root on the first run, which has to happen before Save and OpenFile use the
    // bare name.
    Folder();
    keel::ITabFile* table = keel::CreateTextTable();
    BytesFile input(data, size);
    if (table == nullptr || !keel::LoadTextTable(table, &input)) abort();
    if (!table->Save("out.txt")) abort();
    // Copies the cells out now, because the saved file is loaded into this same table object
    // below. Rows left over from the first load would also show up as a difference.
    auto before = Cells(table);
    keel::IFile* saved = keel::OpenFile("out.txt", 1, 0);
    if (saved == nullptr || !keel::LoadTextTable(table, saved)) abort();
    saved->Release();
    if (Cells(table) != before) abort();
    table->Release();
    return 0;
}
