/*
 * Tests the tab-separated table interface: what its getters return and log, which setters grow the
 * table, row edits, file sources and saving. Each test starts with items.txt opened as file, and
 * log captures what the calls inside Run write. Getters return 1 for a value read, -1 when the
 * cell exists but the default was used, and 0 when there is no such cell. Rows and columns count
 * from 1, with the column names in row 1 and the row names in column 1.
 */
#include "keel/table/tab_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "table_test_util.h"
#include "memory_file.h"

namespace {

// A package source that knows a single file. Each call makes a new MemoryFile, which deletes
// itself in Release, so whoever opens it has to release it.
keel::IFile* OpenPacked(const char* path) {
    return std::strcmp(path, "packed.txt") == 0 ? new keel_test::MemoryFile("id\tv\nx\tpacked\n") : nullptr;
}
int32_t PackedExists(const char* path) { return std::strcmp(path, "packed.txt") == 0; }
const keel::FileSource kPackages = {OpenPacked, PackedExists};

// Four rows with the header. The cells supply an empty name, the largest unsigned 32-bit value,
// and the number one past it.
const char kItems[] = "id\tname\tprice\nsword\tSword\t120\nshield\t\t4294967295\nbig\tx\t4294967296\n";

class TabFileTest : public table_test::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        root.Write("items.txt", kItems);
        file = keel::OpenTabFile("items.txt", 0, 0);
        ASSERT_NE(nullptr, file);
    }
    void TearDown() override {
        // TearDown runs even when the ASSERT in SetUp has failed, so file can still be null here.
        if (file != nullptr) file->Release();
        RootedTest::TearDown();
    }
    keel::ITabFile* file = nullptr;
    table_test::LogCapture log;
};

TEST_F(TabFileTest, GetStringStatusesDefaultsAndWarnings) {
    char buffer[16];
    std::string out = log.Run([&] {
        EXPECT_EQ(1, file->GetString("sword", "name", "dflt", buffer, sizeof buffer));
        EXPECT_STREQ("Sword", buffer);
    });
    EXPECT_EQ("", out);
    out = log.Run([&] { EXPECT_EQ(-1, file->GetString("shield", "name", "dflt", buffer, sizeof buffer)); });
    EXPECT_STREQ("dflt", buffer);
    EXPECT_EQ("", out);  // an empty cell does not warn
    // No column is called weight, so the status is 0 rather than the -1 of an empty cell, and one
    // line is logged that names the getter and both keys.
    out = log.Run([&] { EXPECT_EQ(0, file->GetString("shield", "weight", "dflt", buffer, sizeof buffer)); });
    EXPECT_STREQ("dflt", buffer);
    EXPECT_EQ(1, table_test::LogCapture::Lines(out));
    EXPECT_NE(std::string::npos, out.find("GetString")) << out;
    EXPECT_NE(std::string::npos, out.find("\"shield\"")) << out;
    EXPECT_NE(std::string::npos, out.find("\"weight\"")) << out;
    // With warnings off the status stays 0; just the log line goes away.
    file->SetWarnings(0);
    out = log.Run([&] { EXPECT_EQ(0, file->GetString("shield", "weight", "dflt", buffer, sizeof buffer)); });
    EXPECT_EQ("", out);
}

TEST_F(TabFileTest, EachFormWarnsWithItsOwnKeys) {
    char buffer[8];
    int32_t i = 0;
    float f = 0;
    // Each call asks for a cell outside the 4 by 3 table or for an unknown name, so each must
    // return 0. Where a column is given as a string after a row number, the last argument tells
    // how to read it: 1 as a column name, 0 as letters. Letter A is column 0, which does not
    // exist.
    struct Case {
        std::function<int32_t()> call;
        const char* getter;
        const char* keys;
    } cases[] = {
        {[&] { return file->GetString(9, 2, "", buffer, sizeof buffer); }, "GetString", "row 9, column 2"},
        {[&] { return file->GetString(2, "C9", "", buffer, sizeof buffer, 0); }, "GetString", "\"C9\""},
        {[&] { return file->GetInteger("nope", "price", 0, &i); }, "GetInteger", "\"nope\""},
        {[&] { return file->GetInteger(2, 7, 0, &i); }, "GetInteger", "row 2, column 7"},
        {[&] { return file->GetInteger(5, "price", 0, &i, 1); }, "GetInteger", "row 5"},
        {[&] { return file->GetFloat("sword", "nope", 0, &f); }, "GetFloat", "\"nope\""},
        {[&] { return file->GetFloat(0, 1, 0, &f); }, "GetFloat", "row 0, column 1"},
        {[&] { return file->GetFloat(2, "A", 0, &f, 0); }, "GetFloat", "\"A\""},
    };
    for (const Case& c : cases) {
        std::string out = log.Run([&] { EXPECT_EQ(0, c.call()); });
        EXPECT_NE(std::string::npos, out.find(c.getter)) << out;
        EXPECT_NE(std::string::npos, out.find(c.keys)) << out;
    }
}

TEST_F(TabFileTest, StringDefaultIsCutToTheBuffer) {
    char buffer[4];
    // A cell that does not fit is not cut: the default is returned in its place with status -1.
    EXPECT_EQ(-1, file->GetString(2, 3, "", buffer, 3));  // "120" needs 4 bytes
    EXPECT_STREQ("", buffer);
    // A default that does not fit is cut: of "longer", three characters and the terminating zero
    // go into the 4 bytes.
    EXPECT_EQ(0, file->GetString(9, 9, "longer", buffer, sizeof buffer));
    EXPECT_STREQ("lon", buffer);
}

TEST_F(TabFileTest, IntegerRangeAndColumnKeys) {
    int32_t value = 0;
    EXPECT_EQ(1, file->GetInteger("sword", "price", 7, &value));
    EXPECT_EQ(120, value);
    EXPECT_EQ(1, file->GetInteger("shield", "price", 7, &value));
    EXPECT_EQ(-1, value);  // 2^32 - 1 arrives as its two's complement
    // 2^32 needs a 33rd bit, so it is refused and the default 7 is stored; it does not wrap round
    // to 0.
    EXPECT_EQ(-1, file->GetInteger("big", "price", 7, &value));
    EXPECT_EQ(7, value);
    EXPECT_EQ(-1, file->GetInteger("sword", "name", 7, &value));
    EXPECT_EQ(1, file->GetInteger(2, "D", 0, &value, 0));  // letter D is column 3
    EXPECT_EQ(120, value);
    char buffer[16];
    EXPECT_EQ(1, file->GetString(2, "B", "", buffer, sizeof buffer, 0));
    EXPECT_STREQ("sword", buffer);
    file->SetWarnings(0);
    // Letters count from 0 but columns from 1, so A falls before the first column, and AA, column
    // 26, lies past the last one, 3. Both return 0.
    EXPECT_EQ(0, file->GetString(2, "A", "", buffer, sizeof buffer, 0));
    EXPECT_EQ(0, file->GetString(2, "AA", "", buffer, sizeof buffer, 0));
}

TEST_F(TabFileTest, NumberSettersGrowNameSettersDoNot) {
    keel::ITabFile* t = keel::CreateTabFile();
    // Writing to row 5, column 3 of an empty table grows it to exactly that size. The last
    // argument limits the characters taken: 0 takes the whole text, while the 3 used below cuts
    // "abcdef" to "abc".
    EXPECT_TRUE(t->SetString(5, 3, "text", 0));
    EXPECT_EQ(5, t->GetHeight());
    EXPECT_EQ(3, t->GetWidth());
    EXPECT_TRUE(t->SetString(1, 1, "abcdef", 3));
    EXPECT_STREQ("abc", t->GetRowName(1));
    // No row is named "absent" and row 0 lies before the first, so both calls fail, and the height
    // stays 5 afterwards.
    EXPECT_FALSE(t->SetString("absent", "abc", "x"));
    EXPECT_FALSE(t->SetString(0, 1, "x", 0));
    EXPECT_EQ(5, t->GetHeight());
    EXPECT_TRUE(t->SetInteger(2, 2, -5));
    EXPECT_TRUE(t->SetFloat(3, "B", 2.5f, 0));  // letter B is column 1
    int32_t i = 0;
    float f = 0;
    EXPECT_EQ(1, t->GetInteger(2, 2, 0, &i));
    EXPECT_EQ(-5, i);
    EXPECT_EQ(1, t->GetFloat(3, 1, 0, &f));
    EXPECT_EQ(2.5f, f);
    t->Release();
}

TEST_F(TabFileTest, AddColumnAndNames) {
    keel::ITabFile* t = keel::CreateTabFile();
    EXPECT_EQ(-1, t->AddColumn(nullptr));
    // The first column of an empty table also creates the header row that holds its name, hence
    // the height of 1.
    EXPECT_EQ(1, t->AddColumn("id"));
    EXPECT_EQ(1, t->GetHeight());
    // A name already present returns its existing column. No second column is added, as the next
    // new name gets number 2.
    EXPECT_EQ(1, t->AddColumn("id"));
    EXPECT_EQ(2, t->AddColumn("cost"));
    EXPECT_STREQ("cost", t->GetColumnName(2));
    EXPECT_EQ(nullptr, t->GetColumnName(3));
    EXPECT_EQ(nullptr, t->GetRowName(0));
    t->Release();
    EXPECT_EQ(nullptr, file->GetColumnName(0));
    EXPECT_STREQ("shield", file->GetRowName(3));
}

TEST_F(TabFileTest, RowInsertionAndRemoval) {
    // Rows 1 to 4 exist, so 0 and 5 name no row to insert next to.
    EXPECT_FALSE(file->InsertRowAfter(0));
    EXPECT_FALSE(file->InsertRowBefore(5));
    EXPECT_TRUE(file->InsertRowAfter(4));  // the last row: appended
    EXPECT_EQ(5, file->GetHeight());
    // The blank row becomes row 2 and pushes sword to row 3.
    EXPECT_TRUE(file->InsertRowBefore("sword", 1));
    EXPECT_EQ(3, file->FindRow("sword"));
    // The new row becomes row 3, so sword moves on to row 4 and the height reaches 7; removing
    // sword below brings it to 6.
    EXPECT_TRUE(file->InsertRowAfter("C", 0));  // letters: row 2
    EXPECT_EQ(4, file->FindRow("sword"));
    EXPECT_FALSE(file->RemoveRow("absent", 1));
    EXPECT_TRUE(file->RemoveRow("sword", 1));
    EXPECT_EQ(-1, file->FindRow("sword"));
    EXPECT_EQ(6, file->GetHeight());
}

TEST_F(TabFileTest, FactoriesAndSources) {
    EXPECT_EQ(nullptr, keel::OpenTabFile("absent.txt", 0, 0));
    // out starts as a valid pointer so that the test can see a failed open set it to null. The
    // table itself still belongs to file.
    keel::ITabFile* out = file;
    EXPECT_FALSE(keel::OpenTabFileTo("absent.txt", 0, 0, &out));
    EXPECT_EQ(nullptr, out);
    // A null path gives an empty table that the caller must release, whereas a missing file gives
    // no table.
    keel::ITabFile* empty = keel::OpenTabFile(nullptr, 0, 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->GetHeight());
    empty->Release();

    keel::SetFileSource(keel::SOURCE_PACKAGES, &kPackages);
    char buffer[16];
    ASSERT_TRUE(keel::OpenTabFileTo("packed.txt", 0, 0, &out));
    EXPECT_EQ(1, out->GetString("x", "v", "", buffer, sizeof buffer));
    EXPECT_STREQ("packed", buffer);
    out->Release();
    EXPECT_EQ(nullptr, keel::OpenDiskTabFile("packed.txt"));  // disk only
    // The source was set through a free function, not on a table, so it is taken out again before
    // kPackages could serve another test.
    keel::SetFileSource(keel::SOURCE_PACKAGES, nullptr);
}

TEST_F(TabFileTest, SaveWritesTheTable) {
    file->SetString(2, 3, "99", 0);
    ASSERT_TRUE(file->Save("copy.txt"));
    // Opening the copy from disk shows that the edited 99 was saved, not the 120 that items.txt
    // held.
    keel::ITabFile* copy = keel::OpenDiskTabFile("copy.txt");
    ASSERT_NE(nullptr, copy);
    int32_t value = 0;
    EXPECT_EQ(1, copy->GetInteger("sword", "price", 0, &value));
    EXPECT_EQ(99, value);
    copy->Release();
    file->Clear();
    EXPECT_EQ(0, file->GetHeight());
}

}  // namespace
