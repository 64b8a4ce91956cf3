/*
 * Turns the command line into one Options value, or into a message that says why it is refused.
 * ParseOptions walks argv once: options go down the chain ParseOption, ParseArchiveOption and
 * ParseListOption, and the other words are collected in order. The command is known for certain
 * only after that walk, so whether an option belongs to it is checked last, from CheckPositional.
 * The parsing helpers share the index i and move it on to a value they use. Help and version
 * requests leave before the positional checks.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_time.h"
#include "diff_options.h"

namespace keel_pack {

namespace {

// Commands that may have further names after the package. create, list and extract can do without
// them; add and archive cannot, see NeedsPaths.
bool TakesPaths(const std::string& c) {
    return c == "create" || c == "add" || c == "archive" || c == "list" || c == "extract";
}

// Commands that take two package or folder arguments.
bool TakesTwo(const std::string& c) { return c == "copy" || c == "diff"; }

// Commands that need at least one PATH.
bool NeedsPaths(const std::string& c) { return c == "add" || c == "archive"; }

// The gate for command words and for help topics. main runs verify for a word it has no test for,
// so a command added here needs a test there, and a row in the help table.
bool KnownCommand(const std::string& c) {
    return c == "create" || c == "add" || c == "list" || c == "extract" || c == "info" ||
           c == "verify" || c == "copy" || c == "archive" || c == "archive-list" ||
           c == "archive-verify" || c == "diff";
}

// The value after an option, or false when there is none.
bool TakeValue(int argc, char** argv, int* i, std::string* value, std::string* error) {
    // When the option is the last argument, *i and *value stay as they were. Otherwise the next
    // argument is taken as it stands, even with a leading '-', so "--prefix -v" sets the prefix to
    // "-v".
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
    // Copied before TakeValue moves *i on to the value, because the range message names the
    // option.
    std::string name = argv[*i];
    std::string value;
    if (!TakeValue(argc, argv, i, &value, error)) return false;
    char* end = nullptr;
    long n = strtol(value.c_str(), &end, 10);
    // An unmoved end means there were no digits, and a character left at end means a tail, as in
    // "4x". A number too large for long comes back from strtol as LONG_MAX or LONG_MIN, which the
    // small ranges passed in here refuse.
    if (end == value.c_str() || *end != '\0' || n < first || n > last) {
        *error = name + " needs a number from " + std::to_string(first) + " to " + std::to_string(last);
        return false;
    }
    *out = static_cast<int32_t>(n);
    return true;
}

// Reads the two hash kinds as numbers from 1 to 4, and the method as a word or as that word's
// index in names.
bool ParseArchiveOption(int argc, char** argv, int* i, Options* out, std::string* error) {
    std::string a = argv[*i];
    // The stored values alone cannot tell a given option from a default, so this flag records it;
    // CheckPositional uses it to refuse these options outside archive and diff.
    out->archiveOptions = true;
    if (a == "--hash-kind") return TakeNumber(argc, argv, i, 1, 4, &out->hashKind, error);
    if (a == "--check-kind") return TakeNumber(argc, argv, i, 1, 4, &out->checkKind, error);
    // The method by name, or by its number.
    static const char* const names[] = {"plain", "zlib", "ucl"};
    // Looks at the next argument without using it up, and moves *i only on a match. "ucl" sets
    // method 2 here; "2" matches no word and is read as a number below, with the same result.
    if (*i + 1 < argc) {
        for (int32_t m = 0; m < 3; ++m) {
            if (std::strcmp(argv[*i + 1], names[m]) == 0) {
                out->method = m;
                ++*i;
                return true;
            }
        }
    }
    // The message of TakeNumber speaks of numbers only, so on failure it is replaced by one that
    // lists the words too. That also covers --method as the last argument.
    if (TakeNumber(argc, argv, i, 0, 2, &out->method, error)) return true;
    *error = "--method needs plain, zlib or ucl (or 0, 1, 2)";
    return false;
}

// The options of the newer commands: selection, refusal and display.
bool ParseListOption(int argc, char** argv, int* i, Options* out, std::string* error) {
    std::string a = argv[*i];
    std::string value;
    if (a == "--exclude") {
        if (!TakeValue(argc, argv, i, &value, error)) return false;
        // Each --exclude adds one pattern, stored as typed. ExcludeTakes expects folded patterns,
        // so folding is left to the code that uses the list.
        out->excludes.push_back(value);
    } else if (a == "--sort") {
        if (!TakeValue(argc, argv, i, &out->sort, error)) return false;
        if (out->sort != "name" && out->sort != "hash" && out->sort != "size") {
            *error = "--sort needs name, hash or size";
            return false;
        }
    } else if (a.compare(0, 2, "-C") == 0 && a.size() > 2) {
        // ParseOption has already taken a bare "-C", so only the attached form arrives here:
        // "-Cdata" gives the folder "data".
        out->folder = a.substr(2);
    } else {
        *error = "unknown option " + a;
        return false;
    }
    return true;
}

// Reads the option at argv[*i], with its value if it takes one, into out. No option is held
// against the command here, because the command may come later: "keel-pack --json list game.pak"
// is accepted.
bool ParseOption(int argc, char** argv, int* i, Options* out, std::string* error) {
    std::string a = argv[*i];
    std::string value;
    if (a == "-q") out->quiet = true;
    else if (a == "-v") out->verbose = true;
    else if (a == "--json") out->json = true;
    else if (a == "--no-duplicate-check") out->noDuplicateCheck = true;
    else if (a == "--allow-removed") out->allowRemoved = true;
    else if (a == "-o") return TakeValue(argc, argv, i, &out->output, error);
    else if (a == "--mtime") return TakeValue(argc, argv, i, &value, error) && ParseTimeOption(value, out, error);
    else if (a == "--help") out->help = true;
    else if (a == "-h") out->humanSizes = true;
    else if (a == "--skip-bad") out->skipBad = true;
    else if (a == "--replace") out->replace = true;
    else if (a == "--no-clobber") out->noClobber = true;
    else if (a == "--progress") out->progress = true;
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
        // Zero and negative numbers are refused, and 0x7FFFFFFF is the largest int32_t, so the
        // cast below keeps the value.
        if (end == value.c_str() || *end != '\0' || n <= 0 || n > 0x7FFFFFFFL) {
            *error = "--sprite-threshold needs a positive number of bytes";
            return false;
        }
        out->spriteThreshold = static_cast<int32_t>(n);
    } else {
        // What this chain does not know goes on to ParseListOption, which also gives the message
        // for an unknown option.
        return ParseListOption(argc, argv, i, out, error);
    }
    return true;
}

// An option given to a command it does nothing for is refused.
bool CheckOptionsBelong(const Options& o, std::string* error) {
    const std::string& c = o.command;
    struct Rule {
        bool given;
        bool belongs;
        const char* text;
    };
    // Built anew for the command at hand. The first broken rule supplies the message, so "info
    // game.pak --json --replace" complains about --json. No flag records --sort; it counts as
    // given when its value differs from "name".
    const Rule rules[] = {
        {o.json, c == "list" || c == "archive-list", "--json belongs to list and archive-list"},
        {o.skipBad, c == "create" || c == "add" || c == "copy", "--skip-bad belongs to create, add and copy"},
        {o.replace, c == "copy", "--replace belongs to copy"},
        {o.noClobber, c == "create", "--no-clobber belongs to create"},
        {!o.excludes.empty(), c == "create" || c == "add", "--exclude belongs to create and add"},
        {o.humanSizes || o.sort != "name", c == "list", "-h and --sort belong to list"},
    };
    for (const Rule& rule : rules) {
        if (rule.given && !rule.belongs) {
            *error = rule.text;
            return false;
        }
    }
    return true;
}

// Spreads the collected words over command, package, target and paths, then runs the checks that
// depend on the command. "copy a.pak b.pak" gives package a.pak and target b.pak; "add a.pak maps"
// gives package a.pak and one path.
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
    // Counts the command word too, so 3 means two arguments. The same number is the index of the
    // first PATH in rest, and the size check below keeps that index in range.
    size_t need = TakesTwo(out->command) ? 3 : 2;
    if (rest.size() < need) {
        // A test of the first seven characters, so archive-list and archive-verify ask for an
        // ARCHIVE as well.
        bool archive = out->command.compare(0, 7, "archive") == 0;
        const char* two = out->command == "diff" ? "BASE and NEW" : "SOURCE and TARGET";
        *error = out->command + " needs " + (need == 3 ? two : archive ? "an ARCHIVE" : "a PACKAGE");
        return false;
    }
    out->package = rest[1];
    if (need == 3) out->target = rest[2];
    out->paths.assign(rest.begin() + static_cast<long>(need), rest.end());
    // A surplus word is refused rather than ignored, as in "verify a.pak maps".
    if (!out->paths.empty() && !TakesPaths(out->command)) {
        *error = out->command + " takes no PATH arguments";
        return false;
    }
    if (NeedsPaths(out->command) && out->paths.empty()) {
        *error = out->command + " needs at least one PATH";
        return false;
    }
    // 0 stands for no -j. TakeNumber admits only 1 to 64 for it, so a given value cannot be
    // mistaken for that.
    if (out->threads != 0 && out->command != "create" && out->command != "add") {
        *error = "-j belongs to the create and add commands";
        return false;
    }
    if (out->archiveOptions && out->command != "archive" && out->command != "diff") {
        *error = "--hash-kind, --check-kind and --method belong to the archive and diff commands";
        return false;
    }
    // The chain stops at the first refusal, so that message stays in error. The fixed time is
    // resolved last, for a command line that has passed the other checks.
    return CheckOptionsBelong(*out, error) && CheckDiffOptions(*out, error) && ResolveFixedTime(out, error);
}

}  // namespace

// Words that are not options are judged only after the loop, so options may stand before, between
// or after them. For help and version it returns true without filling in command or package, so
// the caller has to look at those two flags first.
bool ParseOptions(int argc, char** argv, Options* out, std::string* error) {
    std::vector<std::string> rest;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        // The first "--" is dropped and ends the options, so "add a.pak -- -x.dat" takes the file
        // "-x.dat". A second one is an ordinary word.
        if (!optionsEnd && std::strcmp(argv[i], "--") == 0) {
            optionsEnd = true;
        } else if (!optionsEnd && argv[i][0] == '-' && argv[i][1] != '\0') {
            // Passing &i lets an option use up its value; the loop then continues after it.
            if (!ParseOption(argc, argv, &i, out, error)) return false;
        } else {
            // A lone "-" lands here as well, since no option letter follows it.
            rest.push_back(argv[i]);
        }
    }
    // keel-pack help [COMMAND], COMMAND --help, and -h alone, print help.
    if (!rest.empty() && rest[0] == "help") {
        out->help = true;
        if (rest.size() > 2) {
            *error = "help takes at most one COMMAND";
            return false;
        }
        if (rest.size() == 2) out->helpTopic = rest[1];
        // "help foo" is an error, while "foo --help" further down is answered with the general
        // usage.
        if (!out->helpTopic.empty() && !KnownCommand(out->helpTopic)) {
            *error = "unknown command " + out->helpTopic;
            return false;
        }
        return true;
    }
    // -h gives sizes for people in list (as ls and du have it) and help elsewhere.
    if (out->humanSizes && !out->version && (rest.empty() || rest[0] != "list")) out->help = true;
    // Only a known command becomes the topic; otherwise the topic stays empty and main prints the
    // general usage.
    if (out->help && !rest.empty() && KnownCommand(rest[0])) out->helpTopic = rest[0];
    // Leaves before CheckPositional, so "create --help" needs no PACKAGE. For "-h --version" the
    // line above the topic test leaves help unset, and main prints the version.
    if (out->help || out->version) return true;
    return CheckPositional(out, rest, error);
}

// Outside Windows, rewrites an absolute path to start with two backslashes: "/srv/game.pak"
// becomes "\\srv/game.pak", and further leading slashes are dropped. Relative and empty paths, and
// any path on Windows, come back unchanged.
std::string LibraryPath(const std::string& path) {
#ifndef _WIN32
    if (!path.empty() && path[0] == '/') {
        size_t start = path.find_first_not_of('/');
        // A path of slashes only has no other character, and substr would throw on npos, so that
        // case yields just the two backslashes.
        return "\\\\" + (start == std::string::npos ? std::string() : path.substr(start));
    }
#endif
    return path;
}

// The text is the format string of printf itself, so a '%' added to it would have to be written as
// "%%". Option ranges and defaults quoted here repeat what the parsers above enforce and have to
// follow them.
void PrintUsage() {
    std::printf(
        "usage: keel-pack COMMAND ARGUMENTS [OPTIONS]\n"
        "\n"
        "commands (keel-pack help COMMAND, or COMMAND --help, for one of them):\n"
        "  create PACKAGE [-C DIR] [PATH...]  new package from files and folders under DIR\n"
        "                                     (default: the current folder; PATH default: all);\n"
        "                                     an existing PACKAGE is replaced\n"
        "  add PACKAGE [-C DIR] PATH...       add files and folders to an existing package\n"
        "  list PACKAGE [MEMBER...] [--prefix P] [--json]\n"
        "                                     one line per entry, by name: name, size, stored\n"
        "                                     size, method, CRC, time\n"
        "  extract PACKAGE [MEMBER...] [-C OUTDIR] [--prefix P]\n"
        "                                     write the entries below OUTDIR\n"
        "  info PACKAGE                       header fields and the state of the name list\n"
        "  verify PACKAGE                     decode every entry and check its CRC\n"
        "  copy SOURCE TARGET [--prefix P] [--replace]\n"
        "                                     copy stored entries without recompressing\n"
        "  archive ARCHIVE [-C DIR] [--hash-kind K] [--check-kind K] [--method M] PATH...\n"
        "                                     new ZVPK archive of files and folders under DIR\n"
        "                                     (PATH . stores everything)\n"
        "  archive-list ARCHIVE [--json]      one line per entry: key, check, method, sizes,\n"
        "                                     CRC (archives store no names)\n"
        "  archive-verify ARCHIVE             read every entry and check its size, CRC and\n"
        "                                     decoding\n"
        "  diff BASE NEW -o PATCH [--allow-removed]\n"
        "                                     the files of the folder NEW that BASE (a package\n"
        "                                     or a folder) lacks or holds otherwise, into\n"
        "                                     PATCH: a .pak listed before the base, or a .zvpk\n"
        "                                     listed after it (archive options apply)\n"
        "\n"
        "options:\n"
        "  -C DIR, -CDIR           folder files are taken from (create, add) or written to\n"
        "  MEMBER                  a name or glob (maps/town/*.dat) of entries (list, extract)\n"
        "  --prefix P              only entries at or below the folder P (e.g. maps/town)\n"
        "  --exclude PATTERN       leave out matching names (create, add; repeatable)\n"
        "  --skip-bad              store the rest when some names cannot be (create, add,\n"
        "                          copy); without it nothing is written\n"
        "  --replace               copy: replace entries already in TARGET\n"
        "  --no-clobber            create: refuse to replace an existing PACKAGE\n"
        "  --sort name|hash|size   list order (default name); -h sizes for people\n"
        "  --sprite-threshold N    store sprite files of N bytes or more per frame\n"
        "  -j N                    compress on N threads, 1 to 64 (create, add; default:\n"
        "                          one per core); the package is the same for every N\n"
        "  --no-duplicate-check    do not refuse names already in other open packages\n"
        "  --hash-kind K           path hash kind 1..4 of the archive's keys (default 1)\n"
        "  --check-kind K          path hash kind 1..4 of its check values (default 2)\n"
        "  --method M              plain, zlib (default) or ucl (or 0, 1, 2)\n"
        "  --mtime SECONDS         record this time (seconds since 1970) as the package's\n"
        "                          and every file's time; default: SOURCE_DATE_EPOCH when\n"
        "                          set, else the clock and the files' own times\n"
        "  --allow-removed         diff: write the patch although files of BASE are not in NEW\n"
        "  --json                  list and archive-list as JSON\n"
        "  --progress              progress line also when not on a terminal\n"
        "  -q                      no progress display\n"
        "  -v                      name every file\n"
        "  --help, -h (outside list), --version\n"
        "\n"
        "exit codes: 0 success, 1 failure, 2 usage error\n");
}

}  // namespace keel_pack
