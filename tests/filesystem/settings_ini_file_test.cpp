/*
 * Checks the settings object that reads, edits, lists and saves INI text. Most tests load text
 * through Parse or fill the object with setters, then compare a full listing or single getters
 * with the expected values. The listing walks sections and keys by name, so it also shows that
 * each name handed out finds its entry again. Later tests go through disk and package files, where
 * settings come from a factory and must be released. Order matters throughout: a key keeps its
 * first place and takes its last value.
 */
#include "filesystem/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "filesystem/vfs_internal.h"
#include "keel/filesystem/settings.h"
#include "keel/filesystem/vfs.h"
#include "keel/hash/name_hash.h"
#include "log_capture.h"
#include "scoped_locale.h"
#include "temp_folder.h"
#include "memory_file.h"

namespace {

using keel::ISettings;

// Every section, key and value in listing order, as "section|key=value" lines.
std::vector<std::string> Listing(ISettings* s) {
    std::vector<std::string> out;
    char section[keel::KEEL_SETTINGS_NAME_SIZE] = "";
    // The walk has no iterator: the name found last is the position, and an empty name starts from
    // the front. The bound ends the loop if a name ever led back to itself.
    for (int guard = 0; guard < 10000; ++guard) {
        // Cleared before each call because GetNextSection leaves the buffer alone when nothing
        // follows. An empty result is the sign for the end.
        char next[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        s->GetNextSection(section, next);
        if (next[0] == '\0') break;
        char key[keel::KEEL_SETTINGS_NAME_SIZE] = "";
        for (int g = 0; g < 10000; ++g) {
            char nextKey[keel::KEEL_SETTINGS_NAME_SIZE] = "";
            s->GetNextKey(next, key, nextKey);
            if (nextKey[0] == '\0') break;
            // Longer values are cut to 4095 characters in the listing, so tests of long values
            // read them with GetString.
            char value[4096] = "";
            EXPECT_TRUE(s->GetString(next, nextKey, value, sizeof value));
            out.push_back(std::string(next) + "|" + nextKey + "=" + value);
            // Moves the position forward. Both buffers have the same size, so the copy fits.
            std::strcpy(key, nextKey);
        }
        std::strcpy(section, next);
    }
    return out;
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { keel::ResetFileSystemForTest(); }
    void TearDown() override { keel::ResetFileSystemForTest(); }

    std::vector<std::string> Parse(const std::string& text) {
        // The length is passed along, so text with NUL bytes inside reaches the parser whole.
        EXPECT_TRUE(ini.LoadFromMemory(text.data(), static_cast<uint32_t>(text.size())));
        return Listing(&ini);
    }

    // Each test gets a new fixture and so an empty object, which then keeps its content from one
    // call to the next within that test.
    keel::IniFile ini;
};

using Lines = std::vector<std::string>;

TEST_F(IniFileTest, ParsesLinesAsTheFileFormatSays) {
    struct Case {
        const char* text;
        Lines expected;
    } cases[] = {
        // Keys before any section line go to the default section.
        {"a=1\n[S]\nb=2\n", {"global|a=1", "S|b=2"}},
        // Nothing is trimmed: spaces around '=' belong to key and value.
        {"[S]\nkey = v \n", {"S|key = v "}},
        // A line without '=' is a key with an empty value; only the first '=' splits.
        {"[S]\nflag\nx=a=b\n", {"S|flag=", "S|x=a=b"}},
        // Comments, blank lines and lines starting with a space are ignored.
        {"; c\n# c\n/ c\n  k=1\n\n[S]\nk=2\n", {"S|k=2"}},
        // A section line without keys makes no section; a repeated line
        // continues the earlier section.
        {"[Empty]\n[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n", {"A|x=1", "A|z=3", "B|y=2"}},
        // A key set twice keeps its first position and takes the last value.
        {"[S]\nk=1\nm=2\nk=3\n", {"S|k=3", "S|m=2"}},
        // Text after ']' stays part of the name, which is then listed as stored.
        {"[S] note\nk=1\n", {"[S] note|k=1"}},
        // Key characters: letters, digits, $ . _ -; anything else starts no key.
        {"[S]\n$a=1\n.b=2\n_c=3\n-d=4\n9e=5\n*f=6\n\xE9g=7\n", {"S|$a=1", "S|.b=2", "S|_c=3", "S|-d=4", "S|9e=5"}},
        // Sections are case-sensitive.
        {"[s]\nk=1\n[S]\nk=2\n", {"s|k=1", "S|k=2"}},
    };
    // All rows share one object, so an exact match also shows that loading drops the settings of
    // the row before.
    for (const Case& c : cases) EXPECT_EQ(c.expected, Parse(c.text)) << c.text;
}

TEST_F(IniFileTest, CrLfAndLfGiveTheSameSettings) {
    const char* lf = "top=0\n[Graphics]\nwidth=1024\nheight=768\n\n[Sound]\nvolume=7\n";
    std::string crlf;
    for (const char* p = lf; *p; ++p) crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    Lines a = Parse(lf);
    EXPECT_EQ(a, Parse(crlf));
    // Replaces the final line end with nothing, so the last key has to be stored at the end of the
    // text.
    EXPECT_EQ(a, Parse(std::string(lf).replace(std::string(lf).size() - 1, 1, "")));  // no final line end
    // Top, width, height and volume. Without the count, three empty listings would pass as equal.
    EXPECT_EQ(4u, a.size());
}

TEST_F(IniFileTest, SectionNamesWithAndWithoutBracketsAreTheSame) {
    ini.SetString("Graphics", "width", "800");
    // Writes to the section made one line above, so the value changes and the section count stays
    // at 1.
    ini.SetString("[Graphics]", "width", "1024");
    char out[16] = "";
    EXPECT_TRUE(ini.GetString("Graphics", "width", out, sizeof out));
    EXPECT_STREQ("1024", out);
    EXPECT_TRUE(ini.HasSection("[Graphics]"));
    EXPECT_FALSE(ini.HasSection("graphics"));
    EXPECT_EQ(1, ini.GetSectionCount());
}

TEST_F(IniFileTest, LongSectionNamesAreRefusedNotCut) {
    // The two names share their first 70 characters, so cutting them to the buffer size would
    // merge them into one section.
    std::string longA(70, 'a'), longB = std::string(70, 'a') + "b";
    std::string text = "[Keep]\nk=0\n[" + longA + "]\nx=1\n[" + longB + "]\ny=2\n[Next]\nz=3\n";
    // The keys under the refused lines neither merge nor fall into [Keep].
    EXPECT_EQ((Lines{"Keep|k=0", "Next|z=3"}), Parse(text));

    // 61 characters fit (63 with the brackets); 62 do not.
    std::string fits(61, 'f'), tooLong(62, 't');
    ini.SetString(fits.c_str(), "k", "v");
    ini.SetString(tooLong.c_str(), "k", "v");
    ini.SetString(("[" + std::string(62, 'u') + "]").c_str(), "k", "v");
    EXPECT_TRUE(ini.HasSection(fits.c_str()));
    EXPECT_FALSE(ini.HasSection(tooLong.c_str()));
    // Keep, Next and the name of 61 characters. The two refused names add nothing.
    EXPECT_EQ(3, ini.GetSectionCount());
    char out[8] = "";
    // If the long name had been cut, its first 61 characters would find a section here.
    EXPECT_FALSE(ini.GetString(tooLong.substr(0, 61).c_str(), "k", out, sizeof out));
}

TEST_F(IniFileTest, KeysOfAnyLengthLoadSaveAndAreFound) {
    keel_test::TempFolder folder;
    keel::SetRootPath(folder.str().c_str());
    // With the terminator, 63 characters fill a 64-byte name buffer and 64 do not. The
    // 300-character key goes far past that limit.
    std::string key63(63, 'k'), key64(64, 'k'), key300 = std::string(299, 'x') + "y";
    Parse("[S]\n" + key63 + "=1\n" + key64 + "=2\nshort=3\n" + key300 + "=4\n" + key64 + "=5\n");
    char out[8] = "";
    EXPECT_TRUE(ini.GetString("S", key64.c_str(), out, sizeof out));
    EXPECT_STREQ("5", out);  // set twice: first place, last value
    int32_t value = 0;
    EXPECT_TRUE(ini.GetInt("S", key300.c_str(), 0, &value));
    EXPECT_EQ(4, value);
    ini.SetInt("S", key300.c_str(), 40);
    ini.SetString("T", key64.c_str(), "new");
    EXPECT_TRUE(ini.GetString("T", key64.c_str(), out, sizeof out));
    EXPECT_STREQ("new", out);

    // Listing hands out only names that fit the 64-byte buffer: the longer
    // keys are passed over, never cut into names that would find nothing.
    EXPECT_EQ((Lines{"S|" + key63 + "=1", "S|short=3"}), Listing(&ini));
    char next[keel::KEEL_SETTINGS_NAME_SIZE] = "";
    // The start key may be longer than what listing can hand out. The search goes on behind its
    // place and comes to "short".
    ini.GetNextKey("S", key64.c_str(), next);  // from a long key: the next that fits
    EXPECT_STREQ("short", next);

    // Saving writes every key, so nothing is lost on the way back.
    ASSERT_TRUE(ini.Save("long.ini"));
    // The long keys hold their first places with their last values: 5 from the repeated line and
    // 40 from SetInt. Each section is followed by a blank line, the last one too.
    EXPECT_EQ("[S]\r\n" + key63 + "=1\r\n" + key64 + "=5\r\nshort=3\r\n" + key300 + "=40\r\n\r\n[T]\r\n" +
                  key64 + "=new\r\n\r\n",
              folder.Read("long.ini"));
    ini.RemoveKey("S", key64.c_str());
    EXPECT_FALSE(ini.GetString("S", key64.c_str(), out, sizeof out));
    ini.RemoveKey("T", key64.c_str());  // its last key takes the section along
    EXPECT_FALSE(ini.HasSection("T"));
}

TEST_F(IniFileTest, AnEmptyKeyIsReportedAndNotStored) {
    // "=x" would be no key line in the saved file, so the key is refused
    // with an assertion report instead of being kept until the next load.
    std::string log = keel_test::LogOf([&] { ini.SetString("S", "", "x"); });
    // The report quotes the failed condition, so finding that text shows that this check refused
    // the key.
    EXPECT_NE(std::string::npos, log.find("key[0] != '\\0'")) << log;
    EXPECT_EQ(0, ini.GetSectionCount());
    char out[8] = "none";
    EXPECT_FALSE(ini.GetString("S", "", out, sizeof out));
}

// A long file of repeated keys in sections that come back, against a model
// of the rules: a key keeps the place where it first appeared and takes the
// last value; sections keep the order of their first key.
TEST_F(IniFileTest, LargeFilesKeepFirstPlacesAndLastValues) {
    // Vectors of pairs searched from the front: slow, but they keep insertion order, which a map
    // would lose.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> model;
    auto set = [&model](const std::string& section, const std::string& key, const std::string& value) {
        auto s = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == section; });
        // insert returns the position of the new entry. The old one could not be used, since
        // growing the vector may move its content.
        if (s == model.end()) s = model.insert(model.end(), {section, {}});
        auto k = std::find_if(s->second.begin(), s->second.end(), [&](const auto& e) { return e.first == key; });
        if (k == s->second.end()) {
            s->second.push_back({key, value});
        } else {
            k->second = value;
        }
    };
    // Keys ahead of the first section line belong to the default section, so the model starts
    // there too.
    std::string text, section = "global";
    uint32_t seed = 7;
    for (int line = 0; line < 20000; ++line) {
        // A fixed seed gives the same text on each run. The unsigned product wraps, which is well
        // defined.
        seed = seed * 1103515245u + 12345u;
        uint32_t r = (seed >> 8);
        if (r % 50 == 0) {
            // There are just seven section names, so sections are left and continued many times.
            section = "s" + std::to_string(r % 7);
            text += "[" + section + "]\n";
            continue;
        }
        // Few distinct keys, so repeats fall both inside and far outside the
        // few keys that loading works ahead on.
        std::string key = "k" + std::to_string((r >> 6) % (line % 3 == 0 ? 5 : 3000));
        // The line number makes each value unique, so a wrong value shows which line it came from.
        std::string value = std::to_string(line);
        text += key + "=" + value + "\n";
        set(section, key, value);
    }
    Lines expected;
    for (const auto& s : model)
        for (const auto& k : s.second) expected.push_back(s.first + "|" + k.first + "=" + k.second);
    EXPECT_EQ(expected, Parse(text));
}

TEST_F(IniFileTest, KeysWithTheSameHashStayApart) {
    // The test rests on these two names sharing a hash. If the hash function changes, this stops
    // the test, which would otherwise pass without testing a collision.
    ASSERT_EQ(keel::HashString("bimvmmo"), keel::HashString("bjwemmo"));
    ini.SetString("S", "bimvmmo", "first");
    ini.SetString("S", "bjwemmo", "second");
    // Equal hashes must not be taken for equal keys: the second set adds an entry and leaves the
    // first alone.
    EXPECT_EQ((Lines{"S|bimvmmo=first", "S|bjwemmo=second"}), Listing(&ini));
}

TEST_F(IniFileTest, RemovingKeysAndSections) {
    Parse("[A]\nx=1\ny=2\n[B]\nz=3\n[C]\nw=4\n");
    ini.RemoveKey("A", "x");
    EXPECT_EQ((Lines{"A|y=2", "B|z=3", "C|w=4"}), Listing(&ini));
    ini.RemoveKey("B", "z");  // the last key takes its section along
    EXPECT_FALSE(ini.HasSection("B"));
    ini.RemoveSection("C");
    // Removing a section or key that does not exist changes nothing.
    ini.RemoveSection("Missing");
    ini.RemoveKey("A", "missing");
    EXPECT_EQ((Lines{"A|y=2"}), Listing(&ini));
    // New sections and keys still go to the ends of the lists.
    ini.SetString("D", "a", "5");
    ini.SetString("A", "b", "6");
    // The new key b follows y, although A is no longer the newest section, and D comes last.
    EXPECT_EQ((Lines{"A|y=2", "A|b=6", "D|a=5"}), Listing(&ini));
    EXPECT_EQ(2, ini.GetSectionCount());
}

TEST_F(IniFileTest, ManyRemovalsKeepEveryOtherKeyFindable) {
    for (int i = 0; i < 3000; ++i) ini.SetInt("S", ("k" + std::to_string(i)).c_str(), i);
    // Takes out the 1000 multiples of 3, which leaves 2000 keys. Each remaining one must still be
    // found past the gaps.
    for (int i = 0; i < 3000; i += 3) ini.RemoveKey("S", ("k" + std::to_string(i)).c_str());
    for (int i = 0; i < 3000; ++i) {
        int32_t v = -1;
        bool found = ini.GetInt("S", ("k" + std::to_string(i)).c_str(), -1, &v);
        ASSERT_EQ(i % 3 != 0, found) << i;
        if (found) {
            ASSERT_EQ(i, v);
        }
    }
    EXPECT_EQ(2000u, Listing(&ini).size());
    // Keys set again after the removals, and those kept, are each found once
    // with their own value.
    for (int i = 0; i < 3000; i += 6) ini.SetInt("S", ("k" + std::to_string(i)).c_str(), -i);
    // Takes out the 1000 keys with remainder 1. What stays is the 1000 keys with remainder 2 and
    // the 500 brought back, 1500 in all.
    for (int i = 1; i < 3000; i += 3) ini.RemoveKey("S", ("k" + std::to_string(i)).c_str());
    for (int i = 0; i < 3000; ++i) {
        int32_t v = 1;
        bool found = ini.GetInt("S", ("k" + std::to_string(i)).c_str(), 1, &v);
        // Remainder 2 was never removed, and multiples of 6 were set again. For example, 3 is
        // gone, 5 is kept and 6 is back.
        bool kept = i % 3 == 2 || i % 6 == 0;
        ASSERT_EQ(kept, found) << i;
        // A missing key gives the default 1, a key set again gives -i, and an untouched one gives
        // i.
        ASSERT_EQ(!found ? 1 : i % 6 == 0 ? -i : i, v) << i;
    }
    EXPECT_EQ(1500u, Listing(&ini).size());
}

TEST_F(IniFileTest, GetStringCopiesWithinSizeAndDefaults) {
    ini.SetString("S", "k", "abcdef");
    char out[8] = "zzzzzzz";
    // A size of 4 leaves room for three characters and the terminator. The call still succeeds
    // although the value is cut.
    EXPECT_TRUE(ini.GetString("S", "k", out, 4));
    EXPECT_STREQ("abc", out);
    std::strcpy(out, "keep");
    // A size of 0 has no room even for a terminator, so nothing is written and the call fails.
    EXPECT_FALSE(ini.GetString("S", "k", out, 0));
    EXPECT_FALSE(ini.GetString("S", "missing", out, sizeof out));
    EXPECT_STREQ("keep", out);
    // The default is stored, but the result stays false so that the caller can tell it from a real
    // value.
    EXPECT_FALSE(ini.GetStringDefault("S", "missing", "dflt", out, sizeof out));
    EXPECT_STREQ("dflt", out);
}

TEST_F(IniFileTest, IntegerAndFloatGetters) {
    // Number reading skips leading spaces and stops at the first character that does not fit: "
    // -12x" gives -12. An empty value counts as present and gives 0, not the default.
    Parse("[N]\na=  -12x\nb=\nc=+7\nd=3,4\ne=5\nf=2.5\ng=1.5, -2\nh=99999999999\n");
    struct IntCase {
        const char* key;
        int32_t expected;
    } ints[] = {{"a", -12}, {"b", 0}, {"c", 7}, {"d", 3}, {"h", int32_t(99999999999LL & 0xFFFFFFFF)}};
    // The value of h does not fit 32 bits and keeps its low ones: 99999999999 less 23 times 2^32
    // is 1215752191.
    for (const IntCase& c : ints) {
        int32_t v = -1;
        EXPECT_TRUE(ini.GetInt("N", c.key, 42, &v));
        EXPECT_EQ(c.expected, v) << c.key;
    }
    int32_t v = -1, w = -1;
    EXPECT_FALSE(ini.GetInt("N", "missing", 42, &v));
    EXPECT_EQ(42, v);
    EXPECT_TRUE(ini.GetInt2("N", "d", &v, &w));
    EXPECT_EQ(3, v);
    EXPECT_EQ(4, w);
    v = w = -1;
    EXPECT_FALSE(ini.GetInt2("N", "e", &v, &w));  // no ',': only the first
    EXPECT_EQ(5, v);
    EXPECT_EQ(-1, w);
    // Set again because v still holds 5 from the call before. It has to stay -1 when the key is
    // missing.
    v = -1;
    EXPECT_FALSE(ini.GetInt2("N", "missing", &v, &w));
    EXPECT_EQ(-1, v);

    float f = 0, g = 0;
    EXPECT_TRUE(ini.GetFloat("N", "f", 9.0f, &f));
    EXPECT_EQ(2.5f, f);
    EXPECT_FALSE(ini.GetFloat("N", "missing", 9.0f, &f));
    EXPECT_EQ(9.0f, f);
    // The second number may have spaces in front of it, as in "1.5, -2".
    EXPECT_TRUE(ini.GetFloat2("N", "g", &f, &g));
    EXPECT_EQ(1.5f, f);
    EXPECT_EQ(-2.0f, g);
}

TEST_F(IniFileTest, ArrayGetters) {
    Parse("[A]\nlist=1, -2 ,3,  - 4\nstop=1,2 x,3\nbad=a,5\nempty=\nlong=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n");
    int32_t out[17];
    struct Case {
        const char* key;
        // Reads on from where the last number ended and needs a ',' there. In "1,2 x,3" the x ends
        // the reading after two values. A space between sign and digits is accepted, so "- 4"
        // gives -4.
        std::vector<int32_t> cursorRead;  // GetIntArray
        // Splits at each ',' and reads each piece by itself. "2 x" gives 2 and the reading goes on
        // to 3, but "  - 4" gives 0 because a digit must follow the sign directly.
        std::vector<int32_t> cutRead;     // ReadIntArray
    } cases[] = {
        {"list", {1, -2, 3, -4}, {1, -2, 3, 0}},
        {"stop", {1, 2}, {1, 2, 3}},
        {"bad", {0}, {0, 5}},
        {"empty", {0}, {0}},
    };
    for (const Case& c : cases) {
        int32_t n = ini.GetIntArray("A", c.key, out, 16);
        EXPECT_EQ(c.cursorRead, std::vector<int32_t>(out, out + n)) << c.key;
        n = ini.ReadIntArray("A", c.key, out, 16);
        EXPECT_EQ(c.cutRead, std::vector<int32_t>(out, out + n)) << c.key;
    }
    // The value holds 17 numbers, and reading stops when the requested count is reached.
    EXPECT_EQ(16, ini.GetIntArray("A", "long", out, 16));
    EXPECT_EQ(2, ini.GetIntArray("A", "long", out, 2));
    // Out-of-range counts and missing keys store nothing.
    for (int32_t count : {0, -1, 17}) {
        // A marker that shows whether a refused call wrote to the buffer.
        out[0] = 77;
        EXPECT_EQ(0, ini.GetIntArray("A", "list", out, count));
        EXPECT_EQ(0, ini.ReadIntArray("A", "list", out, count));
        float f[1] = {7.0f};
        EXPECT_EQ(0, ini.GetFloatArray("A", "list", f, count));
        EXPECT_EQ(77, out[0]);
        EXPECT_EQ(7.0f, f[0]);
    }
    EXPECT_EQ(0, ini.GetIntArray("A", "missing", out, 4));
    float f[4];
    ASSERT_EQ(4, ini.GetFloatArray("A", "list", f, 4));
    EXPECT_EQ(-2.0f, f[1]);
}

TEST_F(IniFileTest, HexBytes) {
    Parse("[H]\nok=00A0fF7e\nodd=ABC\njunk=ZZ01\n");
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_TRUE(ini.GetHexBytes("H", "ok", out, 4));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0xA0, 0xFF, 0x7E}), std::vector<uint8_t>(out, out + 4));
    // The count must match the text exactly: "ok" has 8 digits, so 4 bytes are right and 3 or 5
    // are refused. An odd number of digits fails for any count, and so does a character that is no
    // hex digit.
    struct Case {
        const char* key;
        int32_t count;
    } refused[] = {{"ok", 3}, {"ok", 5}, {"odd", 1}, {"odd", 2}, {"junk", 2}, {"ok", 0}, {"ok", -4}, {"missing", 1},
                   {"missing", 0}, {"ok", 2048}};
    for (const Case& c : refused) {
        // A refused read leaves the caller's bytes as they were.
        uint8_t keep[4] = {9, 9, 9, 9};
        EXPECT_FALSE(ini.GetHexBytes("H", c.key, keep, c.count)) << c.key << " " << c.count;
        EXPECT_EQ((std::vector<uint8_t>{9, 9, 9, 9}), std::vector<uint8_t>(keep, keep + 4));
    }
    // 2047 bytes become 4094 digits, and this size must survive the round trip. A count of 2048 is
    // refused.
    std::vector<uint8_t> bytes(2047);
    // Multiples of 7 cut to 8 bits run through all 256 byte values, so each pair of digits is
    // tried.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ini.SetHexBytes("H", "big", bytes.data(), 2047);
    std::vector<uint8_t> back(2047);
    EXPECT_TRUE(ini.GetHexBytes("H", "big", back.data(), 2047));
    EXPECT_EQ(bytes, back);
    std::vector<uint8_t> tooMany(2048, 1);
    ini.SetHexBytes("H", "huge", tooMany.data(), 2048);
    char text[8];
    EXPECT_FALSE(ini.GetHexBytes("H", "huge", back.data(), 1));
    // No bytes at all: an empty value, read back as zero bytes.
    ini.SetHexBytes("H", "none", nullptr, 0);
    ASSERT_TRUE(ini.GetString("H", "none", text, sizeof text));
    EXPECT_STREQ("", text);
    // A null buffer is accepted here because no byte is written. The same empty value cannot fill
    // a count of 1.
    EXPECT_TRUE(ini.GetHexBytes("H", "none", nullptr, 0));
    EXPECT_FALSE(ini.GetHexBytes("H", "none", back.data(), 1));
    // The two bytes are 7 and 14. Each becomes two upper-case digits with a leading zero: "070E".
    ini.SetHexBytes("H", "small", bytes.data() + 1, 2);
    ASSERT_TRUE(ini.GetString("H", "small", text, sizeof text));
    EXPECT_STREQ("070E", text);
}

TEST_F(IniFileTest, BoolWords) {
    struct Case {
        const char* value;
        bool found;
        int32_t expected;
    } cases[] = {{"TRUE", true, 1}, {"False", true, 0}, {"yes", true, 1}, {"No", true, 0},
                 {"ON", true, 1},   {"off", true, 0},   {"1", false, 5}, {"truex", false, 5},
                 {"", false, 5},    {"tru", false, 5}};
    // Case does not matter, but the whole value must be one of the words: "tru" and "truex" fail,
    // and so does "1". Without a match the output keeps its 5.
    for (const Case& c : cases) {
        ini.SetString("B", "k", c.value);
        int32_t out = 5;
        EXPECT_EQ(c.found, ini.GetBool("B", "k", &out)) << c.value;
        EXPECT_EQ(c.expected, out) << c.value;
    }
}

TEST_F(IniFileTest, SettersWriteTextThatReadsBack) {
    // Values that lose something if too few digits are written, along with the largest float and
    // the smallest normal one. The last literal is rounded to 16777216 before it is stored.
    const float floats[] = {0.1f, 1.0f / 3.0f, -123456.789f, 3.4028235e38f, 1.17549435e-38f, 16777217.0f};
    for (float f : floats) {
        ini.SetFloat("F", "v", f);
        float back = 0;
        ASSERT_TRUE(ini.GetFloat("F", "v", 0, &back));
        // Compared exactly: the text must carry enough digits to give back the same float, not a
        // close one.
        EXPECT_EQ(f, back);
    }
    ini.SetFloatArray("F", "arr", floats, 6);
    float backs[6];
    ASSERT_EQ(6, ini.GetFloatArray("F", "arr", backs, 6));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(floats[i], backs[i]);
    ini.SetFloat2("F", "pair", 0.1f, -0.2f);
    float a = 0, b = 0;
    EXPECT_TRUE(ini.GetFloat2("F", "pair", &a, &b));
    EXPECT_EQ(0.1f, a);
    EXPECT_EQ(-0.2f, b);

    struct Case {
        const char* key;
        const char* text;
    } texts[] = {{"i", "-2147483648"}, {"i2", "3,-4"}, {"ia", "1,2,3"}, {"wa", "4,5"}};
    // The smallest value has no positive counterpart in 32 bits, so writing it by negating first
    // would overflow.
    ini.SetInt("I", "i", INT32_MIN);
    ini.SetInt2("I", "i2", 3, -4);
    const int32_t ints[] = {1, 2, 3, 4, 5};
    ini.SetIntArray("I", "ia", ints, 3);
    ini.WriteIntArray("I", "wa", ints + 3, 2);
    for (const Case& c : texts) {
        char out[64] = "";
        EXPECT_TRUE(ini.GetString("I", c.key, out, sizeof out));
        EXPECT_STREQ(c.text, out);
    }
    // Out-of-range counts change nothing.
    ini.SetIntArray("I", "ia", ints, 0);
    ini.SetIntArray("I", "ia", ints, 17);
    ini.SetFloatArray("I", "ia", floats, 17);
    char out[64] = "";
    EXPECT_TRUE(ini.GetString("I", "ia", out, sizeof out));
    EXPECT_STREQ("1,2,3", out);
    ini.WriteString("I", "s", "text");
    EXPECT_TRUE(ini.GetString("I", "s", out, sizeof out));
    EXPECT_STREQ("text", out);
}

TEST_F(IniFileTest, NumbersUseThePointWhateverTheLocale) {
    // A locale with ',' as its decimal separator must change neither the
    // text written nor the numbers read (install-deps generates it).
    keel_test::ScopedLocale german({"de_DE.UTF-8", "German_Germany.1252", "de-DE"});  // POSIX, then Windows names
    // GTEST_SKIP leaves the test here, so nothing below runs in a locale that uses a point.
    if (!german.active()) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    // Makes sure that the locale really took effect. With a point as separator the checks below
    // would pass without proving anything.
    ASSERT_EQ(',', *std::localeconv()->decimal_point);
    ini.SetFloat2("F", "pair", 0.5f, 2.25f);
    const float list[] = {1.5f, -0.25f, 3.0f};
    ini.SetFloatArray("F", "list", list, 3);
    ini.SetFloat("F", "one", 1e-7f);
    struct Written {
        const char* key;
        const char* text;
    } written[] = {{"pair", "0.5,2.25"}, {"list", "1.5,-0.25,3"}, {"one", "1.00000001e-07"}};
    // Here ',' separates the elements and '.' marks the fraction. With the locale's comma,
    // "0.5,2.25" would become "0,5,2,25" and could not be split again.
    for (const Written& w : written) {
        char out[64] = "";
        ASSERT_TRUE(ini.GetString("F", w.key, out, sizeof out));
        EXPECT_STREQ(w.text, out);
    }
    struct Read {
        const char* text;
        float value;
    } reads[] = {
        {"0.5", 0.5f},        {" -2.25", -2.25f}, {"+1e3", 1000.0f}, {"0x1p-2", 0.25f}, {"3,75", 3.0f},
        {".5", 0.5f},         {"abc", 0.0f},      {"", 0.0f},        {"+-1", 0.0f},     {"1e999", HUGE_VALF},
        {"-1e999", -HUGE_VALF}, {"1e-999", 0.0f}, {"inf", HUGE_VALF},
    };
    for (const Read& r : reads) {
        ini.SetString("R", "v", r.text);
        // Not 0, so the rows that expect 0 show that a value was really stored. "0x1p-2" is 1
        // times 2^-2, or 0.25, "3,75" stops at the comma, and numbers out of range become infinity
        // or 0.
        float value = -1;
        EXPECT_TRUE(ini.GetFloat("R", "v", 0, &value));
        EXPECT_EQ(r.value, value) << r.text;
    }
    float a = 0, b = 0;
    ini.SetString("R", "v", "0.5,2.25");
    EXPECT_TRUE(ini.GetFloat2("R", "v", &a, &b));
    EXPECT_EQ(0.5f, a);
    EXPECT_EQ(2.25f, b);
}

TEST_F(IniFileTest, GetNextListsNamesThatFindTheSameSectionAgain) {
    // Brackets are dropped from a listed name just when the shorter name leads back to the same
    // section. "[[b]]" stays whole, because "[b]" would be looked up as b. Names that merely start
    // with '[' are listed as stored.
    Lines listing = Parse("[a]\nk=1\n[[b]]\nk=2\n[]\nk=3\n[c] x\nk=4\n[d\nk=5\n");
    EXPECT_EQ((Lines{"a|k=1", "[[b]]|k=2", "[]|k=3", "[c] x|k=4", "[d|k=5"}), listing);
    char out[64] = "untouched";
    // At the end of the list and for an unknown name the buffer stays as it was, which is why
    // Listing clears it before each call.
    ini.GetNextSection("[d", out);  // the last one
    EXPECT_STREQ("untouched", out);
    ini.GetNextSection("missing", out);
    EXPECT_STREQ("untouched", out);
    // The last key of its section has no successor, even though other sections follow.
    ini.GetNextKey("a", "k", out);
    ini.GetNextKey("missing", "", out);
    EXPECT_STREQ("untouched", out);
}

TEST_F(IniFileTest, SaveAndLoadGiveTheSameSettings) {
    keel_test::TempFolder folder;
    keel::SetRootPath(folder.str().c_str());
    Parse("lead=0\n[Graphics]\nwidth=1024\nmode = full \n[Misc] note\nflag\n");
    ASSERT_TRUE(ini.Save("out.ini"));
    // Saving makes some things explicit: keys without a section get a [global] line, and "flag"
    // gets an '='. Spaces in "mode = full " are kept.
    EXPECT_EQ("[global]\r\nlead=0\r\n\r\n[Graphics]\r\nwidth=1024\r\nmode = full \r\n\r\n"
              "[Misc] note\r\nflag=\r\n\r\n",
              folder.Read("out.ini"));
    ISettings* again = keel::OpenSettingsFile("out.ini", 0, 0);
    ASSERT_NE(nullptr, again);
    // The texts differ from the one first loaded, but the settings must not.
    EXPECT_EQ(Listing(&ini), Listing(again));
    again->Release();
    // Save does not create missing folders, so it fails here.
    EXPECT_FALSE(ini.Save("no\\such\\folder\\out.ini"));
}

// The given length of 15 takes in the NUL inside the text and the one that ends the literal.
// Without it the string would stop after "a=1".
TEST_F(IniFileTest, BadInputLoadsWhatItCan) {
    // A NUL byte ends its line's text; the next line is read as usual.
    EXPECT_EQ((Lines{"global|a=1", "global|b=2"}), Parse(std::string("a=1\0junk=9\nb=2", 15)));
    EXPECT_EQ((Lines{}), Parse(""));
    // A line of 100,000 characters keeps its whole value.
    Parse("k=" + std::string(100000, 'v') + "\nnext=1");
    // One byte more than the value, for the terminator.
    std::string value(100001, '\0');
    ASSERT_TRUE(ini.GetString("global", "k", &value[0], static_cast<int32_t>(value.size())));
    EXPECT_EQ(100000u, std::strlen(value.c_str()));
    EXPECT_TRUE(ini.GetString("global", "next", &value[0], 2));
    // The section name is too long, so the key under it is dropped as well. In the next case the
    // key is loaded, but listing passes it over because its name does not fit.
    EXPECT_EQ((Lines{}), Parse("[" + std::string(100000, 's') + "]\nk=1\n"));
    EXPECT_EQ((Lines{}), Parse(std::string(100000, 'k') + "=1\n"));
    std::string junk(1 << 20, '\0');
    uint32_t x = 12345;
    // Takes the top 8 bits of each step, since the low bits of such a generator repeat after a
    // short cycle.
    for (char& c : junk) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    EXPECT_TRUE(ini.LoadFromMemory(junk.data(), static_cast<uint32_t>(junk.size())));
    // No particular result is expected. The walk has to end, and each name it hands out has to
    // find a value.
    Listing(&ini);
    std::string huge;
    // The 500 sections come back 200 times each with a new key, so all 100,000 keys must be kept.
    for (int i = 0; i < 100000; ++i) huge += "[s" + std::to_string(i % 500) + "]\nkey" + std::to_string(i) + "=v\n";
    EXPECT_EQ(100000u, Parse(huge).size());
}

// Each call makes a new file object. Null for other names is how the source says that it does not
// have the file.
keel::IFile* OpenPackedSettings(const char* path) {
    if (std::strcmp(path, "packed.ini") == 0) return new keel_test::MemoryFile("[P]\nk=packed\n");
    // A packed file that claims more bytes than it holds.
    if (std::strcmp(path, "short.ini") == 0) return new keel_test::MemoryFile("[P]\nk=short\n", 10);
    return nullptr;
}
int32_t PackedSettingsExist(const char* path) { return OpenPackedSettings(path) != nullptr; }
// Its address is handed to the file system, so it must outlive the test. At namespace scope it
// does.
const keel::FileSource kPackedSettings = {OpenPackedSettings, PackedSettingsExist};

TEST_F(IniFileTest, OpeningAndCreatingSettings) {
    keel_test::TempFolder folder;
    keel::SetRootPath(folder.str().c_str());
    folder.Write("disk.ini", "[D]\nk=disk\n");
    // From here on the package source answers as well as the disk. TearDown resets the file system
    // after the test.
    keel::SetFileSource(keel::SOURCE_PACKAGES, &kPackedSettings);

    ISettings* s = nullptr;
    ASSERT_TRUE(keel::OpenSettingsFileTo(&s, "disk.ini", 0, 0));
    EXPECT_EQ((Lines{"D|k=disk"}), Listing(s));
    s->Release();
    EXPECT_FALSE(keel::OpenSettingsFileTo(&s, "missing.ini", 0, 0));
    // A failed open sets the pointer to null, so the object released above cannot be used through
    // it by mistake.
    EXPECT_EQ(nullptr, s);
    // The package source answers OpenSettingsFile too, but not with diskOnly.
    s = keel::OpenSettingsFile("packed.ini", 0, 0);
    ASSERT_NE(nullptr, s);
    s->Release();
    EXPECT_EQ(nullptr, keel::OpenSettingsFile("packed.ini", 1, 0));
    s = keel::OpenPackedSettingsFile("packed.ini");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((Lines{"P|k=packed"}), Listing(s));
    s->Release();
    // The file exists on disk, but this function asks the packages alone.
    EXPECT_EQ(nullptr, keel::OpenPackedSettingsFile("disk.ini"));
    // A file that delivers fewer bytes than its size is not loaded.
    EXPECT_EQ(nullptr, keel::OpenSettingsFile("short.ini", 0, 0));
    // For writing, a missing file gives an empty object.
    s = keel::OpenSettingsFile("new.ini", 0, 1);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0, s->GetSectionCount());
    s->Release();
}

TEST_F(IniFileTest, ReleasedObjectsAreReusedEmpty) {
    // Starts with an empty cache, so the object released below is the one that the next
    // CreateSettings takes from it.
    keel::ClearIniFileCache();
    ISettings* first = keel::CreateSettings();
    first->SetString("S", "k", "v");
    first->Release();
    ISettings* second = keel::CreateSettings();
    // The same address shows that the released object was kept and handed out again. The checks
    // below show that its old content is gone.
    EXPECT_EQ(first, second);
    EXPECT_EQ(0, second->GetSectionCount());
    char out[4] = "";
    EXPECT_FALSE(second->GetString("S", "k", out, sizeof out));
    second->Release();
}

}  // namespace
