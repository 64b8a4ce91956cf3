// The command line of keel-mount.
#pragma once

#include <cstdint>
#include <string>

namespace keel_mount {

enum ExitCode { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

struct Options {
    // One package: PACKAGE MOUNTPOINT.
    std::string package;
    // The host view: --root and the options around it.
    bool hostView = false;
    std::string root;
    std::string overrideRoot;
    std::string subPath;
    std::string packageSettings;  // --packages SETTINGS SECTION
    std::string packageSection;
    bool packagesFirst = false;
    std::string archiveList;  // --archives LIST HASHKIND MODE
    int32_t archiveHashKind = 0;
    int32_t archiveSearchMode = 0;

    std::string mountPoint;
    bool foreground = false;  // -f
    bool debug = false;       // -d (implies -f)
    bool help = false;
    bool version = false;
};

// Parses argv; false with a message in *error on a usage mistake.
bool ParseOptions(int argc, char** argv, Options* out, std::string* error);

void PrintUsage();

}  // namespace keel_mount
