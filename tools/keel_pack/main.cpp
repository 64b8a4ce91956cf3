// keel-pack: creates, edits, lists, extracts and checks "PACK" packages, and
// writes and lists "ZVPK" archives.
#include <cstdio>
#include <string>

#include "commands.h"
#include "help.h"
#include "keel/export.h"
#include "keel/filesystem/vfs.h"
#include "options.h"

int main(int argc, char** argv) {
    keel_pack::Options o;
    std::string error;
    // A refused command line ends here with the message on stderr, before any command has run.
    if (!keel_pack::ParseOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "keel-pack: %s (see keel-pack --help)\n", error.c_str());
        return keel_pack::EXIT_USAGE;
    }
    if (o.help) {
        // An empty topic goes straight to PrintUsage, and a topic without a help row ends there
        // too, because PrintCommandHelp returns false.
        if (o.helpTopic.empty() || !keel_pack::PrintCommandHelp(o.helpTopic)) keel_pack::PrintUsage();
        return keel_pack::EXIT_OK;
    }
    // Tested after help, so --help together with --version prints the help.
    if (o.version) {
        std::printf("keel-pack %d.%d.%d\n", KEEL_VERSION_MAJOR, KEEL_VERSION_MINOR,
                    KEEL_VERSION_PATCH);
        return keel_pack::EXIT_OK;
    }
    keel::SetRootPath(nullptr);
    if (o.command == "create") return keel_pack::RunCreate(o);
    if (o.command == "add") return keel_pack::RunAdd(o);
    if (o.command == "copy") return keel_pack::RunCopy(o);
    if (o.command == "list") return keel_pack::RunList(o);
    if (o.command == "extract") return keel_pack::RunExtract(o);
    if (o.command == "info") return keel_pack::RunInfo(o);
    if (o.command == "archive") return keel_pack::RunArchive(o);
    if (o.command == "archive-list") return keel_pack::RunArchiveList(o);
    if (o.command == "archive-verify") return keel_pack::RunArchiveVerify(o);
    if (o.command == "diff") return keel_pack::RunDiff(o);
    // ParseOptions lets only known commands through and the other ten are tested above, so verify
    // is what remains. A new command without its own test would run verify.
    return keel_pack::RunVerify(o);
}
