// Paths: starting (relative and absolute, refusals), the step along the path with speed factor,
// scale and orientation, and the four end actions.
#include <gtest/gtest.h>

#include "world/instance.h"
#include "world/path_motion.h"
#include "tests/runner_motion/motion_fixture.h"

namespace {

// Each test loads the game afresh and drops its instances in TearDown; the set's destructor then
// finds nothing left to remove.
class Paths : public ::testing::Test {
 protected:
  void SetUp() override { LoadMotionGame(); }
  void TearDown() override { set.Clear(); }
  InstanceSet set;
};

// Speed, position and scale are stored before the scale is checked, while the path index stays -1.
// A negative speed starts from the far end, hence position 1.
TEST_F(Paths, ANegativeScaleRefusesThePathAfterStoringTheFirstValues) {
  CInstance* i = set.Make(M_PLAIN, 5, 5);
  PathMotion_Start(i, 0, -4, -1, 0, true, 0);
  EXPECT_EQ(i->path_index, -1);
  EXPECT_EQ(i->path_speed, -4.0f);
  EXPECT_EQ(i->path_position, 1.0f);
  EXPECT_EQ(i->path_scale, -1.0f);
}

// The test source knows paths 0 to 2, so 9 is refused. Advancing without a path reports no end,
// and starting path -1 drops the one in use.
TEST_F(Paths, AMissingPathLeavesTheInstanceWithoutOne) {
  CInstance* i = set.Make(M_PLAIN, 5, 5);
  PathMotion_Start(i, 9, 4, 1, 0, true, 0);
  EXPECT_EQ(i->path_index, -1);
  EXPECT_FALSE(PathMotion_Advance(i));
  PathMotion_Start(i, 0, 4, 1, 0, true, 0);
  PathMotion_Start(i, -1, 0, 1, 0, false, 0);  // path_end
  EXPECT_EQ(i->path_index, -1);
}

// Speed 10 on a path of length 100 advances the position by 0.1, which takes y from 20 to 30. The
// fifth argument after the path being false makes the start absolute, so the instance first jumps
// from (500, 500) to the path's start.
TEST_F(Paths, AbsoluteStartMovesToThePathAndStepsAlongIt) {
  CInstance* i = set.Make(M_PLAIN, 500, 500);
  PathMotion_Start(i, 2, 10, 1, 0, false, 0);
  EXPECT_EQ(i->x, 10.0f);
  EXPECT_EQ(i->y, 20.0f);
  EXPECT_FALSE(PathMotion_Advance(i));
  EXPECT_EQ(i->x, 10.0f);
  EXPECT_EQ(i->y, 30.0f);
  // The direction shows the step; the speeds end at 0 so the motion phase adds no second move.
  EXPECT_EQ(i->direction, 270.0f);
  EXPECT_EQ(i->speed, 0.0f);
  EXPECT_EQ(i->hspeed, 0.0f);
  EXPECT_EQ(i->vspeed, 0.0f);
}

struct StepCase {
  const char* name;
  int32_t path;
  float speed, scale, orientation;
  float x, y;  // after one step from (50, 50), relative
};

// From x 50, factor 50 halves the step to 5 and gives 55. Scale 2 moves 0.05 along the path, whose
// offset of 5 is doubled to 10, giving 60. Orientation 90 turns the offset (10, 0) into (0, -10),
// so y becomes 40.
TEST_F(Paths, RelativeStepWithSpeedFactorScaleAndOrientation) {
  const StepCase cases[] = {
      {"plain", 0, 10, 1, 0, 60, 50},
      {"half speed factor", 1, 10, 1, 0, 55, 50},
      {"scale 2 halves the fraction and doubles the offset", 0, 10, 2, 0, 60, 50},
      {"orientation 90 turns the path upwards", 0, 10, 1, 90, 50, 40},
  };
  for (const StepCase& c : cases) {
    CInstance* i = set.Make(M_PLAIN, 50, 50);
    PathMotion_Start(i, c.path, c.speed, c.scale, c.orientation, true, 0);
    PathMotion_Advance(i);
    EXPECT_NEAR(i->x, c.x, 1e-4) << c.name;
    EXPECT_NEAR(i->y, c.y, 1e-4) << c.name;
  }
}

struct EndCase {
  const char* name;
  int32_t action;
  float position, speed;
  float positionAfter, speedAfter;
  int32_t indexAfter;
  float x;  // relative start at 0
};

// From 0.95 a step of 0.1 reaches 1.05. Stop holds it at 1, restart and continue carry over 0.05,
// and continue also shifts the start by 100, so x is 105 instead of 5. Reverse mirrors the
// overshoot: 1.02 becomes 0.98 and -0.01 becomes 0.01, with the speed's sign turned.
TEST_F(Paths, EndActions) {
  const EndCase cases[] = {
      {"stop at the far end", PATH_END_STOP, 0.95f, 10, 1, 10, -1, 100},
      {"stop at the start", PATH_END_STOP, 0.05f, -10, 0, -10, -1, 0},
      {"restart", PATH_END_RESTART, 0.95f, 10, 0.05f, 10, 0, 5},
      {"continue moves the start by the path's offset", PATH_END_CONTINUE, 0.95f, 10, 0.05f, 10, 0, 105},
      {"reverse at the far end", PATH_END_REVERSE, 1.0f, 2, 0.98f, -2, 0, 98},
      {"reverse at the start", PATH_END_REVERSE, 0.01f, -2, 0.01f, 2, 0, 1},
      {"an unknown action stops at the far end", 7, 0.95f, 10, 1, 10, -1, 100},
  };
  for (const EndCase& c : cases) {
    CInstance* i = set.Make(M_PLAIN, 0, 0);
    PathMotion_Start(i, 0, c.speed, 1, 0, true, c.action);
    // Set after the start, which puts the position at an end of the path, so that a single step
    // crosses the end under test.
    i->path_position = c.position;
    EXPECT_TRUE(PathMotion_Advance(i)) << c.name;
    EXPECT_NEAR(i->path_position, c.positionAfter, 1e-5) << c.name;
    EXPECT_EQ(i->path_speed, c.speedAfter) << c.name;
    EXPECT_EQ(i->path_index, c.indexAfter) << c.name;
    EXPECT_NEAR(i->x, c.x, 1e-3) << c.name;
  }
}

// The stop action does not take the path away here: after three steps index and position are still
// 0.
TEST_F(Paths, APathAtSpeedZeroCountsAnEndEveryStepWithoutReportingIt) {
  CInstance* i = set.Make(M_PLAIN, 0, 0);
  PathMotion_Start(i, 0, 0, 1, 0, true, PATH_END_STOP);
  for (int n = 0; n < 3; n++) EXPECT_FALSE(PathMotion_Advance(i));
  EXPECT_EQ(i->path_index, 0);
  EXPECT_EQ(i->path_position, 0.0f);
}

// The clamp needs no path; the instance has none when the setters run.
TEST_F(Paths, PositionSettersClamp) {
  CInstance* i = set.Make(M_PLAIN, 0, 0);
  PathMotion_SetPosition(i, 1.5f);
  EXPECT_EQ(i->path_position, 1.0f);
  PathMotion_SetPositionPrevious(i, -0.5f);
  EXPECT_EQ(i->path_positionprevious, 0.0f);
}

}  // namespace
