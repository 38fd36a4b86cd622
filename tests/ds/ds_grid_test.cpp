// ds_grid: accessors, cell operations, regions and disks, statistics, searches, region copies.
#include "ds/ds_grid.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "core/random.h"
#include "ds/ds_builtins.h"

#include "ds_test_util.h"

// Exercises the grid built-ins by calling them directly with wrapped arguments and comparing the
// returned value, the cells left behind, the console text and the captured reports. Most tests
// make a grid, fill it through the checked setter and read it back cell by cell, either as numbers
// or as a list of marked coordinates. Output accumulates in the shared capture, so tests that
// check several messages in a row clear it between steps. Many tests are tables of cases run in
// one loop, with the case named in the failure text. The last test goes through the function table
// instead, because argument errors are reported by that route.
class DsGrid : public DsTest {
 protected:
  int32_t Make(int w, int h) { return static_cast<int32_t>(CallR(ds_grid_create, {R(w), R(h)})); }
  // Reads through the checked accessor, so a coordinate outside the grid would also leave a line
  // on the console.
  double Get(int32_t g, int x, int y) { return CallR(ds_grid_get, {R(g), R(x), R(y)}); }
  // Fills cell (x, y) with 10 * x + y.
  void Number(int32_t g) {
    // The size comes from the grid itself, so any shape can be filled. While y stays below 10 each
    // value identifies its cell: (3, 2) holds 32.
    CDS_Grid* grid = DsGridGet(g);
    for (int x = 0; x < grid->Width(); ++x)
      for (int y = 0; y < grid->Height(); ++y) Call(ds_grid_set, {R(g), R(x), R(y), R(10 * x + y)});
  }
  // The set cells of a 0/1 grid as "x,y" in x-outer order.
  std::vector<std::string> Marked(int32_t g) {
    // The order matters: callers compare the whole vector, so their expected lists must also run
    // through y within each x.
    std::vector<std::string> out;
    CDS_Grid* grid = DsGridGet(g);
    for (int x = 0; x < grid->Width(); ++x)
      for (int y = 0; y < grid->Height(); ++y)
        if (Get(g, x, y) != 0) out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
  }
};

TEST_F(DsGrid, OutOfBoundsIsReportedAndChangesNothing) {
  int32_t g = Make(3, 2);
  // With width 3 the last valid x is 2, so x = 3 is the first one refused.
  Call(ds_grid_set, {R(g), R(3), R(0), R(9)});
  EXPECT_EQ(DsCapture::Console(), "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n");
  DsCapture::Clear();
  // A refused read gives undefined rather than 0, and is expected to print the same text as a
  // refused write.
  EXPECT_TRUE(Call(ds_grid_get, {R(g), R(3), R(0)}).IsUndefined());
  EXPECT_EQ(DsCapture::Console(), "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n");
  DsCapture::Clear();
  Call(ds_grid_add, {R(g), R(-1), R(1), R(1)});
  EXPECT_EQ(DsCapture::Console(), "Grid 0, index out of bounds writing [-1,1] - size is [3,2]\n");
}

TEST_F(DsGrid, FastAccessorsStillCheckBoundsSilently) {
  int32_t g = Make(3, 2);
  Call(ds_grid_set_fast, {R(g), R(1), R(1), R(5)});
  EXPECT_EQ(CallR(ds_grid_get_fast, {R(g), R(1), R(1)}), 5);
  // (3, 0) and (0, 2) are the first cells past each edge of the 3 by 2 grid. The pair of millions
  // would give a cell number near 10^12, too big for 32 bits, so both coordinates have to be
  // checked before any offset is formed from them.
  struct Case {
    int x, y;
  } outside[] = {{3, 0}, {0, 2}, {-1, 0}, {0, -1}, {1000000, 1000000}, {INT32_MIN, 0}};
  for (const Case& c : outside) {
    Call(ds_grid_set_fast, {R(g), R(c.x), R(c.y), R(7)});
    EXPECT_TRUE(Call(ds_grid_get_fast, {R(g), R(c.x), R(c.y)}).IsUndefined()) << c.x << "," << c.y;
  }
  // Sums the whole grid: only the 5 written at (1, 1) may be there. One stray 7 landing in a cell
  // would make it 12.
  EXPECT_EQ(CallR(ds_grid_get_sum, {R(g), R(0), R(0), R(2), R(1)}), 5);
  EXPECT_EQ(DsCapture::Console(), "");
}

TEST_F(DsGrid, CellAddAndMultiplyTable) {
  int32_t g = Make(1, 1);
  // Two texts join and two numbers calculate. For mixed kinds, add replaces the cell with the new
  // value, while multiply leaves a text cell as it was.
  struct Case {
    const char* what;
    V start;
    BuiltinFunction fn;
    V value;
    V expected;
  } cases[] = {
      {"text + text joins", S("ab"), ds_grid_add, S("cd"), S("abcd")},
      {"number + number", R(2), ds_grid_add, R(3), R(5)},
      {"number + text sets", R(2), ds_grid_add, S("t"), S("t")},
      {"text + number sets", S("t"), ds_grid_add, R(4), R(4)},
      {"text * number unchanged", S("t"), ds_grid_multiply, R(4), S("t")},
      {"number * number", R(3), ds_grid_multiply, R(4), R(12)},
  };
  for (const Case& c : cases) {
    // The single cell is overwritten before each operation, so no case sees the result of the one
    // before.
    Call(ds_grid_set, {R(g), R(0), R(0), c.start});
    Call(c.fn, {R(g), R(0), R(0), c.value});
    V cell = Call(ds_grid_get, {R(g), R(0), R(0)});
    // A wrong kind ends the test here, so the branch below can read both values in the same way.
    ASSERT_EQ(cell.Kind(), c.expected.Kind()) << c.what;
    if (cell.Kind() == VALUE_STRING)
      EXPECT_EQ(cell.Str(), c.expected.Str()) << c.what;
    else
      EXPECT_EQ(cell.Real(), c.expected.Real()) << c.what;
  }
}

TEST_F(DsGrid, JoiningLongTextsHasNoLengthLimit) {
  int32_t g = Make(1, 1);
  // The joined text is 1800 characters, compared in full so that a cut at any point shows up.
  std::string a(900, 'a'), b(900, 'b');
  Call(ds_grid_set, {R(g), R(0), R(0), S(a.c_str())});
  Call(ds_grid_add, {R(g), R(0), R(0), S(b.c_str())});
  EXPECT_EQ(Call(ds_grid_get, {R(g), R(0), R(0)}).Str(), a + b);
}

TEST_F(DsGrid, DiskAndRegionCellsTable) {
  // A disk takes cells whose distance from the centre is at most the radius: radius 1 around (2,
  // 2) takes the four direct neighbours but not (1, 1), which is about 1.41 away. Radius 0 leaves
  // the centre alone, and a negative radius takes nothing.
  struct Case {
    const char* what;
    std::initializer_list<double> args;  // after the grid index, before the value
    BuiltinFunction fn;
    std::vector<std::string> cells;
  } cases[] = {
      {"disk radius 1", {2, 2, 1}, ds_grid_set_disk, {"1,2", "2,1", "2,2", "2,3", "3,2"}},
      {"disk radius 0", {2, 2, 0}, ds_grid_set_disk, {"2,2"}},
      {"negative radius", {2, 2, -1}, ds_grid_set_disk, {}},
      {"disk clipped at corner", {0, 0, 1}, ds_grid_set_disk, {"0,0", "0,1", "1,0"}},
      {"region corners reversed", {4, 4, -3, 1}, ds_grid_set_region, {}},
      {"region outside", {7, 7, 9, 9}, ds_grid_set_region, {}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh grid, since cells marked by an earlier case would otherwise show up
    // in the list.
    SetUp();
    int32_t g = Make(5, 5);
    std::vector<double> a(c.args);
    // A disk call passes a centre and a radius, a region call two corners, so the region form has
    // one more argument before the value.
    if (c.fn == ds_grid_set_disk)
      Call(c.fn, {R(g), R(a[0]), R(a[1]), R(a[2]), R(1)});
    else
      Call(c.fn, {R(g), R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(1)});
    // The reversed corners (4, 4) and (-3, 1) are put in order and clipped to x 0 to 4 and y 1 to
    // 4. Those 20 cells are generated below, in the order Marked returns them, instead of being
    // listed in the table.
    std::vector<std::string> expected = c.cells;
    if (std::string(c.what) == "region corners reversed")
      for (int x = 0; x <= 4; ++x)
        for (int y = 1; y <= 4; ++y) expected.push_back(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(Marked(g), expected) << c.what;
  }
}

TEST_F(DsGrid, ValueSearchesFindSmallestXThenSmallestY) {
  int32_t g = Make(5, 5);
  // The two matches are placed so that the search orders disagree: (3, 0) has the smaller y, (1,
  // 4) the smaller x. Finding (1, 4) shows that x decides first.
  Call(ds_grid_set, {R(g), R(3), R(0), S("v")});
  Call(ds_grid_set, {R(g), R(1), R(4), S("v")});
  EXPECT_EQ(CallR(ds_grid_value_x, {R(g), R(0), R(0), R(4), R(4), S("v")}), 1);
  EXPECT_EQ(CallR(ds_grid_value_y, {R(g), R(0), R(0), R(4), R(4), S("v")}), 4);
  EXPECT_EQ(CallR(ds_grid_value_exists, {R(g), R(0), R(0), R(4), R(4), S("w")}), 0);
  // A position search reports "not found" as -1, because 0 is a valid coordinate.
  EXPECT_EQ(CallR(ds_grid_value_x, {R(g), R(0), R(0), R(4), R(4), S("w")}), -1);
  // The disk around (3, 1) with radius 1 reaches (3, 0) but not (1, 4), so here the other match is
  // found, at y 0.
  EXPECT_EQ(CallR(ds_grid_value_disk_exists, {R(g), R(3), R(1), R(1), S("v")}), 1);
  EXPECT_EQ(CallR(ds_grid_value_disk_y, {R(g), R(3), R(1), R(1), S("v")}), 0);
}

TEST_F(DsGrid, StatisticsCountTheRightCells) {
  int32_t g = Make(3, 1);
  Call(ds_grid_set, {R(g), R(0), R(0), R(1)});
  Call(ds_grid_set, {R(g), R(1), R(0), R(2)});
  // A text that looks like a number separates the two rules: the mean is (1 + 2) / 2 = 1.5, the
  // rectangle sum 1 + 2 + 4 = 7.
  Call(ds_grid_set, {R(g), R(2), R(0), S("4")});
  EXPECT_EQ(CallR(ds_grid_get_mean, {R(g), R(0), R(0), R(2), R(0)}), 1.5);  // texts do not count
  EXPECT_EQ(CallR(ds_grid_get_sum, {R(g), R(0), R(0), R(2), R(0)}), 7);     // texts read as numbers
  // The disk covers all three cells, yet the expected sum is 1 + 2 = 3: unlike the rectangle sum,
  // it leaves the text out.
  EXPECT_EQ(CallR(ds_grid_get_disk_sum, {R(g), R(1), R(0), R(1)}), 3);
  // Radius 5 reaches far past the 3 by 1 grid; only cells that exist take part.
  EXPECT_EQ(CallR(ds_grid_get_disk_mean, {R(g), R(1), R(0), R(5)}), 1.5);
  EXPECT_EQ(CallR(ds_grid_get_min, {R(g), R(0), R(0), R(1), R(0)}), 1);
  EXPECT_TRUE(Call(ds_grid_get_max, {R(g), R(5), R(5), R(6), R(6)}).IsUndefined());  // no cell
}

TEST_F(DsGrid, MixedKindWarningOnlyWhileValidating) {
  int32_t g = Make(2, 1);
  Call(ds_grid_set, {R(g), R(0), R(0), S("a")});
  Call(ds_grid_set, {R(g), R(1), R(0), R(3)});
  // The disk maximum shares the rectangle's text; the disk minimum names itself.
  struct Case {
    BuiltinFunction fn;
    bool disk;
    const char* best;
    const char* warning;
  } cases[] = {
      {ds_grid_get_max, false, "a", "ds_grid_get_max"},
      {ds_grid_get_min, false, "3", "ds_grid_get_min"},
      {ds_grid_get_disk_max, true, "a", "ds_grid_get_max"},
      {ds_grid_get_disk_min, true, "3", "ds_grid_get_disk_min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    // The result is turned into text so that one column of the table can hold both "a" and "3".
    // The disk, centred at x 0.5 with radius 1, reaches both cells, as the rectangle does. Numbers
    // order below texts, hence 3 as minimum and "a" as maximum.
    auto run = [&] {
      V v = c.disk ? Call(c.fn, {R(g), R(0.5), R(0), R(1)}) : Call(c.fn, {R(g), R(0), R(0), R(1), R(0)});
      return v.Kind() == VALUE_STRING ? v.Str() : std::to_string(static_cast<int>(v.Real()));
    };
    // The flag is global, so each case sets it for the first run and clears it for the second,
    // which must print nothing.
    g_ValidationMode = true;
    DsCapture::Clear();
    EXPECT_EQ(run(), c.best);
    EXPECT_EQ(DsCapture::Console(), std::string("Warning:: ") + c.warning +
                                        " called on grid with mix of strings and numerical values\n");
    DsCapture::Clear();
    g_ValidationMode = false;
    run();
    EXPECT_EQ(DsCapture::Console(), "");
  }
}

TEST_F(DsGrid, RegionCopyOntoItselfOverlappingInEveryDirection) {
  // The 4 by 4 block moves by at most two cells, so source and target always overlap. With shift
  // (1, 1), a plain ascending loop would write 11 into (2, 2) and later read that cell as source,
  // spreading 11 along the diagonal. Each direction needs its own case, as a fixed loop order
  // fails only for some of them.
  struct Case {
    int dx, dy;
  } shifts[] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}, {2, 0}, {0, -2}};
  for (const Case& s : shifts) {
    SetUp();
    int32_t g = Make(6, 6);
    Number(g);
    Call(ds_grid_set_grid_region, {R(g), R(g), R(1), R(1), R(4), R(4), R(1 + s.dx), R(1 + s.dy)});
    // Shift (2, 0) sends x = 4 to 6 and shift (0, -2) sends y = 1 to -1, both outside the 6 by 6
    // grid, so those cells are skipped. No shift in the table crosses the other two edges.
    for (int x = 1; x <= 4; ++x)
      for (int y = 1; y <= 4; ++y)
        if (x + s.dx <= 5 && y + s.dy >= 0) {
          EXPECT_EQ(Get(g, x + s.dx, y + s.dy), 10 * x + y) << s.dx << "," << s.dy << " at " << x << "," << y;
        }
  }
}

TEST_F(DsGrid, RegionCopyClipsAtEveryEdge) {
  int32_t src = Make(4, 4), dst = Make(3, 3);
  Number(src);
  // With the target corner at (-1, -2), target cell (x, y) receives source cell (x + 1, y + 2). So
  // (2, 1) gets (3, 3), which is 33, while (2, 2) would need (3, 4), below the source, and keeps
  // 0.
  Call(ds_grid_set_grid_region, {R(dst), R(src), R(0), R(0), R(3), R(3), R(-1), R(-2)});
  EXPECT_EQ(Get(dst, 0, 0), 12);  // source (1, 2) lands on (0, 0)
  EXPECT_EQ(Get(dst, 2, 1), 33);
  EXPECT_EQ(Get(dst, 2, 2), 0);  // nothing from outside the source
  // Offsets added to these target corners can leave the 32-bit range; a wrapped result could land
  // inside the grid and change cells.
  Call(ds_grid_add_grid_region, {R(dst), R(src), R(0), R(0), R(3), R(3), R(INT32_MAX), R(INT32_MIN)});
  EXPECT_EQ(Get(dst, 0, 0), 12);
}

TEST_F(DsGrid, ResizeKeepsOverlapAndRefusesZero) {
  int32_t g = Make(3, 2);
  Number(g);
  // From 3 by 2 to 2 by 3: column 2 is dropped, the shared 2 by 2 corner keeps its values at the
  // same coordinates, and the new row reads 0.
  Call(ds_grid_resize, {R(g), R(2), R(3)});
  EXPECT_EQ(Get(g, 0, 0), 0);
  EXPECT_EQ(Get(g, 1, 0), 10);
  EXPECT_EQ(Get(g, 0, 1), 1);
  EXPECT_EQ(Get(g, 1, 1), 11);
  EXPECT_EQ(Get(g, 1, 2), 0);
  Call(ds_grid_resize, {R(g), R(0), R(4)});
  ASSERT_EQ(DsCapture::Reports().size(), 1u);
  EXPECT_EQ(DsCapture::Reports()[0], "F:Error: Can not resize a grid with a dimension of <=0\n");
  EXPECT_EQ(CallR(ds_grid_width, {R(g)}), 2);
}

TEST_F(DsGrid, CreateRefusesNegativeAndAbsurdSizes) {
  // 100000 by 100000 is 10^10 cells, and 2147483647 by 2 is 4294967294, which wraps to -2 in
  // signed 32 bits. The cell count therefore has to be checked in a wider type.
  struct Case {
    double w, h;
  } cases[] = {{-1, 5}, {5, -1}, {100000, 100000}, {2147483647, 2}};
  for (const Case& c : cases) {
    DsCapture::Clear();
    EXPECT_EQ(CallR(ds_grid_create, {R(c.w), R(c.h)}), -1) << c.w << "x" << c.h;
    EXPECT_EQ(DsCapture::Reports().size(), 1u);
  }
  // Getting index 0 also shows that the refused creations above used up no index.
  EXPECT_EQ(CallR(ds_grid_create, {R(0), R(0)}), 0);  // empty grids are fine
}

TEST_F(DsGrid, SortMovesWholeRowsStably) {
  int32_t g = Make(2, 4);
  // Column 1 records each row's original position, so it shows both that rows move as a unit and
  // that the two rows with key 3 stay in the order 0, 2.
  double keys[] = {3, 1, 3, 2};
  for (int y = 0; y < 4; ++y) {
    Call(ds_grid_set, {R(g), R(0), R(y), R(keys[y])});
    Call(ds_grid_set, {R(g), R(1), R(y), R(y)});
  }
  Call(ds_grid_sort, {R(g), R(0), R(1)});
  double expectAsc[][2] = {{1, 1}, {2, 3}, {3, 0}, {3, 2}};
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(Get(g, 0, y), expectAsc[y][0]);
    EXPECT_EQ(Get(g, 1, y), expectAsc[y][1]);
  }
  // A last argument of 0 sorts descending, so the largest key comes first.
  Call(ds_grid_sort, {R(g), R(0), R(0)});
  EXPECT_EQ(Get(g, 0, 0), 3);
  EXPECT_EQ(Get(g, 0, 3), 1);
  Call(ds_grid_sort, {R(g), R(5), R(1)});  // a column outside: nothing
  EXPECT_EQ(Get(g, 0, 0), 3);
}

TEST_F(DsGrid, ShuffleWithFixedSeedIsRepeatable) {
  auto shuffled = [&]() {
    int32_t g = Make(4, 3);
    Number(g);
    // Seeded right before the shuffle, so both runs draw the same random sequence.
    WellRandomSeed(99);
    Call(ds_grid_shuffle, {R(g)});
    std::vector<double> cells;
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 3; ++y) cells.push_back(Get(g, x, y));
    Call(ds_grid_destroy, {R(g)});
    return cells;
  };
  std::vector<double> a = shuffled();
  EXPECT_EQ(a, shuffled());
  // The values must survive the shuffle: the original cells add up to 12 + 180 = 192, and a lost
  // or doubled cell would normally change that.
  double sum = 0;
  for (double d : a) sum += d;
  EXPECT_EQ(sum, 4 * (0 + 1 + 2) + 3 * (0 + 10 + 20 + 30));
}

TEST_F(DsGrid, CopyOntoItselfAndClear) {
  int32_t g = Make(2, 2);
  Call(ds_grid_set, {R(g), R(1), R(1), S("kept")});
  // Source and target are the same grid, so releasing the target's cells before reading the source
  // would lose the text.
  Call(ds_grid_copy, {R(g), R(g)});
  EXPECT_EQ(Call(ds_grid_get, {R(g), R(1), R(1)}).Str(), "kept");
  Call(ds_grid_clear, {R(g), S("all")});
  EXPECT_EQ(Call(ds_grid_get, {R(g), R(0), R(0)}).Str(), "all");
}

TEST_F(DsGrid, TextFormGoesColumnByColumn) {
  int32_t g = Make(2, 2);
  Number(g);
  // Each 32-bit field is written as eight hex digits, lowest byte first: 602 is 0x25A and becomes
  // 5A020000. A number cell takes 24 digits, eight for its kind and sixteen for the double, so the
  // second cell starts 24 digits after the header.
  V text = Call(ds_grid_write, {R(g)});
  // tag 602, width 2, height 2, then (0,0), (0,1), (1,0), (1,1)
  EXPECT_EQ(text.Str().substr(0, 24), "5A0200000200000002000000");
  EXPECT_EQ(text.Str().substr(24 + 24, 24), "00000000000000000000F03F");  // (0,1) = 1
  // Starts at a different size, so reading has to replace the dimensions as well as the cells.
  int32_t h = Make(1, 1);
  Call(ds_grid_read, {R(h), text});
  EXPECT_EQ(CallR(ds_grid_width, {R(h)}), 2);
  EXPECT_EQ(Get(h, 1, 0), 10);
  EXPECT_EQ(Get(h, 0, 1), 1);
  EXPECT_EQ(Get(h, 1, 1), 11);
}

// Called through the gate with a valid grid and every other argument undefined, each built-in names
// its bad arguments in order and each once: the corners, centres and columns from the first to the
// last, the value an operation converts by its own position, and the grid index (re-used by the
// out-of-bounds text and by destroy) only once.
TEST_F(DsGrid, BadArgumentsAreNamedInOrderAndOnceThroughTheGate) {
  // The table is emptied before registering and again at the end, so that entries do not carry
  // over between tests.
  Function_FreeTable();
  RegisterDataStructureFunctions();
  // Runs a built-in by name and returns the argument numbers it complained about, such as " 2 3
  // 4", in report order and with repeats kept.
  auto call = [](const char* name, std::vector<V> args) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    std::vector<RValue*> pointers;
    // The loop needs a reference: the pointers must refer to the elements of the vector, which
    // outlives the call, not to a loop copy.
    for (V& a : args) pointers.push_back(&a.v);
    V result;
    DsCapture::Clear();
    CallBuiltinByIndex(nullptr, nullptr, &result.v, int32_t(args.size()), index, pointers.data());
    std::string named;
    // The argument number follows the prefix directly, and atoi stops at the first character after
    // its digits. Reports with another prefix are ignored.
    const std::string prefix = std::string("RT:") + name + " argument ";
    for (const std::string& r : DsCapture::Reports())
      if (r.compare(0, prefix.size(), prefix) == 0)
        named += " " + std::to_string(std::atoi(r.c_str() + prefix.size()));
    return named;
  };
  const int32_t g = Make(1, 1);  // grid 0: an undefined index reads as 0, which names it
  Call(ds_grid_set, {R(g), R(0), R(0), R(2)});
  struct Case {
    const char* name;
    int argc;
    int defined;  // the arguments given as grid g, from the first
    const char* named;
  } cases[] = {
      {"ds_grid_add", 4, 1, " 2 3 4"},
      {"ds_grid_multiply", 4, 1, " 2 3 4"},
      {"ds_grid_set_region", 6, 1, " 2 3 4 5"},  // set converts nothing
      {"ds_grid_add_region", 6, 1, " 2 3 4 5 6"},
      {"ds_grid_multiply_disk", 5, 1, " 2 3 4 5"},
      {"ds_grid_add_grid_region", 8, 2, " 3 4 5 6 7 8"},
      {"ds_grid_get_sum", 5, 1, " 2 3 4 5"},
      {"ds_grid_get_max", 5, 1, " 2 3 4 5"},
      {"ds_grid_get_disk_mean", 4, 1, " 2 3 4"},
      {"ds_grid_get_disk_min", 4, 1, " 2 3 4"},
      {"ds_grid_value_y", 6, 1, " 2 3 4 5"},
      {"ds_grid_value_disk_exists", 5, 1, " 2 3 4"},
      {"ds_grid_sort", 3, 1, " 2 3"},
      {"ds_grid_set", 4, 0, " 1 2 3"},
      {"ds_grid_add", 4, 0, " 1 2 3 4"},
  };
  for (const Case& c : cases) {
    std::vector<V> args(size_t(c.argc));
    // The grid-to-grid call has two leading grid arguments, so it gets g twice.
    for (int i = 0; i < c.defined; i++) args[size_t(i)] = R(g);
    EXPECT_EQ(call(c.name, args), c.named) << c.name;
    Call(ds_grid_set, {R(g), R(0), R(0), R(2)});  // a number again for the next operation
  }
  // Outside the grid: the index is named once, and the text names the grid it read.
  EXPECT_EQ(call("ds_grid_set", {U(), R(3), R(0), R(1)}), " 1");
  EXPECT_EQ(DsCapture::Console(), "Grid 0, index out of bounds writing [3,0] - size is [1,1]\n");
  EXPECT_EQ(call("ds_grid_add", {U(), R(3), R(0), R(1)}), " 1");
  EXPECT_EQ(DsCapture::Console(), "Grid 0, index out of bounds writing [3,0] - size is [1,1]\n");
  for (const char* destroy :
       {"ds_grid_destroy", "ds_stack_destroy", "ds_queue_destroy", "ds_priority_destroy"}) {
    // Cuts the middle out of the name: "ds_stack_destroy" has "_destroy" at 8, so five characters
    // from position 3 give "stack".
    const std::string kind = std::string(destroy).substr(3, std::string(destroy).find("_destroy") - 3);
    // An undefined index reads as 0, so a structure must exist at index 0 to be destroyed. The
    // grid made above already does.
    if (kind != "grid")
      Call(kind == "stack" ? ds_stack_create : kind == "queue" ? ds_queue_create : ds_priority_create, {});
    EXPECT_EQ(call(destroy, {U()}), " 1") << destroy;
  }
  Function_FreeTable();
}
