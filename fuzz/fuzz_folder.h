// A scratch folder per fuzz process, set as the file system's primary root,
// and the one-line file writes the fuzz targets make into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "keel/filesystem/vfs.h"

namespace keel_fuzz {

// The folder, made and set as the root on first use.
inline const std::string& Folder(const char* name) {
    static const std::string folder = [name] {
        auto path = std::filesystem::temp_directory_path() /
                    (std::string("keel_") + name + "_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
        keel::SetRootPath(path.string().c_str());
        return path.string();
    }();
    return folder;
}

// Writes bytes to folder/name; aborts when the scratch folder refuses, since
// every later check would then test nothing.
inline void WriteFile(const std::string& folder, const std::string& name, const uint8_t* data,
                      size_t size) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) abort();
}

inline void WriteFile(const std::string& folder, const std::string& name, const std::string& text) {
    WriteFile(folder, name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace keel_fuzz
