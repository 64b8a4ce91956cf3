/*
 * Looks up the long usage text of one command in a fixed table and writes it to standard output.
 * The table holds pairs of string literals in static storage, so nothing is allocated or freed and
 * nothing is kept between calls. The rows are compared from the top and the first equal name ends
 * the search. The result tells main whether anything was printed, and main falls back to the
 * general usage when nothing was. Option parsing checks help topics against a list of its own, so
 * that list, this table and the calls in main have to change together.
 */
#include "help.h"

#include <cstdio>
#include <cstring>

namespace keel_pack {

namespace {

// One row of the table. Both pointers refer to string literals, which live as long as the program,
// so a row can be copied or referenced freely and owns nothing.
struct CommandHelp {
    // The command word as typed, such as "archive-list". It is compared whole and with case, so
    // "List" or "arch" finds no row.
    const char* command;
    // The complete block as it is printed, line breaks included. Nothing is added on output, so
    // each text has to end with its own line break. It is not used as a format string, so a '%' in
    // it would need no doubling.
    const char* text;
};

// One row for each command that KnownCommand in options.cpp accepts. A command without a row would
// still pass as a help topic, but main would then print the general usage. Adjacent literals join
// into one string, so the comma after the command name is what separates the two fields. The
// ranges and words quoted here are copies: the kinds 1..4 and the methods are enforced in
// ParseArchiveOption, the sort keys in ParseListOption, and a change there has to be repeated here
// and in PrintUsage.
const CommandHelp HELP[] = {
    {"create",
     "usage: keel-pack create PACKAGE [-C DIR] [PATH...] [OPTIONS]\n"
     "\n"
     "Writes a new package of the files below DIR (default: the current folder),\n"
     "or of the PATHs below it, and its name list PACKAGE.txt. An existing PACKAGE\n"
     "is replaced, as tar does; --no-clobber refuses to.\n"
     "\n"
     "All names are checked first. A name that cannot be stored (equal to another\n"
     "once case is ignored, 128 characters or longer, holding a TAB or line break,\n"
     "or with a . or .. step) is listed, and nothing is written unless --skip-bad\n"
     "is given, which stores the others. Empty files and names that start with '.'\n"
     "are left out.\n"
     "\n"
     "options:\n"
     "  -C DIR, -CDIR          the folder the files are taken from\n"
     "  --exclude PATTERN      leave out names matching PATTERN (repeatable): a\n"
     "                         pattern without '/' is tried on every step, so '*.o'\n"
     "                         and 'html' leave out every such file or folder\n"
     "  --skip-bad             store the other files when some names cannot be\n"
     "  --no-clobber           refuse to replace an existing PACKAGE\n"
     "  --sprite-threshold N   store sprite files of N bytes or more per frame\n"
     "  --mtime SECONDS        record this time as the package's and every file's\n"
     "                         (default: SOURCE_DATE_EPOCH when set, else the clock\n"
     "                         and the files' own times); files go in in byte order\n"
     "                         of their names, so the same files give the same bytes\n"
     "  --progress             draw the progress line also when not on a terminal\n"
     "  -q, -v                 no progress and summary; name every file\n"
     "\n"
     "example:\n"
     "  keel-pack create game.pak -C data --exclude '*.bak'\n"},
    {"add",
     "usage: keel-pack add PACKAGE [-C DIR] PATH... [OPTIONS]\n"
     "\n"
     "Adds the files below the PATHs (relative to DIR) to an existing package.\n"
     "Names already in the package are refused like names that cannot be stored:\n"
     "listed, and nothing is added unless --skip-bad is given.\n"
     "\n"
     "options: -C DIR, --exclude PATTERN, --skip-bad, --no-duplicate-check,\n"
     "         --sprite-threshold N, --progress, -q, -v (see keel-pack help create)\n"
     "\n"
     "example:\n"
     "  keel-pack add game.pak -C data maps/town\n"},
    {"list",
     "usage: keel-pack list PACKAGE [MEMBER...] [--prefix P] [--sort name|hash|size]\n"
     "                      [-h] [--json]\n"
     "\n"
     "One line per entry, sorted by name, under a header row: name, size, stored\n"
     "size, method, CRC and time. An entry without a name in the name list shows\n"
     "as #HASH. A MEMBER is a name or a glob ('*' within one folder step, '?',\n"
     "[abc]) and takes the entries it names or that lie below it; names ignore case\n"
     "and '/' versus '\\'. A MEMBER or prefix that takes nothing exits 1.\n"
     "\n"
     "options:\n"
     "  --prefix P     only entries at or below the folder P (whole steps)\n"
     "  --sort KEY     name (default), hash, or size (largest first)\n"
     "  -h             sizes for people (3.0K, 67.1M)\n"
     "  --json         the entries as a JSON array\n"
     "\n"
     "example:\n"
     "  keel-pack list game.pak 'maps/town/*.dat' --sort size -h\n"},
    {"extract",
     "usage: keel-pack extract PACKAGE [MEMBER...] [-C OUTDIR] [--prefix P]\n"
     "\n"
     "Writes the entries (all, or those the MEMBERs and prefix take, as in list)\n"
     "below OUTDIR (default: the current folder), with their times. Each entry is\n"
     "decoded and checked against the CRC of the name list before it is written;\n"
     "an entry without a name is written as hash-XXXXXXXX. A MEMBER that takes\n"
     "nothing exits 1.\n"
     "\n"
     "example:\n"
     "  keel-pack extract game.pak 'maps/town/*.dat' -C out\n"},
    {"info",
     "usage: keel-pack info PACKAGE\n"
     "\n"
     "The header fields, checked against the file (exit 1 when it is truncated or\n"
     "its index is damaged), and the name list that was read and whether it\n"
     "matches the package.\n"
     "\n"
     "example:\n"
     "  keel-pack info game.pak\n"},
    {"verify",
     "usage: keel-pack verify PACKAGE [--prefix P] [-v]\n"
     "\n"
     "Decodes every entry and compares it with the CRC of the name list. Entries\n"
     "without a name (a package copied without its .txt) are checked by their\n"
     "decoding only, and verify says so; they are not counted as bad.\n"
     "\n"
     "example:\n"
     "  keel-pack verify game.pak\n"},
    {"copy",
     "usage: keel-pack copy SOURCE TARGET [--prefix P] [--replace | --skip-bad]\n"
     "\n"
     "Copies stored entries from SOURCE to TARGET (created when missing) without\n"
     "recompressing them. Entries already in TARGET are listed and nothing is\n"
     "copied, unless --replace (they are replaced) or --skip-bad (the others are\n"
     "copied).\n"
     "\n"
     "example:\n"
     "  keel-pack copy patch.pak game.pak --prefix maps --replace\n"},
    {"archive",
     "usage: keel-pack archive ARCHIVE [-C DIR] [--method plain|zlib|ucl]\n"
     "                         [--hash-kind K] [--check-kind K] PATH...\n"
     "\n"
     "Writes a new ZVPK archive of the files below the PATHs (relative to DIR;\n"
     "'.' stores everything). Archives store path hashes, no names.\n"
     "\n"
     "options:\n"
     "  --method M       plain, zlib (default) or ucl; 0, 1, 2 also work\n"
     "  --hash-kind K    path hash kind 1..4 of the keys (default 1)\n"
     "  --check-kind K   path hash kind 1..4 of the check values (default 2)\n"
     "\n"
     "example:\n"
     "  keel-pack archive base.zvpk -C data --method ucl maps text\n"},
    {"archive-list",
     "usage: keel-pack archive-list ARCHIVE [--json]\n"
     "\n"
     "One line per entry under a header row: position, key, check, method, size,\n"
     "stored size and CRC (archives store no names); --json gives a JSON array.\n"
     "\n"
     "example:\n"
     "  keel-pack archive-list base.zvpk\n"},
    {"archive-verify",
     "usage: keel-pack archive-verify ARCHIVE\n"
     "\n"
     "Reads every entry as the archive set serves it and checks its size, CRC and\n"
     "decoding; the damaged ones are named.\n"
     "\n"
     "example:\n"
     "  keel-pack archive-verify base.zvpk\n"},
    {"diff",
     "usage: keel-pack diff BASE NEW -o PATCH [--allow-removed] [--mtime SECONDS]\n"
     "                      [--method M] [--hash-kind K] [--check-kind K]\n"
     "\n"
     "Compares BASE, a released package (through its name list) or a folder, with\n"
     "the folder NEW, and writes the files that are new or whose length or CRC\n"
     "differ (times are not compared) into PATCH: a package (.pak), listed before\n"
     "the base package in the settings, or an archive (.zvpk, with the base\n"
     "archive's hash kind), listed after the base archive. Prints the removed\n"
     "files and the counts of added, changed, unchanged and removed files.\n"
     "\n"
     "A patch cannot remove a file of the base, nor (a package) make it empty:\n"
     "such files exit 1 and no patch is written, unless --allow-removed. When\n"
     "nothing is new or changed no patch is written. -v names every file.\n"
     "\n"
     "example:\n"
     "  keel-pack diff release/game.pak data -o patch1.pak\n"},
};

}  // namespace

// Gives true as soon as a row was found and its text handed to stdout, false when the rows run
// out. For "info" the loop passes create, add, list and extract and prints the fifth row. An empty
// command gives false, since no row has an empty name.
bool PrintCommandHelp(const std::string& command) {
    // The bound comes from the array itself, so a new row needs no count to be kept in step.
    for (const CommandHelp& h : HELP) {
        // Comparing a std::string with a char pointer compares the characters, not the addresses.
        // The field must not be null, so a row always needs its name.
        if (command == h.command) {
            // Help that was asked for goes to standard output, where it can be piped to a pager;
            // main sends usage errors to stderr.
            std::fputs(h.text, stdout);
            return true;
        }
    }
    // Nothing has been printed on this path, so the caller can print another text without mixing
    // two of them.
    return false;
}

}  // namespace keel_pack
