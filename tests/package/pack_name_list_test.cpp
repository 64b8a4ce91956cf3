/*
 * Checks a list of records kept in ascending hash order, where a record's index equals its place,
 * and the tab-separated text file the list is saved to. The tests build records with a helper, put
 * them in singly or as a sorted batch, and read them back by place or by hash. Reset has to come
 * before the first Insert, while Load works on a list that was not Reset. Save stores a time and a
 * CRC along with the records, and Matches compares both, together with the count, against the
 * caller's values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keel/package/pack_name_list.h"
#include "temp_folder.h"

namespace {

// Size, time and CRC are derived from the hash, so records with different hashes also differ in
// these fields and a mix-up shows: hash 20 gives size 120 and crc 0xC0FFEE14. For large hashes the
// unsigned sums may wrap, which is well defined.
keel::PackNameRecord Record(int32_t index, uint32_t hash, const char* name) {
    keel::PackNameRecord r = {};
    r.index = index;
    r.hash = hash;
    r.size = 100 + hash;
    r.storedAndFlags = 50u | 0x20000000u;
    r.modifyTime = 1700000000u + hash;
    r.crc = 0xC0FFEE00u + hash;
    // The record starts zeroed and at most size - 1 bytes are copied, so a longer name is cut but
    // still ends in a zero.
    std::strncpy(r.name, name, sizeof r.name - 1);
    return r;
}

TEST(PackNameList, InsertKeepsOrderAndRefusesWrongPlaces) {
    keel::PackNameList list;
    auto r = Record(0, 20, "\\b");
    EXPECT_FALSE(list.Insert(&r));  // no records before Reset
    ASSERT_TRUE(list.Reset());
    ASSERT_TRUE(list.Insert(&r));
    auto low = Record(0, 10, "\\a");
    ASSERT_TRUE(list.Insert(&low));  // moves \b up to place 1
    auto high = Record(2, 30, "\\c");
    ASSERT_TRUE(list.Insert(&high));
    EXPECT_EQ(list.Count(), 3);
    // The record with hash 20 went in with index 0; the insert before it must renumber it as well
    // as move it.
    EXPECT_EQ(list.Records()[1].index, 1);

    // The list now holds hashes 10, 20, 30. Index 3 would append, so 4 is the first one past the
    // end. Place 1 takes only a hash above 10 and no greater than 20.
    const struct { int32_t index; uint32_t hash; } refused[] = {
        {-1, 5}, {4, 40},  // out of range
        {1, 5},            // not above record 0
        {1, 25},           // above record 1
    };
    for (const auto& c : refused) {
        auto bad = Record(c.index, c.hash, "\\x");
        EXPECT_FALSE(list.Insert(&bad)) << c.index << " " << c.hash;
    }
    // A hash equal to the one already at that place overwrites the record instead of adding one,
    // so the count stays 3.
    auto replace = Record(1, 20, "\\b2");
    ASSERT_TRUE(list.Insert(&replace));
    EXPECT_EQ(list.Count(), 3);
    keel::PackNameRecord out;
    ASSERT_TRUE(list.Lookup(20, &out));
    EXPECT_STREQ(out.name, "\\b2");

    // On a miss Find still reports where the hash would go: 25 falls between 20 at place 1 and 30
    // at place 2.
    int32_t position = -1;
    EXPECT_FALSE(list.Find(25, &position));
    EXPECT_EQ(position, 2);
    ASSERT_TRUE(list.Remove(10));
    EXPECT_FALSE(list.Lookup(10, &out));
    EXPECT_EQ(list.Count(), 2);
}

TEST(PackNameList, SortedBatchMergesAndReplaces) {
    keel::PackNameList list;
    ASSERT_TRUE(list.Reset());
    const uint32_t first[] = {10, 30, 50};
    for (int32_t i = 0; i < 3; ++i) {
        auto r = Record(i, first[i], "\\old");
        ASSERT_TRUE(list.Insert(&r));
    }
    // The batch records all carry index 0, because InsertSorted works out the places itself. Hash
    // 30 is already present and is replaced, so 3 + 4 records give 6.
    std::vector<keel::PackNameRecord> batch = {Record(0, 5, "\\a"), Record(0, 30, "\\new"),
                                               Record(0, 40, "\\b"), Record(0, 60, "\\c")};
    ASSERT_TRUE(list.InsertSorted(batch.data(), 4));
    const uint32_t want[] = {5, 10, 30, 40, 50, 60};
    ASSERT_EQ(list.Count(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list.Records()[i].hash, want[i]);
        EXPECT_EQ(list.Records()[i].index, i);
    }
    EXPECT_STREQ(list.Records()[2].name, "\\new");
    // A batch that is not ascending is refused as a whole: 70 would fit at the end, yet the count
    // stays 6.
    std::vector<keel::PackNameRecord> unordered = {Record(0, 70, "\\x"), Record(0, 65, "\\y")};
    EXPECT_FALSE(list.InsertSorted(unordered.data(), 2));
    EXPECT_EQ(list.Count(), 6);
}

TEST(PackNameList, SaveAndLoadRoundTripAndMatch) {
    keel_test::TempFolder folder;
    std::string path = (folder.path() / "p.pak.txt").string();
    keel::PackNameList list;
    ASSERT_TRUE(list.Reset());
    // The count of an empty list is 0 too, so this shows that a list without a save does not match
    // even on all zeros.
    EXPECT_FALSE(list.Matches(0, 0, 0));  // never saved
    auto a = Record(0, 0x11, "\\maps\\town\\a.dat");
    auto b = Record(1, 0x22, "");  // no name
    // This hash is above the signed 32-bit range and must still sort after 0x22, so hashes compare
    // as unsigned. The space in the name must survive, as only a TAB ends a field.
    auto c = Record(2, 0xF0000000u, "\\z z.txt");
    ASSERT_TRUE(list.Insert(&a) && list.Insert(&b) && list.Insert(&c));
    ASSERT_TRUE(list.Save(path.c_str(), 1700001234u, 0xDEADBEEFu));
    EXPECT_TRUE(list.Matches(3, 1700001234u, 0xDEADBEEFu));

    keel::PackNameList back;
    ASSERT_TRUE(back.Load(path.c_str()));
    ASSERT_EQ(back.Count(), 3);
    EXPECT_TRUE(back.Matches(3, 1700001234u, 0xDEADBEEFu));
    EXPECT_FALSE(back.Matches(3, 1700001234u, 0xDEADBEEEu));
    for (int i = 0; i < 3; ++i) {
        const keel::PackNameRecord& want = list.Records()[i];
        const keel::PackNameRecord& got = back.Records()[i];
        EXPECT_EQ(got.index, i);
        EXPECT_EQ(got.hash, want.hash);
        EXPECT_EQ(got.size, want.size);
        EXPECT_EQ(got.storedAndFlags, want.storedAndFlags);
        EXPECT_EQ(got.modifyTime, want.modifyTime);
        EXPECT_EQ(got.crc, want.crc);
        EXPECT_STREQ(got.name, want.name);
    }
}

TEST(PackNameList, FullListWritesInChunksAndReadsBack) {
    keel_test::TempFolder folder;
    std::string path = (folder.path() / "big.txt").string();
    keel::PackNameList list;
    ASSERT_TRUE(list.Reset());
    // Hashes run 1, 8, 15 and so on, so every insert is an append in valid order, up to the
    // capacity of 200000.
    for (int32_t i = 0; i < 200000; ++i) {
        std::string name = "\\f\\" + std::to_string(i);
        auto r = Record(i, static_cast<uint32_t>(i) * 7 + 1, name.c_str());
        ASSERT_TRUE(list.Insert(&r));
    }
    // Index and hash are both valid for an append, which leaves the full list as the only reason
    // to refuse.
    auto extra = Record(200000, 0xFFFFFFF0u, "\\x");
    EXPECT_FALSE(list.Insert(&extra));  // full
    ASSERT_TRUE(list.Save(path.c_str(), 42, 7));
    keel::PackNameList back;
    ASSERT_TRUE(back.Load(path.c_str()));
    EXPECT_TRUE(back.Matches(200000, 42, 7));
}

// Junk in a list file stops reading at the damaged line; nothing crashes.
TEST(PackNameList, JunkLinesEndReading) {
    // The header's first field is the record count, and two more lines come before the records.
    // Count and indexes are one character here, so the rows can swap them with substr(1).
    const std::string head = "2\t2024-05-01\t10:20:30\t1714558830\t0000ABCD\nt1\nt2\n";
    const std::string line0 = "0\t00000011\t2024-05-01\t10:00:00\t\\a.txt\t5\t5\t0\t00000001\n";
    const std::string line1 = "1\t00000022\t2024-05-01\t10:00:00\t\\b.txt\t5\t5\t0\t00000002\n";
    // Load can return false and still keep the records read before the damage, so result and count
    // are checked separately. A header that says 3 over two good lines gives false with 2 records;
    // hash 0x22 followed by 0x11 gives false with 1.
    const struct { const char* what; std::string text; bool result; int32_t count; } rows[] = {
        {"good", head + line0 + line1, true, 2},
        {"header count differs", "3" + head.substr(1) + line0 + line1, false, 2},
        {"header short", "2\t2024-05-01\t10:20:30\n", false, 0},
        {"index not its line", head + line0 + "5" + line1.substr(1), false, 1},
        {"hash out of order", head + "0" + line1.substr(1) + "1" + line0.substr(1), false, 1},
        {"name without TAB", head + line0 + "1\t00000022\t2024-05-01\t10:00:00\t\\b.txt", false, 1},
        {"missing crc", head + line0 + "1\t00000022\t2024-05-01\t10:00:00\t\\b.txt\t5\t5\t0\n", false, 1},
        {"name too long", head + line0 + "1\t00000022\t2024-05-01\t10:00:00\t\\" + std::string(200, 'n') + "\t5\t5\t0\t1\n", false, 1},
        {"huge number", head + "0\t00000011\t2024-05-01\t10:00:00\t\\a\t99999999999\t5\t0\t1\n", false, 0},
        {"binary", std::string("\x01\x02\xff\n\n\n\t\t\t", 9), false, 0},
        {"no name, size after time", head + "0\t00000011\t2024-05-01\t10:00:00\t\t5\t5\t0\t00000001\n" + line1, true, 2},
        // Every saved line ends with a line feed: a last line without one was
        // cut short, perhaps inside its CRC, and must not count.
        {"last line without line feed", head + line0 + line1.substr(0, line1.size() - 1), false, 1},
        {"cut inside the last CRC", head + line0 + line1.substr(0, line1.size() - 4), false, 1},
    };
    keel_test::TempFolder folder;
    // Each row overwrites the same file and loads it into a new list, so no records carry over
    // from the row before.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        folder.Write("l.txt", row.text);
        keel::PackNameList list;
        std::string path = (folder.path() / "l.txt").string();
        EXPECT_EQ(list.Load(path.c_str()), row.result);
        EXPECT_EQ(list.Count(), row.count);
    }
    // A file that does not exist is reported as a failed load and leaves the list empty.
    keel::PackNameList list;
    std::string missing = (folder.path() / "missing.txt").string();
    EXPECT_FALSE(list.Load(missing.c_str()));
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
