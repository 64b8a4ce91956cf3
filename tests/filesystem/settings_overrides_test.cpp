/*
 * Checks settings given on the command line as "-sSection.key=value": splitting one item, building
 * a sorted read-only map from a list of them, reading typed values back, and laying the map over
 * an ini file. Tests make a map through Build or the merge functions and often flatten it with
 * ListAll, so that one comparison covers names, values and order. The maps that these functions
 * return are given back with Release. Tests that load from disk use a fixture that resets the file
 * system state before and after each one.
 */
#include "keel/filesystem/settings_overrides.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filesystem/ini_file.h"
#include "filesystem/settings_map.h"
#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"
#include "temp_folder.h"

namespace {

using keel::ISettings;
using Lines = std::vector<std::string>;

// Walks the settings with two cursors: an empty name asks for the first section or key, and the
// name last returned asks for the one after it. Each pair becomes "section|key=value" in the order
// the object reports it, so the result also shows the sorting.
Lines ListAll(ISettings* s) {
    Lines out;
    char section[keel::KEEL_SETTINGS_NAME_SIZE] = "";
    // The cap turns an iteration that never reaches its end into a failed comparison instead of a
    // hang.
    for (int guard = 0; guard < 1000; ++guard) {
        // Must be cleared in each round: at the end the getter leaves the buffer as it was, and an
        // old name left here would look like another section.
        char next[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        s->GetNextSection(section, next);
        if (next[0] == '\0') break;
        char key[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        for (int g = 0; g < 1000; ++g) {
            char nextKey[keel::KEEL_SETTINGS_NAME_SIZE] = "";
            s->GetNextKey(next, key, nextKey);
            if (nextKey[0] == '\0') break;
            // Room for the longest value accepted, 4095 bytes, and its terminator.
            char value[4096] = "";
            s->GetString(next, nextKey, value, sizeof value);
            out.push_back(std::string(next) + "|" + nextKey + "=" + value);
            std::strcpy(key, nextKey);
        }
        std::strcpy(section, next);
    }
    return out;
}

// The pointer array is gone when this returns, so the settings object cannot depend on it
// afterwards.
ISettings* Build(std::vector<const char*> items) {
    return keel::BuildOverrides(static_cast<int32_t>(items.size()), items.data());
}

TEST(ParseOverrideTest, SplitsItemsAndSkipsTheRest) {
    struct Case {
        const char* text;
        bool parses;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"-sGraphics.width=1024", true, "Graphics", "width", "1024"},
        {"-sA.b=", true, "A", "b", ""},                  // empty value
        {"-sA.b=c=d.e", true, "A", "b", "c=d.e"},        // everything after the first '='
        {"-s[Graphics].width=1", true, "[Graphics]", "width", "1"},
        {"-sA.b.c=1", false, "", "", ""},                // two '.' before '='
        {"-s.b=1", false, "", "", ""},                   // empty section
        {"-sA.=1", false, "", "", ""},                   // empty key
        {"-sA.b", false, "", "", ""},                    // no '='
        {"-sAb=1.5", false, "", "", ""},                 // the only '.' comes after '='
        {"-s=A.b", false, "", "", ""},
        {"-x.A.b=1", false, "", "", ""},                 // another prefix
        {"sA.b=1", false, "", "", ""},
        {"-s", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        // A null start value lets the check below catch a rejected item that still stored a
        // section.
        keel::TextSpan section = {nullptr, -1}, key = {nullptr, -1}, value = {nullptr, -1};
        ASSERT_EQ(c.parses, keel::ParseOverride(c.text, &section, &key, &value)) << c.text;
        if (!c.parses) {
            EXPECT_EQ(nullptr, section.text) << c.text;
            continue;
        }
        // Built from pointer and length, so the test does not count on a terminator after the
        // section name.
        EXPECT_EQ(c.section, std::string(section.text, section.length));
        EXPECT_EQ(c.key, std::string(key.text, key.length));
        EXPECT_EQ(c.value, std::string(value.text, value.length));
    }
    keel::TextSpan a, b, c;
    EXPECT_FALSE(keel::ParseOverride(nullptr, &a, &b, &c));
}

TEST(BuildOverridesTest, KeepsOverridesSortedAndReadOnly) {
    // Seven items give four entries: "game.exe" and "--verbose" are no overrides and are skipped
    // without an error, and the second width is dropped.
    ISettings* s = Build({"game.exe", "-sVideo.width=1024", "-s[Audio].volume=7", "-sVideo.depth=32",
                          "-sVideo.width=800", "--verbose", "-sAudio.mute=yes"});
    ASSERT_NE(nullptr, s);
    // Byte-wise order; brackets dropped; the first of two items for one key wins.
    EXPECT_EQ((Lines{"Audio|mute=yes", "Audio|volume=7", "Video|depth=32", "Video|width=1024"}),
              ListAll(s));
    int32_t v = 0;
    // Lookups drop the brackets as well, so "[Video]" finds the section given as "Video". Case
    // still counts, as "audio" shows below.
    EXPECT_TRUE(s->GetInt("[Video]", "width", 0, &v));
    EXPECT_EQ(1024, v);
    EXPECT_TRUE(s->GetBool("Audio", "mute", &v));
    EXPECT_EQ(1, v);
    EXPECT_TRUE(s->HasSection("[Audio]"));
    EXPECT_FALSE(s->HasSection("audio"));
    EXPECT_EQ(2, s->GetSectionCount());
    // Changes and Save do nothing.
    s->SetString("Video", "width", "1");
    s->SetInt("New", "k", 1);
    s->RemoveSection("Audio");
    s->RemoveKey("Video", "depth");
    s->Clear();
    EXPECT_FALSE(s->Save("anything.ini"));
    EXPECT_EQ(4u, ListAll(s).size());
    s->Release();
}

TEST(BuildOverridesTest, RefusesBrokenArgumentsAndLimits) {
    // One array serves two cases: with count 1 its null item is refused, with count 0 it is not
    // read and an empty map results.
    const char* none[] = {nullptr};
    EXPECT_EQ(nullptr, keel::BuildOverrides(-1, none));
    EXPECT_EQ(nullptr, keel::BuildOverrides(1, nullptr));
    EXPECT_EQ(nullptr, keel::BuildOverrides(1, none));
    std::string key63 = "-sS." + std::string(63, 'k') + "=1";
    std::string key64 = "-sS." + std::string(64, 'k') + "=1";
    // The brackets do not count towards the limit: 63 letters fit although the item spells 65
    // bytes between "-s" and the dot.
    std::string section63 = "-s[" + std::string(63, 's') + "].k=1";
    std::string section64 = "-s" + std::string(64, 's') + ".k=1";
    std::string value4095 = "-sS.k=" + std::string(4095, 'v');
    std::string value4096 = "-sS.k=" + std::string(4096, 'v');
    for (const std::string* fits : {&key63, &section63, &value4095}) {
        ISettings* s = Build({fits->c_str()});
        EXPECT_NE(nullptr, s) << fits->substr(0, 80);
        if (s != nullptr) s->Release();
    }
    // One oversized item refuses the whole list, even after a valid one; no partial map is
    // returned.
    for (const std::string* breaks : {&key64, &section64, &value4096})
        EXPECT_EQ(nullptr, Build({"-sA.b=1", breaks->c_str()})) << breaks->substr(0, 80);
    ISettings* empty = keel::BuildOverrides(0, none);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->GetSectionCount());
    empty->Release();
}

TEST(SettingsMapTest, TypedGettersConvertAsSettingsFilesDo) {
    ISettings* s = Build({"-sN.i=  -12x", "-sN.pair=3,4", "-sN.list=1, 2 ,3", "-sN.hex=0aFF",
                          "-sN.f=2.5", "-sN.b=Off"});
    ASSERT_NE(nullptr, s);
    int32_t a = 0, b = 0, list[4] = {};
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // -12x" gives -12.
    EXPECT_TRUE(s->GetInt("N", "i", 0, &a));
    EXPECT_EQ(-12, a);
    // A missing key returns false but still stores the default, here 9.
    EXPECT_FALSE(s->GetInt("N", "missing", 9, &a));
    EXPECT_EQ(9, a);
    EXPECT_TRUE(s->GetInt2("N", "pair", &a, &b));
    EXPECT_EQ(4, b);
    EXPECT_EQ(3, s->GetIntArray("N", "list", list, 4));
    EXPECT_EQ(3, s->ReadIntArray("N", "list", list, 4));
    // A capacity of 17 is refused with 0, although the key holds three numbers.
    EXPECT_EQ(0, s->GetIntArray("N", "list", list, 17));
    uint8_t bytes[2] = {};
    EXPECT_TRUE(s->GetHexBytes("N", "hex", bytes, 2));
    EXPECT_EQ(0xFF, bytes[1]);
    // "0aFF" is four digits, two bytes; asking for three fails.
    EXPECT_FALSE(s->GetHexBytes("N", "hex", bytes, 3));
    float f = 0;
    EXPECT_TRUE(s->GetFloat("N", "f", 0, &f));
    EXPECT_EQ(2.5f, f);
    EXPECT_TRUE(s->GetBool("N", "b", &a));
    EXPECT_EQ(0, a);
    // At the end of an iteration the output stays untouched. ListAll relies on this to find its
    // last section and key.
    char out[8] = "keep";
    s->GetNextSection("N", out);
    s->GetNextKey("N", "pair", out);  // "pair" is the last key
    EXPECT_STREQ("keep", out);
    s->Release();
}

// Gives each test its own folder as the file system's root. The folder is a member, so it outlives
// TearDown and the root is reset before the folder goes.
class MergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::SetRootPath(folder.str().c_str());
    }
    void TearDown() override { keel::ResetFileSystemForTest(); }
    keel_test::TempFolder folder;
};

TEST_F(MergeTest, LoadsTheFileWithTheOverridesOnTop) {
    folder.Write("game.ini", "top=1\n[Video]\nwidth=640\nheight=480\n[Sound]\nvolume=3\n");
    folder.Write("empty.ini", "");
    const char* items[] = {"-sVideo.width=1024", "-s[Net].port=80", "--windowed"};
    std::string longKey = "-sVideo." + std::string(64, 'k') + "=1";
    const char* broken[] = {longKey.c_str()};
    // A key above the first section is listed under "global". That sorts last because lower-case
    // letters follow upper-case ones byte-wise.
    const Lines fileOnly = {"Sound|volume=3", "Video|height=480", "Video|width=640", "global|top=1"};
    struct Case {
        const char* what;
        int32_t count;
        const char** items;
        const char* path;
        bool loads;
        Lines expected;
    } cases[] = {
        {"overrides win", 3, items, "game.ini", true,
         {"Net|port=80", "Sound|volume=3", "Video|height=480", "Video|width=1024", "global|top=1"}},
        {"only the first item is read", 1, items, "game.ini", true,
         {"Sound|volume=3", "Video|height=480", "Video|width=1024", "global|top=1"}},
        {"no overrides among the items", 1, items + 2, "game.ini", true, fileOnly},
        // A program started without arguments: argc - 1 is 0.
        {"count 0 reads no item", 0, items, "game.ini", true, fileOnly},
        {"count 0, empty file", 0, items, "empty.ini", true, {}},
        {"count 0, missing file", 0, items, "missing.ini", false, {}},
        {"count 0, no path", 0, items, nullptr, false, {}},
        {"count 0, no items", 0, nullptr, "game.ini", false, {}},
        {"missing file", 3, items, "missing.ini", false, {}},
        {"no path", 3, items, nullptr, false, {}},
        {"negative count", -1, items, "game.ini", false, {}},
        {"an override breaks the limits", 1, broken, "game.ini", false, {}},
    };
    for (const Case& c : cases) {
        ISettings* s = keel::LoadSettingsWithOverrides(c.count, c.items, c.path);
        ASSERT_EQ(c.loads, s != nullptr) << c.what;
        // A refused load has nothing to list or release.
        if (s == nullptr) continue;
        EXPECT_EQ(c.expected, ListAll(s)) << c.what;
        // Every result is the read-only merge, with or without overrides.
        s->SetString("Video", "width", "1");
        EXPECT_FALSE(s->Save("out.ini")) << c.what;
        EXPECT_EQ(c.expected, ListAll(s)) << c.what;
        s->Release();
    }
}

TEST_F(MergeTest, MergeCopiesEveryKindOfSectionName) {
    keel::IniFile file;
    // Only a plain "[a]" loses its brackets. The other spellings are names as they stand, and the
    // merge must copy them without stripping again, or "[[b]]" would turn into "[b]".
    const char text[] = "[a]\nk=1\n[[b]]\nk=2\n[]\nk=3\n[c] x\nk=4\n[d\nk=5\n[e]\nk=6\n";
    ASSERT_TRUE(file.LoadFromMemory(text, sizeof text - 1));
    ISettings* none = Build({"-se.k=override"});
    ASSERT_NE(nullptr, none);
    ISettings* merged = keel::MergeSettings(none, &file);
    ASSERT_NE(nullptr, merged);
    // '[' is 0x5B and 'a' is 0x61, so the names that keep a bracket come first.
    EXPECT_EQ((Lines{"[[b]]|k=2", "[]|k=3", "[c] x|k=4", "[d|k=5", "a|k=1", "e|k=override"}),
              ListAll(merged));
    EXPECT_EQ(nullptr, keel::MergeSettings(nullptr, &file));
    EXPECT_EQ(nullptr, keel::MergeSettings(&file, nullptr));
    merged->Release();
    none->Release();
}

}  // namespace
