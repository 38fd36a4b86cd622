// Trimming, '#' line breaks, line splitting, CSV fields, the growable text buffer and CSV files into grids.
#include "core/text_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/csv.h"
#include "core/memory_manager.h"
#include "core/text_buffer.h"
#include "ds/ds_csv.h"
#include "ds/ds_grid.h"
#include "ds/ds_table.h"

#include "ds_test_util.h"

// The one trim of game constant names and dialog texts.
TEST(TrimCopy, DropsBlanksAtBothEnds) {
  // The control byte \x01 is trimmed like a blank, while bytes above 0x7F stay, so a UTF-8 letter
  // at the end of a text is not cut.
  struct Case {
    const char* in;
    const char* out;  // null: stays null
  } cases[] = {
      {"  ab\t", "ab"}, {" \x01\r\n ", ""}, {"", ""}, {" caf\xC3\xA9", "caf\xC3\xA9"},
      {"a b", "a b"},   {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Allocated by the memory manager because Text_TrimCopy releases it; four bytes hold "old" and
    // its terminator.
    char* out = static_cast<char*>(KQ_ALLOC(4));  // whatever out held is freed first
    std::strcpy(out, "old");
    Text_TrimCopy(&out, c.in);
    if (!c.out) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr) << c.in;
    EXPECT_STREQ(out, c.out) << c.in;
    KQ_FREE(out);
  }
}

TEST(HashToNewline, Table) {
  struct Case {
    const char* in;
    const char* out;
    int32_t chars;
  } cases[] = {
      {"a#b", "a\rb", 3},
      {"a\\#b", "a#b", 3},
      {"#", "\r", 1},
      {"", "", 0},
      {"\\\\#", "\\#", 2},                             // only the backslash right before the hash goes
      {"\xC3\xA9#\xC3\xA9", "\xC3\xA9\r\xC3\xA9", 3},  // characters, not bytes, are counted
  };
  for (const Case& c : cases) {
    // The conversion works in place, so each case needs a writable copy. The check goes through
    // c_str() because the string's own size stays the old one when "a\#b" shrinks to "a#b".
    std::string buffer = c.in;
    EXPECT_EQ(HashToNewline(buffer.data()), c.chars) << c.in;
    EXPECT_STREQ(buffer.c_str(), c.out) << c.in;
  }
  EXPECT_EQ(HashToNewline(nullptr), 0);
}

TEST(CountLineBreaks, Table) {
  // CR LF in that order is one break, LF CR is two: "\r\r\n\n" splits into CR, CR LF and LF, which
  // makes 3.
  struct Case {
    const char* text;
    int32_t breaks;
  } cases[] = {{"a\r\nb\n", 2}, {"a\n\rb", 2}, {"ab", 0}, {"", 0}, {"\r\r\n\n", 3}};
  for (const Case& c : cases) EXPECT_EQ(CountLineBreaks(c.text), c.breaks) << c.text;
  EXPECT_EQ(CountLineBreaks(nullptr), 0);
}

TEST(SplitLines, EmptyLinesStayNullAndTextAfterLastBreakIsNotRecorded) {
  std::string text = "a\r\n\nb\ntail";
  int32_t n = CountLineBreaks(text.c_str());
  // Three breaks: CR LF, LF, LF. This has to hold before lines[2] is read.
  ASSERT_EQ(n, 3);
  char** lines = SplitLines(text.data(), n);
  ASSERT_NE(lines, nullptr);
  EXPECT_STREQ(lines[0], "a");
  EXPECT_EQ(lines[1], nullptr);
  EXPECT_STREQ(lines[2], "b");
  KQ_FREE(lines);
  EXPECT_EQ(SplitLines(nullptr, 1), nullptr);
  std::string empty;
  EXPECT_EQ(SplitLines(empty.data(), 1), nullptr);
}

// The vector reaches the callback through the context pointer, not a capture. Comparing x with the
// size so far shows that fields arrive in order from 0 without a gap.
static std::vector<std::string> Fields(const char* line) {
  std::vector<std::string> out;
  CsvSplitLine(
      line,
      [](void* c, int32_t x, const char* f) {
        auto* v = static_cast<std::vector<std::string>*>(c);
        EXPECT_EQ(static_cast<size_t>(x), v->size());
        v->push_back(f);
      },
      &out);
  return out;
}

TEST(Csv, FieldsTable) {
  // In a,"b,""c" the quotes keep the comma inside the second field and the doubled quote becomes
  // one: b,"c. An empty line is still one empty field. Counting and splitting are separate
  // functions and have to agree.
  struct Case {
    const char* line;
    int32_t count;
    std::vector<std::string> fields;
  } cases[] = {
      {"\"a,b\",c", 2, {"a,b", "c"}},
      {"a\"\"b,c", 2, {"a\"b", "c"}},
      {"x,y", 2, {"x", "y"}},
      {"", 1, {""}},
      {",", 2, {"", ""}},
      {"\"\"", 1, {""}},
      {"a,\"b,\"\"c\"", 2, {"a", "b,\"c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvCountFields(c.line), c.count) << c.line;
    EXPECT_EQ(Fields(c.line), c.fields) << c.line;
  }
}

TEST(TextBuffer, PrintfGrowsByHalfAndReturnsLength) {
  TextBuffer b;
  EXPECT_EQ(b.Printf("%s", "0123456789"), 10);
  EXPECT_EQ(b.capacity, 24);  // 16 * 3 / 2
  EXPECT_STREQ(b.text, "0123456789");
  // The return is the length of the whole text, 10 + 2, not of the part just added. With the
  // terminator that is 13 bytes, so the 24 are enough.
  EXPECT_EQ(b.Printf("%d", 42), 12);
  EXPECT_STREQ(b.text, "012345678942");
  b.Free();
  EXPECT_EQ(b.text, nullptr);
  EXPECT_EQ(b.capacity, 0);
}

TEST(TextBuffer, LongOutputAndSingleByteAppendFit) {
  TextBuffer b;
  EXPECT_EQ(b.Append("a"), 1);  // half again of one byte would leave no room for the terminator
  EXPECT_STREQ(b.text, "a");
  std::string big(5000, 'x');
  // The 10001 are 5000 + 1 + 5000 characters, put after the "a" from before.
  EXPECT_EQ(b.Printf("%s|%s", big.c_str(), big.c_str()), 1 + 10001);
  EXPECT_EQ(std::string(b.text).size(), 10002u);
  EXPECT_EQ(b.text[10001], 'x');
  b.Free();
}

// Loaded grids go into the global grid table, so these tests need the fixture that empties it.
class CsvFile : public DsTest {
 protected:
  std::string Write(const std::string& content) {
    std::string path = ::testing::TempDir() + "ds_csv_test.csv";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return path;
  }
  static std::string CellText(CDS_Grid* g, int32_t x, int32_t y) {
    const char* t = ValueGetString(g->Cell(x, y));
    // Tells cells without text apart by kind alone: "<0>" means a real, whatever its number.
    return t ? t : (g->Cell(x, y)->kind == VALUE_REAL ? "<0>" : "<?>");
  }
};

TEST_F(CsvFile, TwoLinesWithCrLf) {
  int32_t index = CsvLoadFile(Write("x,y\r\n1,2\r\n").c_str());
  CDS_Grid* g = DsGridGet(index);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Width(), 2);
  EXPECT_EQ(g->Height(), 2);
  EXPECT_EQ(CellText(g, 0, 0), "x");
  EXPECT_EQ(CellText(g, 1, 0), "y");
  EXPECT_EQ(CellText(g, 0, 1), "1");
  EXPECT_EQ(CellText(g, 1, 1), "2");
}

TEST_F(CsvFile, LastLineWithoutBreakIsNotRead) {
  CDS_Grid* g = DsGridGet(CsvLoadFile(Write("x,y\r\n1,2").c_str()));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Width(), 2);
  // Rows follow the line breaks, here one, so "1,2" does not become a row.
  EXPECT_EQ(g->Height(), 1);
  EXPECT_EQ(CellText(g, 0, 0), "x");
}

TEST_F(CsvFile, EmptyMiddleLineShortRowsAndExtraFields) {
  CDS_Grid* g = DsGridGet(CsvLoadFile(Write("a,b\n\nc\nd,e,f\n").c_str()));
  ASSERT_NE(g, nullptr);
  // The first line sets the width: neither the one field of "c" nor the three of "d,e,f" change
  // it.
  EXPECT_EQ(g->Width(), 2);
  EXPECT_EQ(g->Height(), 4);
  EXPECT_EQ(CellText(g, 0, 1), "");     // an empty line stores one empty string
  EXPECT_EQ(CellText(g, 1, 1), "<0>");  // the rest of the row stays as the grid was made
  EXPECT_EQ(CellText(g, 0, 2), "c");
  EXPECT_EQ(CellText(g, 1, 3), "e");  // the third field has no column
}

TEST_F(CsvFile, FailuresGiveMinusOneAndNoGrid) {
  EXPECT_EQ(CsvLoadFile("/nonexistent/dir/file.csv"), -1);
  EXPECT_EQ(CsvLoadFile(Write("no line break").c_str()), -1);
  EXPECT_EQ(CsvLoadFile(nullptr), -1);
  // Set-up brought the count to 0, so a failed load that took a slot would show here.
  EXPECT_EQ(g_DsGridTable.count, 0);
}
