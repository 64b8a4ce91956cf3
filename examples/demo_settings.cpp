// Settings: the demo's own settings file with command-line overrides, typed
// getters, saving a new settings file, and the file-access record.
#include <cstdio>

#include "demo.h"
#include "keel/filesystem/file_access_record.h"
#include "keel/filesystem/settings.h"
#include "keel/filesystem/settings_overrides.h"
#include "keel/keel.h"

// One settings object is loaded, listed, read through typed getters and asked whether file
// accesses are to be recorded. If so, recording starts before the two map files are opened and
// stops after SaveNewSettings, so the work on player.ini falls inside the recorded span. File
// names are relative to the root path, which is why SaveNewSettings switches to the work folder
// and back to the data folder before it returns.
void DemoSettings(const DemoContext& ctx);

namespace {

// Walks sections and keys by name: each call passes the last name and receives the next, with an
// empty name to start and an empty answer to end.
void ListSettings(keel::ISettings* settings) {
    char section[keel::KEEL_SETTINGS_NAME_SIZE] = "";
    for (;;) {
        // Cleared on each round, so the loop also ends if the call leaves the buffer untouched.
        char next[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        settings->GetNextSection(section, next);
        if (next[0] == '\0') break;
        std::printf("  [%s]\n", next);
        // Starts empty for every section, so that the keys are listed from the first one again.
        char key[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        for (;;) {
            char nextKey[keel::KEEL_SETTINGS_NAME_SIZE] = "";
            settings->GetNextKey(next, key, nextKey);
            if (nextKey[0] == '\0') break;
            char value[256] = "";
            settings->GetString(next, nextKey, value, sizeof value);
            std::printf("    %s=%s\n", nextKey, value);
            // Moves the walk on; without this copy the same key would be asked for again without
            // end.
            std::snprintf(key, sizeof key, "%s", nextKey);
        }
        std::snprintf(section, sizeof section, "%s", next);
    }
}

void ShowTypedValues(keel::ISettings* settings) {
    // The zeros matter for the getters that take no fallback value, and for volumes[0], which is
    // printed even when no volume was read.
    int32_t width = 0, height = 0, fullscreen = 0, x = 0, y = 0, volumes[4] = {};
    float gamma = 0;
    settings->GetInt("Graphics", "width", 640, &width);
    settings->GetInt("Graphics", "height", 480, &height);
    settings->GetBool("Graphics", "fullscreen", &fullscreen);
    settings->GetFloat("Graphics", "gamma", 1.0f, &gamma);
    settings->GetInt2("Graphics", "windowPosition", &x, &y);
    int32_t n = settings->GetIntArray("Sound", "volumes", volumes, 4);
    std::printf("  window %dx%d at %d,%d, fullscreen %d, gamma %.2f, %d volumes (first %d)\n", width,
                height, x, y, fullscreen, gamma, n, volumes[0]);
}

// Reads the demo's settings, with the overrides of the command line on top.
keel::ISettings* LoadDemoSettings(const DemoContext& ctx) {
    // The items begin after the program name, so the two folders are passed along with any
    // overrides: with argc at 5, four strings go in.
    if (ctx.argc > 1) {
        const char** items = const_cast<const char**>(ctx.argv + 1);
        return keel::LoadSettingsWithOverrides(ctx.argc - 1, items, "demo.ini");
    }
    return keel::OpenSettingsFile("demo.ini", 0, 0);
}

void SaveNewSettings(const DemoContext& ctx) {
    keel::SetRootPath(ctx.workFolder);
    keel::ISettings* created = keel::CreateSettings();
    created->SetInt("Player", "level", 3);
    created->SetFloat2("Player", "position", 12.5f, -3.25f);
    // Four bytes are written and four are read back below; the count has to match the size of both
    // arrays.
    const uint8_t key[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    created->SetHexBytes("Player", "key", key, 4);
    std::printf("  saved player.ini in the work folder: %s\n", created->Save("player.ini") ? "yes" : "no");
    // The first object is released before the file is opened again, so the values printed below
    // come from a second object.
    created->Release();
    keel::ISettings* again = keel::OpenSettingsFile("player.ini", 0, 0);
    if (again != nullptr) {
        float px = 0, py = 0;
        uint8_t back[4] = {};
        again->GetFloat2("Player", "position", &px, &py);
        bool hex = again->GetHexBytes("Player", "key", back, 4);
        std::printf("  read back: position %g,%g, key %s %02X%02X%02X%02X\n", px, py, hex ? "ok" : "bad",
                    back[0], back[1], back[2], back[3]);
        again->Release();
    }
    keel::SetRootPath(ctx.dataFolder);
}

}  // namespace

void DemoSettings(const DemoContext& ctx) {
    DemoSection("Settings");
    keel::SetRootPath(ctx.dataFolder);
    keel::ISettings* settings = LoadDemoSettings(ctx);
    if (settings == nullptr) {
        std::printf("  demo.ini cannot be read (or an override is too long)\n");
        return;
    }
    ListSettings(settings);
    ShowTypedValues(settings);

    int32_t record = 0;
    // record stays 0, which means no recording, if the getter finds no value and leaves it alone.
    settings->GetBool("Demo", "recordFileAccess", &record);
    if (record != 0 && keel::StartFileAccessRecord() != 0) {
        std::printf("  recording file accesses into the current folder\n");
        keel::IFile* readme = keel::OpenFile("maps\\town\\readme.txt", 0, 0);
        if (readme != nullptr) readme->Release();
        keel::OpenFile("maps\\town\\missing.txt", 0, 0);
    }
    SaveNewSettings(ctx);
    if (record != 0) keel::StopFileAccessRecord();
    settings->Release();
}
