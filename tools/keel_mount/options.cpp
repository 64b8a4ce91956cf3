/*
 * Turns the command line into Options for one of two forms: a single package, or a host view
 * chosen with --root. ParseOptions walks the words once and hands those it does not know to
 * ParseHostOption, whose helpers move the shared index past the values they take. Words that are
 * no options are gathered and given their meaning by CheckCombination at the end, so options may
 * stand before or after them. On failure *error holds the message and the options may be partly
 * filled.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace keel_mount {

namespace {

// Leaves *i on the value taken, so the caller's own step moves on to the next option. The next
// word is taken whatever it looks like: "--sub -f" makes "-f" the sub path.
bool TakeValue(int argc, char** argv, int* i, std::string* value, std::string* error) {
    if (*i + 1 >= argc) {
        *error = std::string("option ") + argv[*i] + " needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

bool TakeNumber(int argc, char** argv, int* i, const char* what, int32_t first, int32_t last,
                int32_t* out, std::string* error) {
    std::string value;
    if (!TakeValue(argc, argv, i, &value, error)) return false;
    char* end = nullptr;
    long n = strtol(value.c_str(), &end, 10);
    // Rejects a value without digits, one with text after the number such as "3x", and one out of
    // range. strtol returns the largest or smallest long on overflow, which the range check also
    // catches. *out is written only on success.
    if (end == value.c_str() || *end != '\0' || n < first || n > last) {
        *error = std::string(what) + " must be a number from " + std::to_string(first) + " to " +
                 std::to_string(last);
        return false;
    }
    *out = static_cast<int32_t>(n);
    return true;
}

// The options of the host view; false with *error set when a is one of them
// and is malformed, or when a is not one of them (*known false).
bool ParseHostOption(int argc, char** argv, int* i, Options* out, bool* known, std::string* error) {
    std::string a = argv[*i];
    *known = true;
    if (a == "--root") {
        out->hostView = true;
        return TakeValue(argc, argv, i, &out->root, error);
    }
    if (a == "--override") return TakeValue(argc, argv, i, &out->overrideRoot, error);
    if (a == "--sub") return TakeValue(argc, argv, i, &out->subPath, error);
    if (a == "--packages-first") {
        out->packagesFirst = true;
        return true;
    }
    if (a == "--packages") {
        // The values are taken in the order they are typed, and the first failure stops the rest,
        // so its message is kept.
        return TakeValue(argc, argv, i, &out->packageSettings, error) &&
               TakeValue(argc, argv, i, &out->packageSection, error);
    }
    if (a == "--archives") {
        // "--archives list.txt 2 1" sets hash kind 2 and search mode 1 and moves the index by
        // three.
        return TakeValue(argc, argv, i, &out->archiveList, error) &&
               TakeNumber(argc, argv, i, "the archives' HASHKIND", 1, 4, &out->archiveHashKind,
                          error) &&
               TakeNumber(argc, argv, i, "the archives' MODE", 1, 4, &out->archiveSearchMode, error);
    }
    *known = false;
    return false;
}

bool CheckCombination(const Options& o, const std::vector<std::string>& free, Options* out,
                      std::string* error) {
    // An option counts as given when its value is not empty. The hash kind and the mode need no
    // test, since they can only come along with an archive list.
    bool hostOnly = !o.overrideRoot.empty() || !o.subPath.empty() || !o.packageSettings.empty() ||
                    o.packagesFirst || !o.archiveList.empty();
    if (o.hostView) {
        if (free.size() != 1) {
            *error = "with --root give exactly one MOUNTPOINT";
            return false;
        }
        // ParseOptions passes one object as both o and out, so out is written only after the last
        // read of o.
        out->mountPoint = free[0];
        return true;
    }
    if (hostOnly) {
        *error = "--override, --sub, --packages, --packages-first and --archives need --root";
        return false;
    }
    if (free.size() != 2) {
        *error = "give PACKAGE MOUNTPOINT, or --root DIR ... MOUNTPOINT";
        return false;
    }
    out->package = free[0];
    out->mountPoint = free[1];
    return true;
}

}  // namespace

// Options that are absent leave their fields alone, so out must come in with its defaults.
bool ParseOptions(int argc, char** argv, Options* out, std::string* error) {
    std::vector<std::string> free;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool known = false;
        if (a == "-f") {
            out->foreground = true;
        } else if (a == "-d") {
            out->debug = true;
            // Debug output goes to stderr, which a process in the background no longer has on the
            // terminal.
            out->foreground = true;
        } else if (a == "-h" || a == "--help") {
            out->help = true;
        } else if (a == "--version") {
            out->version = true;
        } else if (ParseHostOption(argc, argv, &i, out, &known, error)) {
            // The index already stands on the last value taken, so the loop goes straight on.
            continue;
        } else if (known) {
            // A host option with a bad or missing value; its message is already in *error.
            return false;
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else {
            free.push_back(a);
        }
    }
    // Help and version need no mount point, so the combination is not checked. A bad option
    // anywhere on the line has still failed before this.
    if (out->help || out->version) return true;
    return CheckCombination(*out, free, out, error);
}

// The text is itself the format string, so a percent sign added to it must be doubled.
void PrintUsage() {
    std::printf(
        "usage: keel-mount [-f] [-d] PACKAGE MOUNTPOINT\n"
        "       keel-mount [-f] [-d] --root DIR [--override DIR] [--sub PATH]\n"
        "                  [--packages SETTINGS SECTION] [--packages-first]\n"
        "                  [--archives LIST HASHKIND MODE] MOUNTPOINT\n"
        "\n"
        "Shows game files as a read-only folder. The first form shows one package:\n"
        "its files under the names of its name list (entries without a name as\n"
        "#XXXXXXXX, their name hash), with the sizes and times the list records.\n"
        "The second form shows what a host configured this way reads through the\n"
        "virtual file system: the disk tree below DIR (and the override folder)\n"
        "merged with the named files of the listed packages, each name once and\n"
        "without regard to case, every file as the file system opens it. Archive\n"
        "entries have no names: they open by path but are not listed.\n"
        "\n"
        "  --root DIR           the primary root\n"
        "  --override DIR       the override root, searched before the primary root\n"
        "  --sub PATH           the sub path below the roots\n"
        "  --packages SETTINGS SECTION\n"
        "                       open the packages that SECTION of SETTINGS lists\n"
        "  --packages-first     packages before the disk (default: disk first)\n"
        "  --archives LIST HASHKIND MODE\n"
        "                       the archive set of LIST as second package system,\n"
        "                       searched first; every archive must use path hash\n"
        "                       kind HASHKIND (1-4); MODE 1-4: disk then archives,\n"
        "                       archives then disk, disk only, archives only\n"
        "  -f                   stay in the foreground\n"
        "  -d                   debug: the foreground, FUSE's trace and the library's log\n"
        "\n"
        "Every write is refused (read-only file system). A package rewritten while\n"
        "mounted is reopened within a second: from then on every path, also of a\n"
        "file opened before, reads what the new package holds under it (an error\n"
        "when it holds nothing there), as with a file rewritten in place.\n"
        "Unmount with: fusermount3 -u MOUNTPOINT\n");
}

}  // namespace keel_mount
