// The example host is split by library area: main (demo_host.cpp) sets up the
// log and calls one Demo function per area, each in its own demo_<area>.cpp.
#pragma once

struct DemoContext {
    const char* dataFolder;  // the example data shipped in examples/data
    const char* workFolder;  // a fresh folder the demo may write into
    const char* packageFile; // the package `make demo` built from the data, or empty
    int argc;                // the host's command line, for settings overrides
    char** argv;
};

// Prints a heading for one part of the demo.
void DemoSection(const char* title);

void DemoFiles(const DemoContext& ctx);
void DemoPackage(const DemoContext& ctx);
void DemoPackages(const DemoContext& ctx);
void DemoUsePackages(const DemoContext& ctx);
void DemoSettings(const DemoContext& ctx);
void DemoPlatform(const DemoContext& ctx);
void DemoTable(const DemoContext& ctx);
void DemoPool(const DemoContext& ctx);
void DemoText(const DemoContext& ctx);
void DemoScript(const DemoContext& ctx);
void DemoArchive(const DemoContext& ctx);
