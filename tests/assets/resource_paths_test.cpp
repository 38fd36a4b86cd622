// The path built-ins over the path table: registration, getters of absent paths, editing through the
// built-ins, and the reports of the failing forms.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "core/function_table.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "assets/path.h"
#include "assets/resource_sprites.h"
#include "tests/support/builtin_call.h"

namespace {

// Calls the path functions by their script names and checks both the numbers they return and the
// error text they leave. Each test starts from an empty path table and a function table holding
// just what the path registration adds, which lets the first test expect an exact count. Tests
// make their own path with path_add and pass its handle as the first argument; 99 stands for a
// path that was not made. TearDown empties the tables and the report again, so nothing carries
// over into the next test.
class PathBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_SetHeadless(true);
    g_RunnerFlags.noDialogs = true;
    ErrorReport_Reset();
    Path_Clear();
    Function_FreeTable();
    Resource_RegisterPathFunctions();
  }
  void TearDown() override {
    Function_FreeTable();
    Path_Clear();
    ErrorReport_Reset();
  }
};

TEST_F(PathBuiltins, RegisteredOnceEachWithTheSharedNameFunction) {
  EXPECT_EQ(Function_Count(), 34);
  int32_t a = -1, b = -1;
  ASSERT_TRUE(Function_Find("path_name", &a));
  ASSERT_TRUE(Function_Find("path_get_name", &b));
  BuiltinFunction fa = nullptr, fb = nullptr;
  Function_GetEntry(a, nullptr, &fa, nullptr, nullptr);
  Function_GetEntry(b, nullptr, &fb, nullptr, nullptr);
  EXPECT_EQ(fa, fb);
}

TEST_F(PathBuiltins, EditingAndGetters) {
  double p = Call("path_add", {});
  ASSERT_GE(p, 0);
  Call("path_set_kind", {p, 0});
  Call("path_set_closed", {p, 0});
  Call("path_add_point", {p, 0, 0, 100});
  Call("path_add_point", {p, 100, 0, 100});
  Call("path_add_point", {p, 100, 50, 100});
  // The three points make a leg of 100 across and one of 50 down. The path is open, so no edge
  // back to the start adds to the 150.
  EXPECT_EQ(Call("path_get_number", {p}), 3);
  EXPECT_EQ(Call("path_get_length", {p}), 150);
  EXPECT_EQ(Call("path_get_x", {p, 0.5}), 75);  // 75 of 150 along the open path
  EXPECT_EQ(Call("path_get_time", {p, 0.5}), Path_Data(int32_t(p))->GetTime() * 0.5);
  EXPECT_EQ(Call("path_get_point_x", {p, 100}), 0);  // the default point
  EXPECT_EQ(Call("path_get_point_speed", {p, 100}), 1);
  Call("path_shift", {p, 10, 20});
  // The third point was added at y 50, and the shift of 20 moves it to 70.
  EXPECT_EQ(Call("path_get_point_y", {p, 2}), 70);

  const struct {
    const char* name;
    double expect;
  } absent[] = {{"path_exists", 0},     {"path_get_length", -1}, {"path_get_kind", -1},
                {"path_get_closed", 0}, {"path_get_number", -1}, {"path_get_precision", -1}};
  for (const auto& c : absent) EXPECT_EQ(Call(c.name, {99}), c.expect) << c.name;
  EXPECT_EQ(Call("path_get_point_x", {99, 0}), -1);
}

TEST_F(PathBuiltins, FailingFormsReport) {
  double p = Call("path_add", {});
  Call("path_add_point", {p, 5, 5, 100});
  EXPECT_EQ(Call("path_duplicate", {99}), 0);
  EXPECT_NE(LastError().find("Trying to duplicate non-existing path."), std::string::npos);
  Call("path_append", {p, 99});
  EXPECT_NE(LastError().find("Appending a non-existing path."), std::string::npos);
  // The refused append left the target as it was, with its one point.
  EXPECT_EQ(Call("path_get_number", {p}), 1);
  Call("path_append", {99, p});
  EXPECT_NE(LastError().find("Appending to non-existing path."), std::string::npos);
  EXPECT_EQ(Call("path_delete", {p}), 1);
  // The handle is stale after the first delete, so the second finds no path.
  EXPECT_EQ(Call("path_delete", {p}), 0);
  EXPECT_NE(LastError().find("Trying to delete non-existing path."), std::string::npos);
}

}  // namespace
