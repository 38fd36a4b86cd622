// Motion: direction and speed against their components with snapping, the direction fold (also for
// infinities), friction and gravity.
#include "world/motion.h"

#include <cmath>

#include <gtest/gtest.h>

#include "world/instance.h"
#include "world/path_motion.h"
#include "tests/runner_motion/motion_fixture.h"

namespace {

class Motion : public ::testing::Test {
 protected:
  void SetUp() override { LoadMotionGame(); }
  void TearDown() override { set.Clear(); }
  CInstance* Fresh() { return set.Make(M_PLAIN, 0, 0); }
  InstanceSet set;
};

TEST_F(Motion, SpeedAtDirection90GivesExactComponents) {
  CInstance* i = Fresh();
  Motion_SetDirection(i, 90);
  Motion_SetSpeed(i, 4);
  EXPECT_EQ(i->hspeed, 0.0f);
  EXPECT_EQ(i->vspeed, -4.0f);
  EXPECT_EQ(i->direction, 90.0f);
}

TEST_F(Motion, ComponentsGiveDirectionAndSpeed) {
  struct Case {
    float h, v, direction, speed;
  } cases[] = {
      {3, -3, 45, 4.2426405f}, {0, 0, 0, 0},         {0, 5, 270, 5},           {0, -5, 90, 5},
      {-2, 0, 180, 2},         {4, 3, 323.1301f, 5}, {-1, 1, 225, 1.4142135f},
  };
  for (const Case& c : cases) {
    CInstance* i = Fresh();
    Motion_SetHSpeed(i, c.h);
    Motion_SetVSpeed(i, c.v);
    EXPECT_FLOAT_EQ(i->direction, c.direction) << c.h << "," << c.v;
    EXPECT_FLOAT_EQ(i->speed, c.speed) << c.h << "," << c.v;
  }
}

TEST_F(Motion, ValuesWithin00001OfAWholeNumberSnapOntoIt) {
  EXPECT_EQ(Motion_Snap(0.99995f), 1.0f);
  EXPECT_EQ(Motion_Snap(-2.00004f), -2.0f);
  EXPECT_EQ(Motion_Snap(0.9998f), 0.9998f);
  EXPECT_EQ(Motion_Snap(7.5f), 7.5f);
  CInstance* i = Fresh();
  Motion_SetHSpeed(i, 0.99995f);
  EXPECT_EQ(i->speed, 1.0f);
  EXPECT_EQ(i->hspeed, 0.99995f);  // the component itself is stored as given
  // Direction 60 at speed 2: hspeed 1 after snapping (cos of the float radian is 0.49999997).
  Motion_SetDirection(i, 60);
  Motion_SetSpeed(i, 2);
  EXPECT_EQ(i->hspeed, 1.0f);
}

TEST_F(Motion, DirectionFoldsIntoZeroTo360AndNeverHangs) {
  struct Case {
    float in, out;
  } cases[] = {{-90, 270}, {720, 0}, {360, 0}, {-360, 0}, {405, 45}, {-725, 355}, {1e10f, 280}, {-1e10f, 80}};
  for (const Case& c : cases) {
    CInstance* i = Fresh();
    Motion_SetDirection(i, c.in);
    EXPECT_FLOAT_EQ(i->direction, c.out) << c.in;
  }
  // Repeated adding of 360 would never finish for these; folding first answers at once.
  for (float bad : {INFINITY, -INFINITY, NAN}) {
    CInstance* i = Fresh();
    Motion_SetSpeed(i, 3);
    Motion_SetDirection(i, bad);
    EXPECT_TRUE(std::isnan(i->direction)) << bad;
  }
}

// Adding 360 to a negative whole turn gives +0; a direction of -0 is never below 0 and stays -0.
TEST_F(Motion, NegativeWholeTurnsFoldToPositiveZero) {
  struct Case {
    float in;
    bool negativeZero;
  } cases[] = {{-360, false}, {-720, false}, {-3600, false}, {360, false}, {0, false}, {-0.0f, true}};
  for (const Case& c : cases) {
    CInstance* i = Fresh();
    Motion_SetDirection(i, c.in);
    EXPECT_EQ(i->direction, 0.0f) << c.in;
    EXPECT_EQ(std::signbit(i->direction), c.negativeZero) << c.in;
  }
}

TEST_F(Motion, SetDirectionAlwaysRecomputesTheComponents) {
  CInstance* i = Fresh();
  Motion_SetSpeed(i, 2);
  i->hspeed = 99;  // stale
  Motion_SetDirection(i, i->direction);
  EXPECT_EQ(i->hspeed, 2.0f);
}

TEST_F(Motion, SettersActOnlyOnAChange) {
  CInstance* i = Fresh();
  Motion_SetSpeed(i, 0);  // no change: hspeed is left as it is
  i->hspeed = 5;
  Motion_SetSpeed(i, 0);
  EXPECT_EQ(i->hspeed, 5.0f);
  i->bboxDirty = false;
  Motion_SetVSpeed(i, 0);
  EXPECT_FALSE(i->bboxDirty);
  Motion_SetVSpeed(i, 1);
  EXPECT_TRUE(i->bboxDirty);
}

TEST_F(Motion, FrictionSlowsToZeroAndNeverPastIt) {
  struct Case {
    float friction, speed, after;
  } cases[] = {{1, 0.5f, 0},      {1, -0.5f, 0}, {-1, 2, 3}, {0.5f, 2, 1.5f},
               {0.5f, -2, -1.5f}, {1, 1, 0},     {1, 0, 0}};
  for (const Case& c : cases) {
    CInstance* i = Fresh();
    Motion_SetDirection(i, 0);
    Motion_SetSpeed(i, c.speed);
    i->friction = c.friction;
    Motion_ApplyFrictionGravity(i);
    EXPECT_FLOAT_EQ(i->speed, c.after) << c.friction << " at " << c.speed;
    EXPECT_FLOAT_EQ(i->hspeed, c.after) << c.friction << " at " << c.speed;
  }
}

TEST_F(Motion, GravityAddsMotionEachStep) {
  CInstance* i = Fresh();
  i->gravity = 0.5f;  // gravity_direction 270: down
  Motion_ApplyFrictionGravity(i);
  EXPECT_EQ(i->vspeed, 0.5f);
  EXPECT_EQ(i->direction, 270.0f);
  Motion_ApplyFrictionGravity(i);
  EXPECT_EQ(i->vspeed, 1.0f);
  EXPECT_EQ(i->speed, 1.0f);
}

TEST_F(Motion, AddMotionAddsTheVector) {
  CInstance* i = Fresh();
  Motion_SetHSpeed(i, 2);
  Motion_AddMotion(i, 90, 2);
  EXPECT_FLOAT_EQ(i->hspeed, 2.0f);  // the components are not snapped: cos of the float radian is not 0
  EXPECT_EQ(i->vspeed, -2.0f);
  EXPECT_FLOAT_EQ(i->direction, 45);
}

// The vector's components are added in double and each sum rounded to float once: the cosine and
// the product are not rounded on their own.
TEST_F(Motion, AddMotionRoundsEachComponentOnce) {
  struct Case {
    float h0, v0, direction, speed, h, v;
  } cases[] = {
      {0, 0, 3, 3, 2.99588871f, -0.157007873f},
      {-1, 0, 1, 2, 0.999695361f, -0.0349048115f},
      {0.5f, 0.5f, 1, 8, 8.4987812f, 0.360380739f},
      {0.5f, 0.5f, 3, 8, 8.48903656f, 0.081312336f},
      {0, 0, 0, 4, 4, 0},
  };
  for (const Case& c : cases) {
    CInstance* i = Fresh();
    i->hspeed = c.h0;
    i->vspeed = c.v0;
    Motion_AddMotion(i, c.direction, c.speed);
    EXPECT_EQ(i->hspeed, c.h) << c.direction << " " << c.speed;
    EXPECT_EQ(i->vspeed, c.v) << c.direction << " " << c.speed;
  }
  // Gravity adds its motion the same way.
  CInstance* g = Fresh();
  g->gravity = 3;
  g->gravity_direction = 3;
  Motion_ApplyFrictionGravity(g);
  EXPECT_EQ(g->hspeed, 2.99588871f);
}

TEST_F(Motion, StepMovesByTheComponentsAfterFriction) {
  CInstance* i = Fresh();
  Motion_SetHSpeed(i, 3);
  i->friction = 1;
  Motion_StepInstance(i);
  EXPECT_EQ(i->x, 2.0f);
  Motion_StepInstance(i);
  EXPECT_EQ(i->x, 3.0f);
  Motion_StepInstance(i);
  EXPECT_EQ(i->x, 3.0f);
  EXPECT_EQ(i->speed, 0.0f);
}

}  // namespace
