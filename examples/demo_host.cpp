// An example host: it sets up the log, then shows each area of the library
// in turn over the data folder shipped beside it.
//
//   keel_demo <data folder> <work folder> [package file] [overrides...]
#include <cstdio>

#include "demo.h"
#include "keel/keel.h"

void DemoSection(const char* title) { std::printf("\n== %s ==\n", title); }

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <data folder> <work folder> [package] [overrides...]\n",
                     argv[0]);
        return 2;
    }
    DemoContext ctx = {argv[1], argv[2], argc > 3 ? argv[3] : "", argc, argv};

    keel::LogParams log = {};
    std::snprintf(log.directory, sizeof log.directory, "%s/logs", ctx.workFolder);
    std::snprintf(log.name, sizeof log.name, "demo");
    log.outputs = keel::LOG_TO_FILE | keel::LOG_TO_STDOUT;
    if (!keel::LogInit(&log)) {
        std::fprintf(stderr, "cannot set up the log under %s\n", ctx.workFolder);
        return 1;
    }
    keel::LogWrite(keel::LOG_LEVEL_INFO, "demo host starting, data in %s", ctx.dataFolder);

    DemoFiles(ctx);
    DemoPackage(ctx);
    DemoPackages(ctx);
    DemoUsePackages(ctx);
    DemoSettings(ctx);
    DemoPlatform(ctx);
    DemoTable(ctx);
    DemoPool(ctx);
    DemoText(ctx);
    DemoScript(ctx);
    DemoArchive(ctx);

    keel::ClosePackages();
    keel::LogWrite(keel::LOG_LEVEL_INFO, "demo host done");
    keel::LogCloseFile();
    return 0;
}
