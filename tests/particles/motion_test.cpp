// Motion planning: grid path finding (the 3 x 3 gap, the same cell, refused starts and goals, the
// tie-break order, a search whose queue grows past 4,096 entries, cells put back after a search,
// rectangles, refused grid sizes) and the linear and potential-field planners with the place tests
// answered by the test (the trial order of the default settings, look-ahead refusal, the turn on the
// spot, paths into walls and unreachable goals).
#include "world/motion.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "world/instance.h"
#include "assets/path.h"
#include "motion/motion_grid.h"
#include "motion/motion_planning.h"
#include "tests/support/builtin_call.h"

namespace {

struct Point {
  float x, y;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }

std::vector<Point> Points(int32_t path) {
  std::vector<Point> out;
  const CPath* p = Path_Data(path);
  for (int32_t i = 0; p && i < p->GetNumber(); i++) out.push_back({p->GetPoint(i).x, p->GetPoint(i).y});
  return out;
}

class MotionGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    Motion_GridFreeAll();
    path = Path_Add();
  }
  void TearDown() override {
    Path_Delete(path);
    Motion_GridFreeAll();
  }
  // Every cell 0 or -1.
  static bool OnlyFreeOrForbidden(int32_t g) {
    const CGrid* grid = Motion_GridGet(g);
    for (int32_t v : grid->cells)
      if (v != 0 && v != -1) return false;
    return true;
  }
  int32_t path = -1;
};

TEST_F(MotionGrid, TheGapInTheMiddleColumnWithAndWithoutDiagonals) {
  int32_t g = Motion_GridCreate(0, 0, 3, 3, 10, 10);
  Motion_GridAddCell(g, 1, 0);
  Motion_GridAddCell(g, 1, 1);
  const std::vector<Point> route = {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}, {25, 15}, {25, 5}};
  for (bool diagonal : {false, true}) {
    ASSERT_TRUE(Motion_GridPath(g, path, 5, 5, 25, 5, diagonal));
    EXPECT_EQ(Points(path), route) << diagonal;  // down, through the gap, up: no corner cut
    EXPECT_EQ(Path_Data(path)->GetKind(), 0);
    EXPECT_FALSE(Path_Data(path)->GetClosed());
    EXPECT_EQ(Path_Data(path)->GetPoint(1).speed, 100);
    EXPECT_TRUE(OnlyFreeOrForbidden(g));
  }
}

TEST_F(MotionGrid, SameCellRefusedEndsAndUnreachableGoalsLeaveThePathAlone) {
  int32_t g = Motion_GridCreate(100, 50, 4, 4, 8, 8);
  ASSERT_TRUE(Motion_GridPath(g, path, 101, 51, 107, 57, true));
  EXPECT_EQ(Points(path), (std::vector<Point>{{101, 51}, {107, 57}}));
  Motion_GridAddCell(g, 0, 0);
  Motion_GridAddCell(g, 2, 0);
  Motion_GridAddCell(g, 2, 1);
  Motion_GridAddCell(g, 2, 2);
  Motion_GridAddCell(g, 2, 3);
  struct Case {
    int32_t sx, sy, gx, gy;
  };
  const Case refused[] = {
      {101, 51, 110, 60},  // start on a forbidden cell
      {110, 60, 132, 60},  // goal just outside (right edge)
      {99, 60, 110, 60},   // start just outside (left edge)
      {110, 60, 130, 60},  // goal beyond the wall: not reachable
      {110, 60, 117, 51},  // goal on a forbidden cell
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(Motion_GridPath(g, path, c.sx, c.sy, c.gx, c.gy, true)) << c.sx << " " << c.gx;
    EXPECT_EQ(Points(path), (std::vector<Point>{{101, 51}, {107, 57}}));
    EXPECT_TRUE(OnlyFreeOrForbidden(g));
  }
  EXPECT_FALSE(Motion_GridPath(g + 1, path, 110, 60, 110, 60, true));
  EXPECT_FALSE(Motion_GridPath(g, -1, 110, 60, 110, 60, true));
}

TEST_F(MotionGrid, TheBacktrackOrderDecidesBetweenEquallyShortRoutes) {
  int32_t g = Motion_GridCreate(0, 0, 3, 3, 10, 10);
  // Without diagonals: from the goal, left before right before up before down: the route runs down
  // the left side and along the bottom.
  ASSERT_TRUE(Motion_GridPath(g, path, 5, 5, 25, 25, false));
  EXPECT_EQ(Points(path), (std::vector<Point>{{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}}));
  // From (2, 0) to (0, 2): right before up leads the backtrack along the bottom and up the right side.
  ASSERT_TRUE(Motion_GridPath(g, path, 25, 5, 5, 25, false));
  EXPECT_EQ(Points(path), (std::vector<Point>{{25, 5}, {25, 15}, {25, 25}, {15, 25}, {5, 25}}));
  // With diagonals: straight across the middle.
  ASSERT_TRUE(Motion_GridPath(g, path, 5, 5, 25, 25, true));
  EXPECT_EQ(Points(path), (std::vector<Point>{{5, 5}, {15, 15}, {25, 25}}));
}

TEST_F(MotionGrid, NoRouteCutsAForbiddenCornerWhereALowerMarkLiesAcrossIt) {
  // The goal (0, 2) is reached from (1, 1); (1, 3) holds the same mark but lies across the corner of
  // the forbidden (0, 3), and the first diagonal the backtrack looks at leads there.
  int32_t g = Motion_GridCreate(0, 0, 4, 4, 10, 10);
  Motion_GridAddCell(g, 0, 3);
  Motion_GridAddCell(g, 3, 0);
  Motion_GridAddCell(g, 2, 2);
  ASSERT_TRUE(Motion_GridPath(g, path, 35, 25, 5, 25, true));
  EXPECT_EQ(Points(path), (std::vector<Point>{{35, 25}, {35, 15}, {25, 15}, {15, 15}, {5, 25}}));
}

TEST_F(MotionGrid, ALargeGridIsSearchedAndItsQueueGrowsPast4096) {
  int32_t g = Motion_GridCreate(0, 0, 1100, 1100, 2, 2);
  ASSERT_GE(g, 0);
  ASSERT_TRUE(Motion_GridPath(g, path, 1100, 1100, 1, 1, true));
  EXPECT_GE(Motion_GridQueueCapacity(), 8192);
  EXPECT_EQ(Path_Data(path)->GetNumber(), 551);  // 549 diagonal cells between the two ends
  EXPECT_TRUE(OnlyFreeOrForbidden(g));
}

TEST_F(MotionGrid, RectanglesIdsCellsAndRefusedSizes) {
  int32_t a = Motion_GridCreate(10, 10, 5, 4, 10, 10);
  Motion_GridAddRectangle(a, 44, 25, 21, 11);  // corners in either order
  int32_t b = Motion_GridCreate(10, 10, 5, 4, 10, 10);
  Motion_GridAddRectangle(b, 21, 11, 44, 25);
  EXPECT_EQ(Motion_GridGet(a)->cells, Motion_GridGet(b)->cells);
  EXPECT_EQ(Motion_GridGetCell(a, 1, 0), -1);
  EXPECT_EQ(Motion_GridGetCell(a, 3, 1), -1);
  EXPECT_EQ(Motion_GridGetCell(a, 4, 1), 0);
  EXPECT_EQ(Motion_GridGetCell(a, 0, 0), 0);
  Motion_GridClearAll(b);
  Motion_GridAddRectangle(b, 61, 0, 90, 90);  // wholly right of the grid
  Motion_GridAddRectangle(b, 0, 51, 90, 90);  // wholly below
  EXPECT_EQ(Motion_GridGet(b)->cells, std::vector<int32_t>(20, 0));
  Motion_GridAddRectangle(b, 3, 3, 5, 5);  // ends less than a cell left of and above the grid
  EXPECT_EQ(Motion_GridGetCell(b, 0, 0), -1);
  Motion_GridClearRectangle(a, 0, 0, 100, 100);
  EXPECT_EQ(Motion_GridGet(a)->cells, std::vector<int32_t>(20, 0));
  Motion_GridAddCell(a, 5, 0);  // outside: nothing
  Motion_GridClearCell(a, -1, 0);
  EXPECT_EQ(Motion_GridGetCell(a, 5, 0), -1);
  EXPECT_EQ(Motion_GridGetCell(a + 5, 0, 0), -1);

  Motion_GridDestroy(a);
  EXPECT_EQ(Motion_GridCreate(0, 0, 1, 1, 1, 1), a);  // the freed id again

  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  EXPECT_EQ(Motion_GridCreate(0, 0, 5, 5, 0, 10), -1);         // would divide by zero
  EXPECT_EQ(Motion_GridCreate(0, 0, -5, 5, 10, 10), -1);       // would under-allocate
  EXPECT_EQ(Motion_GridCreate(0, 0, 70000, 70000, 1, 1), -1);  // 4.9 billion cells
  ReleaseConsole = saved;
  EXPECT_EQ(console.writes.size(), 3u);
  EXPECT_EQ(Motion_GridCreate(0, 0, 0, 0, 10, 10), 2);  // an empty grid is harmless
}

// ---- linear and potential-field motion ----

// The place tests the planners ask, answered by a rule of the test.
std::vector<Point> g_Asked;
bool (*g_Blocked)(float x, float y) = nullptr;
bool FreeTest(CInstance*, float x, float y, int32_t, bool) {
  g_Asked.push_back({x, y});
  return !(g_Blocked && g_Blocked(x, y));
}

class MotionPlanning : public ::testing::Test {
 protected:
  void SetUp() override {
    Motion_SetFreeTest(FreeTest);
    Motion_PotentialSettings(30, 10, 3, true);
    g_Asked.clear();
    g_Blocked = nullptr;
    inst = new CInstance(0, 0, 0, -1, false);
    path = Path_Add();
  }
  void TearDown() override {
    delete inst;
    Path_Delete(path);
    Motion_SetFreeTest(nullptr);
    Motion_PotentialSettings(30, 10, 3, true);
  }
  // The direction of each look-ahead place asked (every other place asked by a trial).
  std::vector<float> TrialDirections(float x, float y) {
    std::vector<float> out;
    for (size_t i = 0; i < g_Asked.size(); i += 1) {
      float d = Motion_PointDirection(x, y, g_Asked[i].x, g_Asked[i].y);
      out.push_back(std::round(d));
    }
    return out;
  }
  CInstance* inst = nullptr;
  int32_t path = -1;
};

TEST_F(MotionPlanning, PointDirections) {
  struct Case {
    float x2, y2, d;
  };
  const Case cases[] = {{0, 5, 270}, {0, -5, 90}, {1, -1, 45}, {0, 0, 0}, {-3, 0, 180}, {1, 1, 315}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(Motion_PointDirection(0, 0, c.x2, c.y2), c.d) << c.x2 << "," << c.y2;
}

TEST_F(MotionPlanning, LinearStepsAlongAFreeLineAndStopsAtAWall) {
  inst->SetPosition(0, 0);
  for (int i = 1; i <= 3; i++) {
    EXPECT_FALSE(Motion_LinearStep(inst, 0, -25, 8, -3, false));
    EXPECT_FLOAT_EQ(inst->y, -8.0f * i);
    EXPECT_FLOAT_EQ(inst->direction, 90);
  }
  EXPECT_TRUE(Motion_LinearStep(inst, 0, -25, 8, -3, false));
  EXPECT_EQ(inst->y, -25);
  EXPECT_TRUE(Motion_LinearStep(inst, 0, -25, 8, -3, false));  // on the goal: true, nothing asked
  EXPECT_EQ(g_Asked.size(), 4u);

  // A wall on the goal one step away: no move, yet true.
  g_Blocked = [](float x, float y) { return x >= 10; };
  inst->SetPosition(5, 0);
  EXPECT_TRUE(Motion_LinearStep(inst, 12, 0, 8, -3, false));
  EXPECT_EQ(inst->x, 5);
}

TEST_F(MotionPlanning, PotentialStepTriesBothSidesWithinTheTurnAndThenTurnsOnTheSpot) {
  Motion_SetDirection(inst, 0);
  g_Blocked = [](float, float) { return true; };
  EXPECT_FALSE(Motion_PotentialStep(inst, 100, 0, 4, -3, false));
  // Only the look-ahead places are asked, each refused: 0 (twice, as -0 and +0), -10, +10, -20, +20,
  // -30, +30 degrees; the wider trials turn more than 30 degrees and ask nothing.
  EXPECT_EQ(TrialDirections(0, 0), (std::vector<float>{0, 0, 350, 10, 340, 20, 330, 30}));
  EXPECT_FLOAT_EQ(inst->direction, 30);  // turned on the spot by the largest rotation
  EXPECT_EQ(inst->x, 0);

  Motion_PotentialSettings(30, 10, 3, false);
  Motion_SetDirection(inst, 0);
  EXPECT_FALSE(Motion_PotentialStep(inst, 100, 0, 4, -3, false));
  EXPECT_FLOAT_EQ(inst->direction, 0);

  Motion_PotentialSettings(0, 0, 0, false);
  const PotentialSettings& s = Motion_GetPotentialSettings();
  EXPECT_EQ(s.maxRotation, 1);
  EXPECT_EQ(s.rotationStep, 1);
  EXPECT_EQ(s.ahead, 1);
  EXPECT_FALSE(s.onSpot);
}

TEST_F(MotionPlanning, ADirectionWhoseLookAheadIsBlockedIsRefusedThoughTheNextStepIsFree) {
  // A wall from x 10 on, |y| below 5: three steps of 4 straight ahead (x 12) meet it, one step (x 4)
  // does not; 10 degrees off reaches y 2.1 there, 20 degrees y 4.1, still inside; 30 degrees y 6.
  g_Blocked = [](float x, float y) { return x >= 10 && std::fabs(y) < 5; };
  Motion_SetDirection(inst, 0);
  EXPECT_FALSE(Motion_PotentialStep(inst, 100, 0, 4, -3, false));
  EXPECT_FLOAT_EQ(inst->direction, 330);  // -30 is tried before +30
  EXPECT_NEAR(inst->x, 4 * std::cos(30 * M_PI / 180), 1e-4);
  EXPECT_NEAR(inst->y, 4 * std::sin(30 * M_PI / 180), 1e-4);  // -30 degrees points down the screen
}

TEST_F(MotionPlanning, PathsPutTheInstanceBack) {
  inst->SetPosition(0, 0);
  Motion_SetDirection(inst, 45);
  // A wall at x 20: the linear path writes the points up to it and gives up.
  g_Blocked = [](float x, float) { return x > 20; };
  EXPECT_FALSE(Motion_LinearPath(inst, path, 50, 0, 8, -3, false));
  EXPECT_EQ(Points(path), (std::vector<Point>{{0, 0}, {8, 0}, {16, 0}}));
  EXPECT_EQ(inst->x, 0);
  EXPECT_FLOAT_EQ(inst->direction, 45);

  // Free and facing the goal: the potential path goes straight there.
  g_Blocked = nullptr;
  Motion_SetDirection(inst, 270);
  EXPECT_TRUE(Motion_PotentialPath(inst, path, 0, 20, 8, 2, -3, false));
  const std::vector<Point> straight = {{0, 0}, {0, 8}, {0, 16}, {0, 20}};
  ASSERT_EQ(Points(path).size(), straight.size());
  for (size_t i = 0; i < straight.size(); i++) {  // pi is taken as a float: cos 270 is not quite 0
    EXPECT_NEAR(Points(path)[i].x, straight[i].x, 1e-5);
    EXPECT_NEAR(Points(path)[i].y, straight[i].y, 1e-5);
  }
  EXPECT_FLOAT_EQ(inst->direction, 270);
  // Facing away, it may turn only 30 degrees a step: it curves round to the goal.
  Motion_SetDirection(inst, 45);
  EXPECT_TRUE(Motion_PotentialPath(inst, path, 0, 20, 8, 4, -3, false));
  EXPECT_GT(Points(path).size(), 4u);
  EXPECT_EQ(Points(path).back(), (Point{0, 20}));

  // Refused before anything is written.
  EXPECT_FALSE(Motion_PotentialPath(inst, path, 0, 90, 8, 0.5f, -3, false));
  EXPECT_FALSE(Motion_PotentialPath(inst, path, 0, 90, 0, 2, -3, false));
  EXPECT_FALSE(Motion_LinearPath(inst, path, 0, 90, -1, -3, false));
  EXPECT_GT(Points(path).size(), 4u);

  // Walled in: turning on the spot stalls the length for more than 100 steps.
  g_Blocked = [](float x, float y) { return x != 0 || y != 0; };
  EXPECT_FALSE(Motion_PotentialPath(inst, path, 0, 90, 8, 4, -3, false));
  EXPECT_EQ(Points(path).size(), 102u);  // the start, then 101 stalled steps
  EXPECT_EQ(inst->x, 0);
  EXPECT_FLOAT_EQ(inst->direction, 45);
  // Wandering too far: a wall between, and only a little room to go round.
  g_Blocked = [](float x, float y) { return y > 10 && y < 30 && x > -200 && x < 200; };
  EXPECT_FALSE(Motion_PotentialPath(inst, path, 0, 40, 4, 1.5f, -3, false));
  EXPECT_LE(Path_Data(path)->GetLength(), 40 * 1.5f + 4);
  EXPECT_EQ(inst->x, 0);
  EXPECT_EQ(inst->y, 0);
}

}  // namespace
