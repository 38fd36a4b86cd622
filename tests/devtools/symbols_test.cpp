// The source lines of the debug-symbol file: its line tables and source texts read by code entry, and
// damaged files refused whole.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gamedata/debug_symbols.h"
#include "gamedata/le_bytes.h"

#include "symbol_file.h"

namespace {

using devtest::SymbolEntry;
using devtest::SymbolFile;

// Each of its two lines is six bytes long with the newline, so positions 0 and 6 in entry 0's
// table are the starts of the lines.
const char* kSource = "x = 1\ny = 2\n";

// Entry 1 has neither table nor text, so both its offsets stay 0. Entry 0 repeats program counter
// 12 because equal neighbours are allowed and only a step backwards is refused.
std::vector<uint8_t> GoodFile() {
  return SymbolFile(
      {SymbolEntry{{{0, 0}, {12, 6}, {12, 6}, {20, 6}}, kSource}, SymbolEntry{}, SymbolEntry{{{4, 3}}, "z"}});
}

// Offsets within a file of GoodFile's layout: the DBGI chunk right after the header.
constexpr size_t kDbgiCount = 16;
size_t TableAt(const std::vector<uint8_t>& f, int entry) { return Le_ReadU32(f.data() + 20 + 4 * entry); }
// The DBGI payload starts at 16 and the length at 12 counts from there. In GoodFile it is 64,
// which puts SCPT at 80.
size_t ScptAt(const std::vector<uint8_t>& f) { return 16 + Le_ReadU32(f.data() + 12); }  // its chunk code
// The 12 bytes skipped are SCPT's code, length and count.
size_t TextAt(const std::vector<uint8_t>& f, int entry) {
  return Le_ReadU32(f.data() + ScptAt(f) + 12 + 4 * entry);
}

// Goes through the global symbols as a game would, then unloads them, so nothing of this file is
// left for the next read.
bool Read(std::vector<uint8_t>& f, DebugLineData* out, std::string* why) {
  DebugSymbols_Load(f.data(), uint32_t(f.size()));
  bool ok = DebugSymbols_ReadLines(g_DebugSymbols, out, why);
  DebugSymbols_Load(nullptr, 0);
  return ok;
}

TEST(DebuggerSymbols, LineTablesAndSourceTextsAreReadByCodeEntry) {
  std::vector<uint8_t> f = GoodFile();
  // Entry 1 shares entry 0's table and text: one copy of each.
  devtest::SetU32(&f, 20 + 4, uint32_t(TableAt(f, 0)));
  devtest::SetU32(&f, ScptAt(f) + 12 + 4, uint32_t(TextAt(f, 0)));
  DebugLineData d;
  std::string why;
  ASSERT_TRUE(Read(f, &d, &why)) << why;
  ASSERT_EQ(d.tables.size(), 2u);
  ASSERT_EQ(d.sources.size(), 2u);
  EXPECT_EQ(d.tableOf, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(d.sourceOf, (std::vector<int32_t>{0, 0, 1}));
  ASSERT_EQ(d.tables[0].size(), 4u);
  EXPECT_EQ(d.tables[0][1].pc, 12);
  EXPECT_EQ(d.tables[0][3].position, 6);
  EXPECT_EQ(d.sources[0], kSource);
  EXPECT_EQ(d.sources[1], "z");

  // Without the file, or with one whose container is damaged (ignored whole): no lines, no failure.
  std::vector<uint8_t> none;
  // d still holds the tables of the read above, so finding it empty also shows that a read clears
  // its output.
  EXPECT_TRUE(Read(none, &d, &why));
  EXPECT_TRUE(d.tableOf.empty());
  f = GoodFile();
  devtest::SetU32(&f, 4, 3);
  EXPECT_TRUE(Read(f, &d, &why));
  EXPECT_TRUE(d.tables.empty() && d.sources.empty());
}

TEST(DebuggerSymbols, DamagedTablesAndTextsRefuseTheWholeFile) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* why;
  };
  // A table is its word count, then pairs of eight bytes: pair k has its program counter at 4 + 8k
  // and its position at 8 + 8k. So +12 is pair 1's counter and +28 is pair 3's, where 11 comes
  // after 12. The count 0x40000000 is even, and its size in bytes would wrap to 0 in 32 bits.
  const Case cases[] = {
      {"count beyond the chunk", [](auto& f) { devtest::SetU32(&f, kDbgiCount, 1000); },
       "DBGI lists 1000 entries"},
      {"count of ~0", [](auto& f) { devtest::SetU32(&f, kDbgiCount, 0xFFFFFFFFu); }, "DBGI lists"},
      {"table outside the file", [](auto& f) { devtest::SetU32(&f, 20, uint32_t(f.size() - 2)); },
       "table offset"},
      {"table offset of ~0", [](auto& f) { devtest::SetU32(&f, 20, 0xFFFFFFFFu); }, "table offset"},
      {"words past the end", [](auto& f) { devtest::SetU32(&f, TableAt(f, 0), 0x40000000u); },
       "run past the end"},
      {"odd word count", [](auto& f) { devtest::SetU32(&f, TableAt(f, 0), 7); }, "odd word count"},
      {"negative program counter", [](auto& f) { devtest::SetU32(&f, TableAt(f, 0) + 12, 0x80000000u); },
       "pair 1 is negative"},
      {"negative position", [](auto& f) { devtest::SetU32(&f, TableAt(f, 2) + 8, 0xFFFFFFFFu); },
       "entry 2: pair 0 is negative"},
      {"pairs out of order", [](auto& f) { devtest::SetU32(&f, TableAt(f, 0) + 28, 11); },
       "pair 3 is out of program-counter order"},
      {"text count beyond the chunk", [](auto& f) { devtest::SetU32(&f, ScptAt(f) + 8, 99); },
       "SCPT lists 99 entries"},
      {"text outside the file", [](auto& f) { devtest::SetU32(&f, ScptAt(f) + 12, uint32_t(f.size())); },
       "text offset"},
      {"text with no end",
       [](auto& f) {
         // A last chunk of letters, and entry 2's text pointed into it.
         f.insert(f.end(), {'X', 'T', 'R', 'A', 3, 0, 0, 0, 'a', 'b', 'c'});
         // The header's length must take in the added chunk: a damaged container is ignored and
         // reads as success, which would hide the missing NUL.
         devtest::SetU32(&f, 4, uint32_t(f.size() - 8));
         devtest::SetU32(&f, ScptAt(f) + 12 + 8, uint32_t(f.size() - 3));
       },
       "has no end"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh file, so one fault cannot mask another.
    std::vector<uint8_t> f = GoodFile();
    c.damage(f);
    DebugLineData d;
    std::string why;
    EXPECT_FALSE(Read(f, &d, &why)) << c.name;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    // Damage in a late entry must not leave the earlier ones behind in the output.
    EXPECT_TRUE(d.tables.empty() && d.sources.empty() && d.tableOf.empty() && d.sourceOf.empty()) << c.name;
  }
}

}  // namespace
