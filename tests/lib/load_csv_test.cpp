// load_csv: the file is read from the save area first, else beside the program; a name that is
// not a string is reported and gives -1.
#include "ds/ds_builtins.h"
#include "lib/json_builtins.h"
#include "tests/lib/file_fixture.h"

using namespace filetest;

class LoadCsv : public FileTest {};

TEST_F(LoadCsv, ReadsTheSaveAreaFirstThenBesideTheProgram) {
  Put(data + "table.csv", "a,b\n1,2\n");
  Put(data + "only_here.csv", "x,\"y,z\"\n");
  Put(save + "table.csv", "player,score\nann,7\n");
  struct Case {
    const char* name;
    int32_t x, y;
    const char* want;  // nullptr: no grid
  } cases[] = {
      {"table.csv", 1, 1, "7"},        // the player's copy wins
      {"only_here.csv", 1, 0, "y,z"},  // a quoted field keeps its comma
      {"missing.csv", 0, 0, nullptr},
      {"../outside.csv", 0, 0, nullptr},
  };
  Put(root + "/outside.csv", "a\n");
  for (const Case& c : cases) {
    double grid = CallReal(F_load_csv, {S(c.name)});
    if (!c.want) {
      EXPECT_EQ(grid, -1) << c.name;
      continue;
    }
    ASSERT_GE(grid, 0) << c.name;
    EXPECT_EQ(CallText(ds_grid_get, {R(grid), R(c.x), R(c.y)}), c.want) << c.name;
    CallReal(ds_grid_destroy, {R(grid)});
  }
  EXPECT_EQ(TakeError(), "");
}

TEST_F(LoadCsv, ANumberIsReportedAndGivesMinusOne) {
  EXPECT_EQ(CallReal(F_load_csv, {R(3)}), -1);
  EXPECT_NE(TakeError().find("load_csv - parameter should be a filename"), std::string::npos);
}
