// The command line of keel-pack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keel_pack {

enum ExitCode { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

struct Options {
    std::string command;
    std::string package;  // PACKAGE, or SOURCE for copy
    std::string target;   // TARGET for copy
    std::string folder;   // -C
    std::string prefix;   // --prefix
    std::vector<std::string> paths;
    int32_t spriteThreshold = 0;
    int32_t threads = 0;    // -j (create, add): compressing threads; 0 one per core
    int32_t hashKind = 1;   // --hash-kind (archive)
    int32_t checkKind = 2;  // --check-kind (archive)
    int32_t method = 1;     // --method (archive): 0 plain, 1 zlib, 2 UCL
    bool archiveOptions = false;  // one of the three was given
    bool noDuplicateCheck = false;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    bool help = false;
    bool version = false;
};

// Parses argv; false with a message in *error on a usage mistake.
bool ParseOptions(int argc, char** argv, Options* out, std::string* error);

// A path as the library spells it. On POSIX an absolute path "/a/b" is
// written in the library's network form "\\a\b"; other paths are kept.
std::string LibraryPath(const std::string& path);

void PrintUsage();

}  // namespace keel_pack
