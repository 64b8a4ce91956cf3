#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keel_pack {

namespace {

bool TakesPaths(const std::string& c) { return c == "create" || c == "add" || c == "archive"; }

// Commands that need at least one PATH.
bool NeedsPaths(const std::string& c) { return c == "add" || c == "archive"; }

bool KnownCommand(const std::string& c) {
    return c == "create" || c == "add" || c == "list" || c == "extract" || c == "info" ||
           c == "verify" || c == "copy" || c == "archive" || c == "archive-list";
}

// The value after an option, or false when there is none.
bool TakeValue(int argc, char** argv, int* i, std::string* value, std::string* error) {
    if (*i + 1 >= argc) {
        *error = std::string("option ") + argv[*i] + " needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

// A number from first to last after an option, or false with a message.
bool TakeNumber(int argc, char** argv, int* i, int32_t first, int32_t last, int32_t* out,
                std::string* error) {
    std::string name = argv[*i];
    std::string value;
    if (!TakeValue(argc, argv, i, &value, error)) return false;
    char* end = nullptr;
    long n = strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || n < first || n > last) {
        *error = name + " needs a number from " + std::to_string(first) + " to " + std::to_string(last);
        return false;
    }
    *out = static_cast<int32_t>(n);
    return true;
}

bool ParseArchiveOption(int argc, char** argv, int* i, Options* out, std::string* error) {
    std::string a = argv[*i];
    out->archiveOptions = true;
    if (a == "--hash-kind") return TakeNumber(argc, argv, i, 1, 4, &out->hashKind, error);
    if (a == "--check-kind") return TakeNumber(argc, argv, i, 1, 4, &out->checkKind, error);
    return TakeNumber(argc, argv, i, 0, 2, &out->method, error);
}

bool ParseOption(int argc, char** argv, int* i, Options* out, std::string* error) {
    std::string a = argv[*i];
    std::string value;
    if (a == "-q") out->quiet = true;
    else if (a == "-v") out->verbose = true;
    else if (a == "--json") out->json = true;
    else if (a == "--no-duplicate-check") out->noDuplicateCheck = true;
    else if (a == "--help" || a == "-h") out->help = true;
    else if (a == "--version") out->version = true;
    else if (a == "-C") return TakeValue(argc, argv, i, &out->folder, error);
    else if (a == "--prefix") return TakeValue(argc, argv, i, &out->prefix, error);
    else if (a == "-j") return TakeNumber(argc, argv, i, 1, 64, &out->threads, error);
    else if (a == "--hash-kind" || a == "--check-kind" || a == "--method")
        return ParseArchiveOption(argc, argv, i, out, error);
    else if (a == "--sprite-threshold") {
        if (!TakeValue(argc, argv, i, &value, error)) return false;
        char* end = nullptr;
        long n = strtol(value.c_str(), &end, 10);
        if (end == value.c_str() || *end != '\0' || n <= 0 || n > 0x7FFFFFFFL) {
            *error = "--sprite-threshold needs a positive number of bytes";
            return false;
        }
        out->spriteThreshold = static_cast<int32_t>(n);
    } else {
        *error = "unknown option " + a;
        return false;
    }
    return true;
}

bool CheckPositional(Options* out, std::vector<std::string>& rest, std::string* error) {
    if (rest.empty()) {
        *error = "no command given";
        return false;
    }
    out->command = rest[0];
    if (!KnownCommand(out->command)) {
        *error = "unknown command " + out->command;
        return false;
    }
    size_t need = out->command == "copy" ? 3 : 2;
    if (rest.size() < need) {
        bool archive = out->command.compare(0, 7, "archive") == 0;
        *error = out->command + " needs " +
                 (need == 3 ? "SOURCE and TARGET" : archive ? "an ARCHIVE" : "a PACKAGE");
        return false;
    }
    out->package = rest[1];
    if (need == 3) out->target = rest[2];
    out->paths.assign(rest.begin() + static_cast<long>(need), rest.end());
    if (!out->paths.empty() && !TakesPaths(out->command)) {
        *error = out->command + " takes no PATH arguments";
        return false;
    }
    if (NeedsPaths(out->command) && out->paths.empty()) {
        *error = out->command + " needs at least one PATH";
        return false;
    }
    if (out->threads != 0 && out->command != "create" && out->command != "add") {
        *error = "-j belongs to the create and add commands";
        return false;
    }
    if (out->archiveOptions && out->command != "archive") {
        *error = "--hash-kind, --check-kind and --method belong to the archive command";
        return false;
    }
    return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* out, std::string* error) {
    std::vector<std::string> rest;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnd && std::strcmp(argv[i], "--") == 0) {
            optionsEnd = true;
        } else if (!optionsEnd && argv[i][0] == '-' && argv[i][1] != '\0') {
            if (!ParseOption(argc, argv, &i, out, error)) return false;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (out->help || out->version) return true;
    return CheckPositional(out, rest, error);
}

std::string LibraryPath(const std::string& path) {
#ifndef _WIN32
    if (!path.empty() && path[0] == '/') {
        size_t start = path.find_first_not_of('/');
        return "\\\\" + (start == std::string::npos ? std::string() : path.substr(start));
    }
#endif
    return path;
}

void PrintUsage() {
    std::printf(
        "usage: keel-pack COMMAND ARGUMENTS [OPTIONS]\n"
        "\n"
        "commands:\n"
        "  create PACKAGE [-C DIR] [PATH...]  new package from files and folders under DIR\n"
        "                                     (default: the current folder; PATH default: all)\n"
        "  add PACKAGE [-C DIR] PATH...       add files and folders to an existing package\n"
        "  list PACKAGE [--prefix P] [--json] one line per entry: name, size, stored size,\n"
        "                                     method, CRC, time\n"
        "  extract PACKAGE [-C OUTDIR] [--prefix P]\n"
        "                                     write the entries below OUTDIR\n"
        "  info PACKAGE                       header fields and the state of the name list\n"
        "  verify PACKAGE                     decode every entry and check its CRC\n"
        "  copy SOURCE TARGET [--prefix P]    copy stored entries without recompressing\n"
        "  archive ARCHIVE [-C DIR] [--hash-kind K] [--check-kind K] [--method M] PATH...\n"
        "                                     new ZVPK archive of files and folders under DIR\n"
        "                                     (PATH . stores everything)\n"
        "  archive-list ARCHIVE               one line per entry: key, check, method, sizes,\n"
        "                                     CRC (archives store no names)\n"
        "\n"
        "options:\n"
        "  -C DIR                  folder files are taken from (create, add) or written to\n"
        "  --prefix P              only entries whose name starts with P (e.g. \\maps\\)\n"
        "  --sprite-threshold N    store sprite files of N bytes or more per frame\n"
        "  -j N                    compress on N threads, 1 to 64 (create, add; default:\n"
        "                          one per core); the package is the same for every N\n"
        "  --no-duplicate-check    do not refuse names already in other open packages\n"
        "  --hash-kind K           path hash kind 1..4 of the archive's keys (default 1)\n"
        "  --check-kind K          path hash kind 1..4 of its check values (default 2)\n"
        "  --method M              0 plain, 1 zlib, 2 UCL NRV2B (default 1)\n"
        "  --json                  list as JSON\n"
        "  -q                      no progress display\n"
        "  -v                      name every file\n"
        "  --help, --version\n"
        "\n"
        "exit codes: 0 success, 1 failure, 2 usage error\n");
}

}  // namespace keel_pack
