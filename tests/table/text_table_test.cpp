/*
 * Drives a text table through loading, cell reads, edits, saving and reuse, and checks the cells,
 * return codes and log lines that result. A case writes bytes into the temporary root, opens them
 * through the file system and hands the file to LoadTextTable; Cells then reads the table back for
 * comparison. GetString tells an empty cell (-1) from one that does not exist (0), and Cells
 * relies on that difference to find where a row ends.
 */
#include "keel/table/text_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/text_table.h"
#include "scoped_locale.h"
#include "table_test_util.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class TextTableTest : public table_test::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        table = keel::CreateTextTable();
        ASSERT_NE(nullptr, table);
    }
    void TearDown() override {
        table->Release();
        RootedTest::TearDown();
    }
    // Releases the file whatever the answer, as LoadTextTable leaves the caller's reference alone.
    // A second Load on the same table replaces the earlier rows, which the case loops depend on.
    bool Load(const std::string& content) {
        root.Write("t.txt", content);
        keel::IFile* file = keel::OpenFile("t.txt", 1, 0);
        EXPECT_NE(nullptr, file);
        bool loaded = keel::LoadTextTable(table, file);
        file->Release();
        return loaded;
    }
    // Every row with all of its cells, read through GetString.
    Rows Cells() {
        Rows rows;
        // The read that finds the end of a row asks for a missing cell, which would log a warning
        // for each row.
        table->SetWarnings(0);
        for (int32_t r = 1; r <= table->GetHeight(); ++r) {
            rows.emplace_back();
            std::vector<char> buffer(200000);
            // An empty cell gives -1 and keeps the loop going; 0 ends the row. GetWidth cannot be
            // the bound, since it may be 0 while a later row has cells.
            for (int32_t c = 1; table->GetString(r, c, "", buffer.data(), 200000) != 0; ++c)
                rows.back().push_back(buffer.data());
        }
        table->SetWarnings(1);
        return rows;
    }
    // Holds the reference from CreateTextTable; TearDown gives it back.
    keel::ITabFile* table = nullptr;
    table_test::LogCapture log;
};

TEST_F(TextTableTest, LoadsItsTextForm) {
    // In the zero byte case, "\tz" is lost but the next line still starts after its CR LF. The
    // explicit length 11 is needed because the literal would otherwise be cut at that zero.
    struct Case {
        const char* what;
        std::string content;
        Rows rows;
    } cases[] = {
        {"ragged rows", "a\tb\r\nc\r\n", {{"a", "b"}, {"c"}}},
        {"LF-only ends stay in the cells", "a\tb\nc\n", {{"a", "b\nc\n"}}},
        {"empty file", "", {}},
        {"last line without CR", "a\r\nb", {{"a"}, {"b"}}},
        {"the byte after a CR is skipped unseen", "a\rXb\rYc", {{"a"}, {"b"}, {"c"}}},
        {"empty line gives one empty cell", "a\r\n\r\nb\r\n", {{"a"}, {""}, {"b"}}},
        {"a zero byte ends its line", std::string("a\0\tz\r\nb\tc\r\n", 11), {{"a"}, {"b", "c"}}},
        {"k tabs give k + 1 cells", "\t\t\r\n", {{"", "", ""}}},
        {"CR at the very end", "a\r", {{"a"}}},
    };
    // One table takes the cases in turn, so the empty file, coming after filled ones, also shows
    // that old rows are dropped.
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(c.content)) << c.what;
        EXPECT_EQ(c.rows, Cells()) << c.what;
    }
}

TEST_F(TextTableTest, MissingCellWarnsEmptyCellDoesNot) {
    Load("a\tb\r\nc\r\n");
    EXPECT_EQ(2, table->GetWidth());
    EXPECT_EQ(2, table->GetHeight());
    char buffer[8];
    std::string out = log.Run([&] { EXPECT_EQ(0, table->GetString(2, 2, "d", buffer, sizeof buffer)); });
    EXPECT_STREQ("d", buffer);
    EXPECT_EQ(1, table_test::LogCapture::Lines(out));
    EXPECT_NE(std::string::npos, out.find("row 2, column 2")) << out;
    // Storing an empty text creates the cell: the same read now answers -1 and logs nothing.
    table->SetString(2, 2, "", 0);
    out = log.Run([&] { EXPECT_EQ(-1, table->GetString(2, 2, "d", buffer, sizeof buffer)); });
    EXPECT_EQ("", out);
    // Column 0 does not exist, so the default is copied, cut to three characters and a closing
    // zero to fit 4 bytes.
    EXPECT_EQ(0, table->GetString(2, 0, "toolong", buffer, 4));
    EXPECT_STREQ("too", buffer);
}

TEST_F(TextTableTest, LenientNumbers) {
    // A number is read as far as it goes: "12abc" gives 12, "abc" gives 0 with status 1, and the
    // default 99 appears just for the empty cell. 4294967297 is 2^32 + 1 and keeps its low 32
    // bits, 1. "2.5e1" is 2 as an integer, stopping at the point, but 25 as a float.
    Load("12abc\tabc\t\t -7\t+3x\t4294967297\t2.5e1\r\n");
    struct Case {
        int32_t column;
        int32_t status;
        int32_t value;
    } cases[] = {{1, 1, 12}, {2, 1, 0}, {3, -1, 99}, {4, 1, -7}, {5, 1, 3}, {6, 1, 1}, {7, 1, 2}};
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(c.status, table->GetInteger(1, c.column, 99, &value)) << c.column;
        EXPECT_EQ(c.value, value) << c.column;
    }
    float f = 0;
    EXPECT_EQ(1, table->GetFloat(1, 7, 0, &f));
    EXPECT_EQ(25.0f, f);
    EXPECT_EQ(1, table->GetFloat(1, 2, 5, &f));
    EXPECT_EQ(0.0f, f);
    // The extremes of both types must survive the trip through the cell's text without losing a
    // digit.
    EXPECT_TRUE(table->SetFloat(1, 1, 3.40282347e38f));
    EXPECT_EQ(1, table->GetFloat(1, 1, 0, &f));
    EXPECT_EQ(3.40282347e38f, f);
    EXPECT_TRUE(table->SetInteger(1, 1, INT32_MIN));
    int32_t i = 0;
    EXPECT_EQ(1, table->GetInteger(1, 1, 0, &i));
    EXPECT_EQ(INT32_MIN, i);
    // Whatever the host's locale, '.' is the decimal point.
    keel_test::ScopedLocale german({"de_DE.UTF-8", "German_Germany.1252", "de-DE"});
    if (!german.active()) return;
    EXPECT_TRUE(table->SetFloat(1, 1, 0.5f));
    EXPECT_EQ(1, table->GetFloat(1, 1, 0, &f));
    EXPECT_EQ(0.5f, f);
    // This cell was loaded before the locale changed; a reader expecting a decimal comma would
    // stop at 2.
    EXPECT_EQ(1, table->GetFloat(1, 7, 0, &f));
    EXPECT_EQ(25.0f, f);
}

TEST_F(TextTableTest, SetStringGrowsOnlyTheTargetRow) {
    // Rows 1 and 2 come into being without cells, while row 3 gets an empty cell in front of its
    // text. The length 0 takes the whole text; the 3 used below keeps "rep".
    EXPECT_TRUE(table->SetString(3, 2, "text", 0));
    EXPECT_EQ((Rows{{}, {}, {"", "text"}}), Cells());
    EXPECT_EQ(0, table->GetWidth());
    EXPECT_EQ(-1, table->FindRow(""));  // row 1 has no cells: the search stops
    EXPECT_EQ(nullptr, table->GetRowName(1));
    EXPECT_FALSE(table->SetString(0, 1, "x", 0));
    EXPECT_TRUE(table->SetString(3, 2, "replaced", 3));
    EXPECT_EQ("rep", Cells()[2][1]);
}

TEST_F(TextTableTest, NamesKeysAndRows) {
    Load("id\tname\tprice\r\nsword\tSword\t120\r\nshield\tShield\t80\r\n");
    EXPECT_EQ(3, table->FindRow("shield"));
    EXPECT_EQ(3, table->FindColumn("price"));
    EXPECT_STREQ("id", table->GetRowName(0));  // below 1: the first row
    EXPECT_STREQ("id", table->GetColumnName(-4));
    int32_t value = 0;
    EXPECT_EQ(1, table->GetInteger("shield", "price", 0, &value));
    EXPECT_EQ(80, value);
    // The last argument 0 reads the name as letters. "D" is column 3 and "C", further down, is row
    // 2, one less than the letter's place in the alphabet.
    EXPECT_EQ(1, table->GetInteger(2, "D", 0, &value, 0));
    EXPECT_EQ(120, value);
    EXPECT_EQ(-1, table->AddColumn(""));
    // An existing name gives its own column; a new one is appended as column 4.
    EXPECT_EQ(2, table->AddColumn("name"));
    EXPECT_EQ(4, table->AddColumn("weight"));
    EXPECT_TRUE(table->SetInteger("sword", "weight", 12));
    EXPECT_FALSE(table->SetInteger("axe", "weight", 12));
    EXPECT_FALSE(table->RemoveRow("axe", 1));
    EXPECT_FALSE(table->InsertRowAfter("axe", 1));
    EXPECT_FALSE(table->InsertRowBefore("axe", 1));
    // The empty row takes place 3 and pushes "shield" to row 4, where FindRow cannot reach it
    // until row 3 is removed.
    EXPECT_TRUE(table->InsertRowBefore("shield", 1));
    EXPECT_TRUE(table->InsertRowAfter(4));
    EXPECT_EQ(5, table->GetHeight());
    EXPECT_EQ(-1, table->FindRow("shield"));  // row 3 has no cells now
    EXPECT_TRUE(table->RemoveRow(3));
    EXPECT_EQ(3, table->FindRow("shield"));
    EXPECT_TRUE(table->RemoveRow("C", 0));  // letters: row 2
    EXPECT_EQ(-1, table->FindRow("sword"));
}

TEST_F(TextTableTest, SaveAndReloadGiveTheSameCells) {
    std::string longLine(30000, 'x');
    std::string longCell(5000, 'y');
    // Covers what a writer could easily change: a long line, a long cell, a row with one empty
    // cell, and an LF inside a cell.
    Load("a\tb\r\n" + longLine + "\r\nc\t" + longCell + "\td\r\n\r\nlf\ninside\r\n");
    Rows before = Cells();
    ASSERT_TRUE(table->Save("out.txt"));
    EXPECT_EQ(before[1][0], longLine);
    ASSERT_TRUE(Load(root.Read("out.txt")));
    EXPECT_EQ(before, Cells());
    EXPECT_FALSE(table->Save("no\\such\\folder\\out.txt"));
}

TEST_F(TextTableTest, SaveReportsAShortWrite) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full";
#endif
    // About 65,000 bytes of text. The device opens normally and refuses the writes for lack of
    // space, so the failure has to come from writing, not from opening.
    for (int r = 1; r <= 5000; ++r) table->SetString(r, 1, "some row text", 0);
    EXPECT_FALSE(table->Save("\\\\dev\\full"));
}

TEST_F(TextTableTest, ObjectsAreRecycledEmptyWithWarningsOn) {
    // With the cache empty, the object released below is the one the next CreateTextTable must
    // hand out.
    keel::ClearTextTableCacheForTest();
    keel::ITabFile* first = keel::CreateTextTable();
    first->SetString(1, 1, "x", 0);
    first->SetWarnings(0);
    first->Release();
    keel::ITabFile* again = keel::CreateTextTable();
    EXPECT_EQ(first, again);
    EXPECT_EQ(0, again->GetHeight());
    char buffer[4];
    // The single line shows that SetWarnings(0) did not outlive the release.
    std::string out = log.Run([&] { again->GetString(1, 1, "", buffer, sizeof buffer); });
    EXPECT_EQ(1, table_test::LogCapture::Lines(out));
    again->Release();
    keel::ClearTextTableCacheForTest();
}

// A table from CreateTabFile has the same interface but is turned down, and the caller still has
// to release the file.
TEST_F(TextTableTest, LoadTextTableRefusesOtherTables) {
    keel::ITabFile* indexed = keel::CreateTabFile();
    root.Write("t.txt", "a\r\n");
    keel::IFile* file = keel::OpenFile("t.txt", 1, 0);
    EXPECT_FALSE(keel::LoadTextTable(indexed, file));
    file->Release();
    indexed->Release();
}

}  // namespace
