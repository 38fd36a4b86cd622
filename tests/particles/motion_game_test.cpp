// Motion planning through the built-ins inside a game built with the builder: the obstacle rule on
// real instances (solid ones, all of them, one object), grids marked under instances with and
// without their precise masks, grid paths into path assets, and the grid's copy into a ds_grid.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/value.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "assets/path.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

namespace {

Picture Square(int32_t size, uint32_t colour) {
  Picture p;
  p.width = p.height = size;
  p.pixels.assign(size_t(size) * size_t(size), colour);
  return p;
}

Picture Disc(int32_t size, uint32_t colour) {
  Picture p = Square(size, 0);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
      if (dx * dx + dy * dy < size * size) p.pixels[size_t(y) * size_t(size) + size_t(x)] = colour;
    }
  return p;
}

// 160 x 120: a solid wall (16 x 16, id 100001) at (64, 0), a mover (8 x 8 about its centre, 100002)
// at (20, 8), a round non-solid rock (a precise 32 x 32 disc, 100003) with its top-left at (100, 60).
GameDescription Game() {
  GameDescription g;
  g.header.gameName = "motiontest";
  g.header.width = 160;
  g.header.height = 120;
  SpriteDescription wall, mover, rock;
  wall.name = "sWall";
  wall.frames = {Square(16, 0xFF808080u)};
  mover.name = "sMover";
  mover.frames = {Square(8, 0xFF40C040u)};
  mover.originX = mover.originY = 4;
  rock.name = "sRock";
  rock.frames = {Disc(32, 0xFF806040u)};
  rock.precise = true;
  g.sprites = {wall, mover, rock};
  ObjectDescription oWall, oMover, oRock;
  oWall.name = "oWall", oWall.sprite = 0, oWall.solid = true;
  oMover.name = "oMover", oMover.sprite = 1;
  oRock.name = "oRock", oRock.sprite = 2;
  g.objects = {oWall, oMover, oRock};
  RoomDescription room;
  room.name = "rMotion";
  room.width = 160;
  room.height = 120;
  auto place = [](const char* object, int32_t x, int32_t y, int32_t id) {
    InstanceDescription i;
    i.object = object, i.x = x, i.y = y, i.id = id;
    return i;
  };
  room.instances = {place("oWall", 64, 0, 100001), place("oMover", 20, 8, 100002),
                    place("oRock", 100, 60, 100003)};
  g.rooms = {room};
  return g;
}

class MotionGame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ok = BuiltGame_Start(Game(), &error); }
  static void TearDownTestSuite() { BuiltGame_Stop(); }
  void SetUp() override {
    ASSERT_TRUE(ok) << error;
    mover = InstanceById(100002);
    ASSERT_NE(mover, nullptr);
    mover->SetPosition(20, 8);
  }
  static bool ok;
  static std::string error;
  CInstance* mover = nullptr;
};
bool MotionGame::ok = false;
std::string MotionGame::error;

TEST_F(MotionGame, StepsMeetSolidInstancesAllInstancesOrOneObject) {
  // Toward (120, 8) in steps of 8: the wall's box covers x 64 .. 79, the mover reaches 4 pixels out.
  for (int i = 0; i < 10; i++) Call("mp_linear_step", {120, 8, 8, 0}, mover, mover);
  EXPECT_EQ(mover->x, 60);  // the next step (68) would meet the solid wall
  EXPECT_FLOAT_EQ(mover->direction, 0);
  // Only the rock counts: the wall is passed through.
  for (int i = 0; i < 10; i++) Call("mp_linear_step_object", {120, 8, 8, 2}, mover, mover);
  EXPECT_EQ(mover->x, 120);
  // With every instance counting, the rock blocks a goal inside it (only the place reached is tested).
  mover->SetPosition(20, 70);
  EXPECT_EQ(Call("mp_linear_step", {110, 70, 200, 1}, mover, mover), 1);  // a blocked last step is still true
  EXPECT_EQ(mover->x, 20);
  EXPECT_EQ(Call("mp_linear_step", {110, 70, 200, 0}, mover, mover), 1);  // the rock is not solid
  EXPECT_EQ(mover->x, 110);

  // The potential field goes round the wall.
  mover->SetPosition(20, 8);
  Call("mp_potential_settings", {60, 10, 2, 1});
  double reached = 0;
  for (int i = 0; i < 200 && !reached; i++) reached = Call("mp_potential_step", {120, 8, 4, 0}, mover, mover);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(mover->x, 120);
  Call("mp_potential_settings", {30, 10, 3, 1});

  // A planned path leaves the mover where it was.
  double path = Call("path_add", {});
  mover->SetPosition(20, 8);
  EXPECT_EQ(Call("mp_linear_path", {path, 120, 8, 8, 0}, mover, mover), 0);
  EXPECT_EQ(Path_Data(int32_t(path))->GetNumber(), 6);  // 20, 28, 36, 44, 52, 60
  EXPECT_EQ(mover->x, 20);
  Call("path_delete", {path});
}

TEST_F(MotionGame, GridsUnderInstancesPathsAndTheirDsGridCopy) {
  double g = Call("mp_grid_create", {0, 0, 20, 15, 8, 8});
  ASSERT_EQ(g, 0);
  Call("mp_grid_add_instances", {g, 0, 0});  // the wall, by its box: cells (8 .. 9, 0 .. 1)
  Call("mp_grid_add_instances", {g, 2, 1});  // the rock, by its disc: its box's corner cells stay free
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 9, 1}), -1);
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 10, 0}), 0);
  // The rock's box is 100 .. 131 by 60 .. 91: columns 12 .. 16, rows 7 .. 11.
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 14, 9}), -1);
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 12, 7}), 0);  // corners the disc does not reach
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 16, 11}), 0);
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 12, 9}), -1);
  Call("mp_grid_clear_all", {g});
  Call("mp_grid_add_instances", {g, 2, 0});  // by its box
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 12, 7}), -1);
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 16, 11}), -1);
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 17, 11}), 0);

  double path = Call("path_add", {});
  EXPECT_EQ(Call("mp_grid_path", {g, path, 8, 56, 152, 56, 1}), 1);
  const CPath* p = Path_Data(int32_t(path));
  ASSERT_GE(p->GetNumber(), 2);
  EXPECT_EQ(p->GetPoint(0).x, 8);
  EXPECT_EQ(p->GetPoint(p->GetNumber() - 1).x, 152);
  for (int32_t i = 1; i + 1 < p->GetNumber(); i++)
    EXPECT_NE(Call("mp_grid_get_cell",
                   {g, double(int32_t(p->GetPoint(i).x) / 8), double(int32_t(p->GetPoint(i).y) / 8)}),
              -1);
  EXPECT_EQ(Call("mp_grid_path", {g, path, 116, 76, 8, 8, 1}), 0);  // starts inside the rock

  double small = Call("ds_grid_create", {3, 3});
  double fits = Call("ds_grid_create", {20, 15});
  Call("ds_grid_set", {small, 0, 0, 7});
  Call("mp_grid_to_ds_grid", {g, small});
  EXPECT_EQ(LastError().find("Error, grid sizes do not match (mp_grid_to_ds_grid) ") != std::string::npos,
            true);
  EXPECT_EQ(Call("ds_grid_get", {small, 0, 0}), 7);  // nothing copied
  Call("mp_grid_to_ds_grid", {g, fits});
  EXPECT_EQ(Call("ds_grid_get", {fits, 14, 9}), -1);
  EXPECT_EQ(Call("ds_grid_get", {fits, 0, 0}), 0);
  Call("mp_grid_to_ds_grid", {g + 3, fits});
  EXPECT_NE(LastError().find("Invalid source or destination grid"), std::string::npos);
  Call("ds_grid_destroy", {small});
  Call("ds_grid_destroy", {fits});
  Call("path_delete", {path});
  Call("mp_grid_destroy", {g});
  EXPECT_EQ(Call("mp_grid_create", {0, 0, 2, 2, 8, 8}), 0);  // the id again
  Call("mp_grid_destroy", {0});
}

// Grids and paths that do not exist, through the built-ins: the grid built-ins answer their defaults
// silently; only a missing path and the ds_grid copy report, each in its own words and nothing more.
TEST_F(MotionGame, MissingGridsAndPathsAnswerDefaultsAndOnlyThePathAndTheCopyReport) {
  const uint8_t abortBefore = ErrorAbort;  // an earlier fatal error would hide every later report
  ErrorAbort = 0;
  auto reported = []() {
    std::string r = LastError();
    size_t from = r.find("\n\n\n"), to = r.find("\n#", from == std::string::npos ? 0 : from);
    return from == std::string::npos || to == std::string::npos ? r : r.substr(from + 3, to - from - 3);
  };
  double g = Call("mp_grid_create", {0, 0, 2, 2, 8, 8});
  double path = Call("path_add", {});
  double wrongSize = Call("ds_grid_create", {3, 2});
  const double missing = g + 5;
  const std::string invalid = "Invalid source or destination grid";
  struct Case {
    const char* name;
    std::vector<double> args;
    std::string report;  // "" for none
    double result;       // 0 also stands for a result left undefined
  } cases[] = {
      {"mp_grid_get_cell", {missing, 0, 0}, "", -1},
      {"mp_grid_get_cell", {-1, 0, 0}, "", -1},
      {"mp_grid_get_cell", {g, 2, 0}, "", -1},
      {"mp_grid_get_cell", {g, 0, -1}, "", -1},
      {"mp_grid_add_cell", {missing, 0, 0}, "", 0},
      {"mp_grid_add_cell", {g, 5, 5}, "", 0},
      {"mp_grid_clear_cell", {missing, 0, 0}, "", 0},
      {"mp_grid_add_rectangle", {missing, 0, 0, 8, 8}, "", 0},
      {"mp_grid_clear_rectangle", {missing, 0, 0, 8, 8}, "", 0},
      {"mp_grid_clear_all", {missing}, "", 0},
      {"mp_grid_add_instances", {missing, 0, 0}, "", 0},
      {"mp_grid_draw", {missing}, "", 0},
      {"mp_grid_destroy", {missing}, "", 0},
      {"mp_grid_path", {missing, path, 4, 4, 12, 12, 1}, "", 0},
      {"mp_grid_path", {g, path, 4, 4, 40, 4, 1}, "", 0},  // the goal lies outside the grid
      {"mp_grid_path", {g, path + 7, 4, 4, 12, 12, 1}, "Trying to assign to a non-existing path.", 0},
      {"mp_grid_to_ds_grid", {missing, wrongSize}, invalid, 0},
      {"mp_grid_to_ds_grid", {g, wrongSize + 9}, invalid, 0},
      {"mp_grid_to_ds_grid", {g, wrongSize}, "Error, grid sizes do not match (mp_grid_to_ds_grid) ", 0},
  };
  for (const Case& c : cases) {
    ValueFree(&ErrorLast);
    EXPECT_EQ(Call(c.name, c.args, mover, mover), c.result) << c.name;
    EXPECT_EQ(LastError().empty() ? "" : reported(), c.report) << c.name;
  }
  EXPECT_EQ(Path_Data(int32_t(path))->GetNumber(), 0);  // no failed search wrote the path
  // A cell size below 1 makes no grid: a console line says so.
  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  EXPECT_EQ(Call("mp_grid_create", {0, 0, 4, 4, 0, 8}), -1);
  ReleaseConsole = saved;
  EXPECT_EQ(console.text, "mp_grid_create :: a grid of 4 x 4 cells of 0 x 8 is not made\n");
  Call("ds_grid_destroy", {wrongSize});
  Call("path_delete", {path});
  Call("mp_grid_destroy", {g});
  ErrorAbort = abortBefore;
}

}  // namespace
