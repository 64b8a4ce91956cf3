// A fresh folder for one test, removed again at the end of it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace keel_test {

// Owns a uniquely named folder under the system's temporary directory: the constructor creates it,
// Write and Read take paths below it, and the destructor deletes it with everything inside. It
// cannot be copied, since two owners would both remove the same folder.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("keel-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                            std::to_string(counter++));
            std::error_code ec;
            // create_directories returns false for a folder that already exists, so a name already
            // taken leads to another round with a new counter value instead of two tests sharing a
            // folder.
            if (std::filesystem::create_directories(path_, ec)) break;
        }
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal without throwing, as an exception
        // leaving a destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Writes a file below the folder (folders created as needed).
    void Write(const std::string& relative, const std::string& content) const {
        auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

    std::string Read(const std::string& relative) const { return ReadFile(path_ / relative); }

    static std::string ReadFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

}  // namespace keel_test
