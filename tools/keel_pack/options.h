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
    std::string target;   // TARGET for copy, NEW for diff
    std::string output;   // -o PATCH (diff)
    std::string folder;   // -C
    std::string prefix;   // --prefix
    std::vector<std::string> paths;  // PATHs (create, add, archive) or MEMBERs (list, extract)
    std::vector<std::string> excludes;  // --exclude, repeatable
    std::string sort = "name";          // --sort (list): name, hash or size
    std::string helpTopic;              // help COMMAND, or COMMAND --help
    int32_t spriteThreshold = 0;
    int32_t threads = 0;    // -j (create, add): compressing threads; 0 one per core
    int32_t hashKind = 1;   // --hash-kind (archive)
    int32_t checkKind = 2;  // --check-kind (archive)
    int32_t method = 1;     // --method (archive): 0 plain, 1 zlib, 2 UCL
    bool archiveOptions = false;  // one of the three was given
    uint32_t fixedTime = 0;      // --mtime or SOURCE_DATE_EPOCH; 0: the clock
    bool fixedTimeGiven = false;  // --mtime was given
    bool allowRemoved = false;    // --allow-removed (diff)
    bool noDuplicateCheck = false;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    bool skipBad = false;    // --skip-bad (create, add, copy)
    bool replace = false;    // --replace (copy)
    bool noClobber = false;  // --no-clobber (create)
    bool humanSizes = false; // -h (list)
    bool progress = false;   // --progress: the progress line also off a terminal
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
