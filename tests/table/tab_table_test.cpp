/*
 * Tests the tab-separated table in memory: how file text becomes cells, look-ups by name, number
 * conversions, shape edits, saving and reference counts. Load writes text to t.txt and opens it as
 * table, which the fixture releases; tests that begin with an empty table create and release their
 * own. Rows and columns count from 1, the names are the cells of row 1 and column 1, and a look-up
 * gives the first match or -1. Two tests also cast to the implementation class to count how often
 * the name indexes are built.
 */
#include "keel/table/tab_table.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "table/tab_table.h"
#include "scoped_locale.h"
#include "table_test_util.h"

namespace {

using Grid = std::vector<std::vector<std::string>>;

// Every reachable cell, row by row ("" for empty cells).
Grid Cells(keel::ITabTable* table) {
    Grid grid;
    for (int32_t r = 1; r <= table->GetHeight(); ++r) {
        grid.emplace_back();
        // GetText returns null outside the table, and a std::string cannot be built from null, so
        // the loops stay within the height and width.
        for (int32_t c = 1; c <= table->GetWidth(); ++c) grid.back().push_back(table->GetText(r, c));
    }
    return grid;
}

class TabTableTest : public table_test::RootedTest {
protected:
    void TearDown() override {
        if (table != nullptr) table->Release();
        RootedTest::TearDown();
    }
    // Replaces the table of an earlier Load, so a test can call it in a loop. The fixture keeps
    // ownership: the returned pointer is valid until the next Load or TearDown, and is null when
    // the file could not be loaded.
    keel::ITabTable* Load(const std::string& content) {
        root.Write("t.txt", content);
        if (table != nullptr) table->Release();
        table = keel::CreateTabTable("t.txt", 0, 0);
        return table;
    }
    keel::ITabTable* table = nullptr;
};

TEST_F(TabTableTest, LoadsTheFileSyntax) {
    // The width is the largest number of tabs plus one among the lines that end in LF; a last line
    // without LF adds a row but no width. So "a\tb\nc\td\te\tf" is 2 by 2 with e and f out of
    // reach, and "a\tb\tc" alone has one row and no columns. A CR hides the bytes up to the next
    // tab or LF. The case with a zero byte passes a length, as the literal alone would stop at the
    // zero.
    struct Case {
        const char* what;
        std::string content;
        int32_t height;
        int32_t width;
        Grid cells;
    } cases[] = {
        {"two rows, short last row", "a\tb\nc\n", 2, 2, {{"a", "b"}, {"c", ""}}},
        {"CR LF reads like LF", "a\tb\r\nc\r\n", 2, 2, {{"a", "b"}, {"c", ""}}},
        {"bytes after a CR are dropped", "a\rjunk\tb\n", 1, 2, {{"a", "b"}}},
        {"CR without LF stays one line", "a\rb\rc\td\n", 1, 2, {{"a", "d"}}},
        {"last line without LF is a row", "a\tb\nc\td", 2, 2, {{"a", "b"}, {"c", "d"}}},
        {"last line ending with a tab", "a\tb\nc\t", 2, 2, {{"a", "b"}, {"c", ""}}},
        {"only line without LF: no columns", "a\tb\tc", 1, 0, {{}}},
        {"empty line in the middle", "a\tb\n\nc\td\n", 3, 2, {{"a", "b"}, {"", ""}, {"c", "d"}}},
        {"a zero byte ends the data", std::string("a\tb\nc\0d\te\n", 11), 2, 2, {{"a", "b"}, {"c", ""}}},
        {"wider last line keeps its width out", "a\tb\nc\td\te\tf", 2, 2, {{"a", "b"}, {"c", "d"}}},
        {"empty file", "", 0, 0, {}},
        {"lone LF is one empty row", "\n", 1, 1, {{""}}},
        {"bytes are not converted", "\xEF\xBB\xBFh\t\xFF\n", 1, 2, {{"\xEF\xBB\xBFh", "\xFF"}}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, Load(c.content)) << c.what;
        EXPECT_EQ(c.height, table->GetHeight()) << c.what;
        EXPECT_EQ(c.width, table->GetWidth()) << c.what;
        if (c.width > 0) {
            EXPECT_EQ(c.cells, Cells(table)) << c.what;
        }
    }
}

TEST_F(TabTableTest, NoColumnsMeansEveryCellAccessFails) {
    Load("a\tb");
    // The text "keep" shows that a failed GetString writes nothing, not even an empty string.
    char buffer[8] = "keep";
    EXPECT_EQ(nullptr, table->GetText(1, 1));
    EXPECT_FALSE(table->GetString(1, 1, buffer, sizeof buffer));
    EXPECT_FALSE(table->SetString(1, 1, "x"));
    EXPECT_STREQ("keep", buffer);
}

TEST_F(TabTableTest, ManyTabsOnOneLineCostOneRow) {
    // The 100000 tabs make 100001 columns. With 2001 rows, a grid filled to full width would need
    // about 200 million cells for a file of little more than 100 KB.
    std::string wide(100000, '\t');
    std::string content = wide + "x\n";
    for (int i = 0; i < 2000; ++i) content += "r" + std::to_string(i) + "\tv\n";
    ASSERT_NE(nullptr, Load(content));
    EXPECT_EQ(2001, table->GetHeight());
    EXPECT_EQ(100001, table->GetWidth());
    EXPECT_STREQ("x", table->GetText(1, 100001));
    // This row's line had two cells. A column past a row's own cells but within the table's width
    // reads as empty text, not as null.
    EXPECT_STREQ("", table->GetText(2000, 100001));
    EXPECT_STREQ("v", table->GetText(2001, 2));
    EXPECT_EQ(2001, table->FindRow("r1999"));
    EXPECT_EQ(100001, table->FindColumn("x"));
    EXPECT_EQ(1, table->FindColumn(""));
}

TEST_F(TabTableTest, MissingFileFailsAndFailedLoadEmptiesTheTable) {
    EXPECT_EQ(nullptr, keel::CreateTabTable("absent.txt", 0, 0));
    Load("a\tb\n");
    ASSERT_NE(nullptr, table);
    EXPECT_FALSE(table->Load("absent.txt", 0, 0));
    EXPECT_EQ(0, table->GetHeight());
    EXPECT_EQ(0, table->GetWidth());
}

TEST_F(TabTableTest, NamesIndexFirstRowAndColumn) {
    Load("id\tname\tname\nsword\t1\t2\nshield\t3\t4\nsword\t5\t6\n\t7\t8\n");
    EXPECT_EQ(2, table->FindColumn("name"));  // the first of two wins
    EXPECT_EQ(2, table->FindRow("sword"));
    // The last row starts with a tab, so its name is empty, and an empty name can be looked up
    // like others.
    EXPECT_EQ(5, table->FindRow(""));
    EXPECT_EQ(-1, table->FindRow("Sword"));   // case-sensitive
    EXPECT_EQ(-1, table->FindRow("sword "));  // no trimming
    EXPECT_EQ(1, table->FindRow("id"));
    EXPECT_STREQ("3", table->GetText("shield", "name"));
    // The name "sword" leads to row 2, so the second sword in row 4 is reached by its number.
    EXPECT_STREQ("6", table->GetText(4, 3));
    EXPECT_EQ(nullptr, table->GetText("absent", "name"));
    // The second sword moves up from row 4 to row 3.
    EXPECT_TRUE(table->RemoveRow(2));
    EXPECT_EQ(3, table->FindRow("sword"));  // the other one now
    EXPECT_EQ(-1, table->FindRow(nullptr));
}

TEST_F(TabTableTest, StrictConversions) {
    // Leading blanks and the prefixes for hexadecimal and octal are accepted ("010" is 8), and
    // reading stops at the first character that cannot belong to the number. A conversion fails
    // when there is no number or the value does not fit the type: 2147483648 is one past
    // INT32_MAX, so GetInt refuses it and GetUInt takes it.
    struct Case {
        const char* text;
        bool intOk;
        int32_t intValue;
        bool uintOk;
        uint32_t uintValue;
    } cases[] = {
        {"0x10", true, 16, true, 16},
        {"010", true, 8, true, 8},
        {" 7 apples", true, 7, true, 7},
        {"12abc", true, 12, true, 12},
        {"-1", true, -1, false, 0},
        {"abc", false, 0, false, 0},
        {"2147483647", true, 2147483647, true, 2147483647u},
        {"-2147483648", true, INT32_MIN, false, 0},
        {"2147483648", false, 0, true, 2147483648u},
        {"4294967295", false, 0, true, 4294967295u},
        {"4294967296", false, 0, false, 0},
        {"9223372036854775808", false, 0, false, 0},  // overflows the 64-bit reading
    };
    // A null path gives an empty table, which needs rows and columns before a cell can be set.
    keel::ITabTable* t = keel::CreateTabTable(nullptr, 0, 0);
    ASSERT_TRUE(t->AddRows(1) && t->AddColumns(2));
    for (const Case& c : cases) {
        ASSERT_TRUE(t->SetString(1, 2, c.text));
        // No case expects 99, so finding it afterwards shows that a refused conversion left the
        // variable unwritten.
        int32_t i = 99;
        uint32_t u = 99;
        EXPECT_EQ(c.intOk, t->GetInt(1, 2, &i)) << c.text;
        EXPECT_EQ(c.intOk ? c.intValue : 99, i) << c.text;
        EXPECT_EQ(c.uintOk, t->GetUInt(1, 2, &u)) << c.text;
        EXPECT_EQ(c.uintOk ? c.uintValue : 99u, u) << c.text;
    }
    int64_t i64 = 5;
    EXPECT_FALSE(t->GetInt64(1, 1, &i64));  // empty cell
    EXPECT_EQ(5, i64);
    int16_t s = 0;
    uint16_t us = 0;
    // 32768 is one past the int16_t maximum but fits a uint16_t.
    t->SetString(1, 2, "32768");
    EXPECT_FALSE(t->GetShort(1, 2, &s));
    EXPECT_TRUE(t->GetUShort(1, 2, &us));
    t->SetString(1, 2, "-1");
    EXPECT_FALSE(t->GetUShort(1, 2, &us));
    EXPECT_TRUE(t->GetShort(1, 2, &s));
    EXPECT_EQ(-1, s);
    uint64_t u64 = 0;
    // Unlike GetUInt and GetUShort, the 64-bit getter accepts a minus sign.
    EXPECT_TRUE(t->GetUInt64(1, 2, &u64));  // negated modulo 2^64
    EXPECT_EQ(UINT64_MAX, u64);
    t->Release();
}

TEST_F(TabTableTest, FloatsReadBackExactlyAndStayInRange) {
    keel::ITabTable* t = keel::CreateTabTable(nullptr, 0, 0);
    ASSERT_TRUE(t->AddRows(1) && t->AddColumns(1));
    // The values are compared for equality, so the cell's text must carry enough digits to restore
    // the same float. 0.1 and 1/3 have no exact binary form, and FLT_MAX and FLT_MIN are the ends
    // of the normal range.
    for (float value : {0.1f, 1.0f / 3.0f, FLT_MAX, -FLT_MIN, 16777217.0f}) {
        float back = 0;
        ASSERT_TRUE(t->SetFloat(1, 1, value));
        ASSERT_TRUE(t->GetFloat(1, 1, &back));
        EXPECT_EQ(value, back) << t->GetText(1, 1);
    }
    t->SetFloat(1, 1, 0.1f);
    EXPECT_STREQ("0.1", t->GetText(1, 1));  // the short form when it reads back
    // DBL_MIN is the smallest normal double and must still be read; the subnormal 5e-324 below is
    // refused.
    for (double value : {0.1, 1.0 / 3.0, DBL_MAX, -DBL_MIN}) {
        double back = 0;
        ASSERT_TRUE(t->SetDouble(1, 1, value));
        ASSERT_TRUE(t->GetDouble(1, 1, &back));
        EXPECT_EQ(value, back) << t->GetText(1, 1);
    }
    double d = 2;
    t->SetString(1, 1, "5e-324");  // underflow sets errno, as overflow does
    EXPECT_FALSE(t->GetDouble(1, 1, &d));
    float f = 2;
    // 1e39 fits a double but exceeds FLT_MAX, about 3.4e38. f keeps its 2 through all four
    // refusals.
    for (const char* text : {"1e39", "-1e39", "nan", "inf"}) {
        t->SetString(1, 1, text);
        EXPECT_FALSE(t->GetFloat(1, 1, &f)) << text;
        EXPECT_EQ(2, f);
    }
    t->Release();
}

TEST_F(TabTableTest, GetStringNeedsRoomForTheZero) {
    Load("abcd\n");
    char buffer[5] = "zzzz";
    // The text is 4 characters long and needs 5 bytes with its zero. When the buffer is too small,
    // the text is not cut and the buffer stays untouched.
    EXPECT_FALSE(table->GetString(1, 1, buffer, 4));
    EXPECT_STREQ("zzzz", buffer);
    EXPECT_TRUE(table->GetString(1, 1, buffer, 5));
    EXPECT_STREQ("abcd", buffer);
}

TEST_F(TabTableTest, ShapeEdits) {
    Load("id\ta\tb\nr1\t1\t2\nr2\t3\t4\n");
    // Insertion goes in front of an existing row or column, here 1 to 3, so 4 does not append;
    // AddRows and AddColumns do that. They accept 0 as no change but refuse negative counts.
    EXPECT_FALSE(table->InsertRow(0));
    EXPECT_FALSE(table->InsertRow(4));
    EXPECT_FALSE(table->InsertColumn(4));
    EXPECT_FALSE(table->AddRows(-1));
    EXPECT_FALSE(table->AddColumns(-1));
    EXPECT_FALSE(table->RemoveColumn(0));
    EXPECT_TRUE(table->AddRows(0));

    EXPECT_TRUE(table->InsertRow(2));
    EXPECT_TRUE(table->InsertColumn(2));
    EXPECT_EQ((Grid{{"id", "", "a", "b"}, {"", "", "", ""}, {"r1", "", "1", "2"}, {"r2", "", "3", "4"}}),
              Cells(table));
    EXPECT_EQ(3, table->FindRow("r1"));
    EXPECT_EQ(3, table->FindColumn("a"));
    // The blank column inserted before becomes column 1 and with it holds the row names, so "r1"
    // is no longer found, and the header "a" moves from column 3 to 2.
    EXPECT_TRUE(table->RemoveColumn(1));
    EXPECT_EQ(-1, table->FindRow("r1"));
    EXPECT_EQ(2, table->FindColumn("a"));
    EXPECT_TRUE(table->AddColumns(1));
    EXPECT_TRUE(table->SetString(4, 4, "x"));
    EXPECT_EQ((Grid{{"", "a", "b", ""}, {"", "", "", ""}, {"", "1", "2", ""}, {"", "3", "4", "x"}}), Cells(table));

    keel::ITabTable* empty = keel::CreateTabTable(nullptr, 0, 0);
    // An empty table has no row 1 to insert in front of.
    EXPECT_FALSE(empty->InsertRow(1));
    ASSERT_TRUE(empty->AddRows(1));
    EXPECT_FALSE(empty->AddRows(INT32_MAX));  // the count would overflow
    EXPECT_EQ(1, empty->GetHeight());
    empty->Release();
}

TEST_F(TabTableTest, NameCellEditsKeepTheIndexesWithoutRebuilding) {
    Load("id\ta\tb\nr1\t1\t2\nr2\t3\t4\n");
    // The cast holds only as long as CreateTabTable returns a keel::TabTable.
    auto* indexed = static_cast<keel::TabTable*>(table);
    // The baseline is taken right after Load, with no look-up first. Edits of name cells and the
    // look-ups that follow must not raise it, so they have to update the indexes in place.
    int32_t builds = indexed->IndexBuildCount();
    EXPECT_TRUE(table->SetString(2, 3, "changed"));
    EXPECT_TRUE(table->SetInt(3, 2, 7));
    EXPECT_TRUE(table->SetString(1, 3, "renamed"));
    EXPECT_EQ(3, table->FindColumn("renamed"));
    EXPECT_EQ(-1, table->FindColumn("b"));
    EXPECT_TRUE(table->SetString(3, 1, ""));
    EXPECT_EQ(3, table->FindRow(""));
    EXPECT_TRUE(table->SetString(3, 1, "r1"));  // a second r1: the first one still wins
    EXPECT_EQ(2, table->FindRow("r1"));
    EXPECT_TRUE(table->SetString(2, 1, "r0"));  // the first one renamed: the second takes over
    EXPECT_EQ(3, table->FindRow("r1"));
    EXPECT_EQ(builds, indexed->IndexBuildCount());
    // A change of the numbering leaves one rebuild to the next look-up.
    EXPECT_TRUE(table->InsertRow(2));
    EXPECT_TRUE(table->RemoveColumn(2));
    EXPECT_EQ(builds, indexed->IndexBuildCount());
    // The rows are now named "id", "", "r0" and "r1", and "renamed" has moved from column 3 to 2.
    // Two edits and two look-ups cost one build in all, because the edits only mark the work and
    // the look-up does it.
    EXPECT_EQ(4, table->FindRow("r1"));
    EXPECT_EQ(2, table->FindColumn("renamed"));
    EXPECT_EQ(builds + 1, indexed->IndexBuildCount());
}

TEST_F(TabTableTest, GrowingRowByRowBuildsNoIndex) {
    keel::ITabTable* grown = keel::CreateTabTable(nullptr, 0, 0);
    auto* indexed = static_cast<keel::TabTable*>(grown);
    ASSERT_TRUE(grown->AddRows(1));
    ASSERT_TRUE(grown->AddColumns(2));
    ASSERT_TRUE(grown->SetString(1, 1, "id"));
    ASSERT_TRUE(grown->SetString(1, 2, "value"));
    // This look-up comes before the count is read, so a build it may cause is not charged to the
    // loop.
    EXPECT_EQ(2, grown->FindColumn("value"));
    int32_t builds = indexed->IndexBuildCount();
    // Each of the 499 rounds appends a row, finds it by its empty name, renames it and finds it by
    // the new name. A rebuild in each round would make the cost of growing quadratic, so the count
    // must not move at all.
    for (int32_t r = 2; r <= 500; ++r) {
        ASSERT_TRUE(grown->AddRows(1));
        EXPECT_EQ(r, grown->FindRow(""));  // the new row is the first nameless one
        std::string name = "row" + std::to_string(r);
        ASSERT_TRUE(grown->SetString(r, 1, name.c_str()));
        ASSERT_TRUE(grown->SetInt(name.c_str(), "value", r));  // found by both names
        int32_t back = 0;
        EXPECT_TRUE(grown->GetInt(r, 2, &back));
        EXPECT_EQ(r, back);
    }
    EXPECT_EQ(builds, indexed->IndexBuildCount());
    // The last round named its row too, so the empty name has to be gone from the index.
    EXPECT_EQ(-1, grown->FindRow(""));
    grown->Release();
}

// The indexes after any sequence of edits give what a fresh build gives:
// random edits of a small table with few distinct names (so names repeat
// and move between rows), checked against a search of the cells.
TEST_F(TabTableTest, IndexesMatchTheCellsAfterRandomEdits) {
    const char* const names[] = {"", "a", "b", "c"};
    // A fixed seed makes a failing step repeatable. The low 8 bits are dropped because in a linear
    // congruential generator they repeat after short periods. next(n) gives 0 to n - 1 and cannot
    // take 0, hence the tests of h and w before it is called.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    keel::ITabTable* t = keel::CreateTabTable(nullptr, 0, 0);
    for (int step = 0; step < 4000; ++step) {
        int32_t h = t->GetHeight(), w = t->GetWidth();
        // Values 5 to 7 go to default, so three of the eight choices write a name. Rows are
        // removed only above 6 and columns only above 4, so removals cannot empty the table.
        switch (next(8)) {
            case 0: t->AddRows(static_cast<int32_t>(next(3))); break;
            case 1: t->AddColumns(static_cast<int32_t>(next(2))); break;
            case 2: if (h > 0) t->InsertRow(static_cast<int32_t>(next(h)) + 1); break;
            case 3: if (h > 6) t->RemoveRow(static_cast<int32_t>(next(h)) + 1); break;
            case 4: if (w > 4) t->RemoveColumn(static_cast<int32_t>(next(w)) + 1); break;
            default:
                if (h > 0 && w > 0) {
                    // The edit goes to column 1 or to row 1, the cells that hold names. Cell (1,
                    // 1) belongs to both, so writing it has to update both indexes.
                    bool rowName = next(2) == 0;
                    int32_t r = rowName ? static_cast<int32_t>(next(h)) + 1 : 1;
                    int32_t c = rowName ? 1 : static_cast<int32_t>(next(w)) + 1;
                    t->SetString(r, c, names[next(4)]);
                }
        }
        if (next(4) != 0) continue;  // look up now and then, so both paths run
        h = t->GetHeight();
        w = t->GetWidth();
        for (const char* name : names) {
            int32_t row = -1, column = -1;
            // A plain scan for the first match gives the expected answer. The test of w matters
            // because GetText returns null in a table without columns, which strcmp cannot take.
            for (int32_t r = 1; r <= h && row < 0 && w > 0; ++r)
                if (std::strcmp(t->GetText(r, 1), name) == 0) row = r;
            for (int32_t c = 1; c <= w && column < 0 && h > 0; ++c)
                if (std::strcmp(t->GetText(1, c), name) == 0) column = c;
            ASSERT_EQ(row, t->FindRow(name)) << "step " << step << " name '" << name << "'";
            ASSERT_EQ(column, t->FindColumn(name)) << "step " << step << " name '" << name << "'";
        }
    }
    t->Release();
}

TEST_F(TabTableTest, SaveKeepsTheLineEnds) {
    // Saving writes each row at the table's full width and ends each line, so the short row "c"
    // gains a tab and a missing last line end is added. The line ends follow those of the loaded
    // file.
    struct Case {
        std::string content;
        std::string saved;
    } cases[] = {
        {"a\tb\r\nc\r\n", "a\tb\r\nc\t\r\n"},
        {"a\tb\nc\n", "a\tb\nc\t\n"},
        {"a\tb\nc", "a\tb\nc\t\n"},
        {"a\tb", ""},  // rows but no columns
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, Load(c.content));
        ASSERT_TRUE(table->Save("out.txt"));
        EXPECT_EQ(c.saved, root.Read("out.txt")) << c.content;
    }
    keel::ITabTable* fresh = keel::CreateTabTable(nullptr, 0, 0);
    fresh->AddRows(1);
    fresh->AddColumns(2);
    fresh->SetString(1, 2, "v");
    ASSERT_TRUE(fresh->Save("new.txt"));
    EXPECT_EQ("\tv\r\n", root.Read("new.txt"));  // a new table writes CR LF
    EXPECT_FALSE(fresh->Save("no\\such\\folder\\x.txt"));
    fresh->Release();
}

TEST_F(TabTableTest, SaveReportsAShortWrite) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full";
#endif
    std::string content;
    // On Linux, /dev/full can be opened but every write to it fails as on a full disk, so Save has
    // to notice the write error itself. The rows come to more than 300 KB.
    for (int i = 0; i < 20000; ++i) content += "row" + std::to_string(i) + "\tsome text\n";
    ASSERT_NE(nullptr, Load(content));
    EXPECT_FALSE(table->Save("\\\\dev\\full"));
}

TEST_F(TabTableTest, ReferenceCounting) {
    keel::ITabTable* t = keel::CreateTabTable(nullptr, 0, 0);
    // out holds its own address, a value that is not null, so the test can tell that the refused
    // QueryInterface did not write to it.
    void* out = &out;
    EXPECT_EQ(-1, t->QueryInterface(nullptr, &out));
    EXPECT_EQ(&out, out);
    // A new table starts with one reference. The second Release returns 0 and ends the table's
    // life, so t must not be used after it.
    EXPECT_EQ(2, t->AddRef());
    EXPECT_EQ(1, t->Release());
    EXPECT_EQ(0, t->Release());
}

// A host locale with ',' as its decimal separator changes neither the text
// a number cell gets nor what a cell's text reads as.
TEST_F(TabTableTest, NumbersUseThePointWhateverTheLocale) {
    // The names are tried in order, as systems spell this locale differently. The old locale comes
    // back when german goes out of scope, also when the test is skipped.
    keel_test::ScopedLocale german({"de_DE.UTF-8", "German_Germany.1252", "de-DE"});
    if (!german.active()) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    keel::ITabTable* t = keel::CreateTabTable(nullptr, 0, 0);
    ASSERT_TRUE(t->AddRows(1) && t->AddColumns(2));
    ASSERT_TRUE(t->SetFloat(1, 1, 0.5f));
    ASSERT_TRUE(t->SetDouble(1, 2, 2.25));
    EXPECT_STREQ("0.5", t->GetText(1, 1));
    EXPECT_STREQ("2.25", t->GetText(1, 2));
    float f = 0;
    double d = 0;
    ASSERT_TRUE(t->GetFloat(1, 1, &f));
    ASSERT_TRUE(t->GetDouble(1, 2, &d));
    EXPECT_EQ(0.5f, f);
    EXPECT_EQ(2.25, d);
    // The read succeeds with 0 because text after the number is allowed, as with "12abc" in
    // StrictConversions.
    t->SetString(1, 1, "0,5");  // the host's spelling: the number ends at ','
    ASSERT_TRUE(t->GetFloat(1, 1, &f));
    EXPECT_EQ(0.0f, f);
    t->Release();
}

}  // namespace
