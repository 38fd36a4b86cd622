// Instance geometry: boxes from sprites, scale and angle with both rounding rules, and the point,
// rectangle, ellipse, segment and instance tests at their edges.
#include "world/geometry.h"

#include <cmath>

#include <gtest/gtest.h>

#include "gamedata/options.h"
#include "world/instance.h"
#include "tests/runner_motion/motion_fixture.h"

namespace {

// Drives the box computation and the collision tests on instances built from the motion game and
// compares the results with hand-worked numbers. Shape tests refresh a dirty box before using it,
// so some cases call Compute_BoundingBox directly and others rely on the first test to do it. With
// the precise argument set, a box hit on a precise sprite goes on to a pixel test, which the
// fixture replaces with a preset answer and a call counter. Option flags are global state that
// decides how edges are rounded, so they are cleared around each test.
class Geometry : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadMotionGame();
    g_Options.flags = 0;
  }
  // The flags are reset here as well as in SetUp because the box table leaves its last row's
  // options in the global.
  void TearDown() override {
    set.Clear();
    g_Options.flags = 0;
  }
  InstanceSet set;
};

struct BoxCase {
  const char* name;
  int32_t object;  // its sprite is the object's
  int32_t mask;    // -1: none
  float x, y, xscale, yscale, angle;
  uint32_t options;
  // Left, top, right, bottom; right and bottom are the last pixels inside, so a 32-pixel sprite at
  // 0 gives 0 and 31.
  int32_t box[4];
};

TEST_F(Geometry, BoundingBoxesFromSpriteOriginScaleAndAngle) {
  // Fast collisions alone truncate the edges; adding the second flag restores rounding. For x
  // 100.7 and width 32 the raw edges are 100.7 and 132.7: rounding gives 101 and 133 - 1 = 132,
  // truncating gives 100 and 132 - 1 = 131.
  const uint32_t fast = OPTION_FAST_COLLISIONS, rule = OPTION_BBOX_RULE;
  // The far edge is converted to an integer first and then reduced by one. Mirroring the centred
  // 16-pixel sprite at x 100 swaps the raw edges 92 and 108, so they must be sorted before that
  // step to give 92 and 107 again. At 45 degrees its half diagonal is 8 * 1.414 = 11.31, hence -11
  // and 11 - 1 = 10. At 90 degrees the sprite's right side points to smaller y, so the 32-pixel
  // wall at y 100 covers 68 to 99.
  const BoxCase cases[] = {
      {"centred origin", M_SAME, -1, 100, 50, 1, 1, 0, 0, {92, 42, 107, 57}},
      {"mirrored gives the same box", M_SAME, -1, 100, 50, -1, 1, 0, 0, {92, 42, 107, 57}},
      {"flipped gives the same box", M_SAME, -1, 100, 50, 1, -1, 0, 0, {92, 42, 107, 57}},
      {"rounded to nearest without fast collisions", M_WALL, -1, 100.7f, 0, 1, 1, 0, 0, {101, 0, 132, 31}},
      {"truncated with fast collisions", M_WALL, -1, 100.7f, 0, 1, 1, 0, fast, {100, 0, 131, 31}},
      {"second option brings rounding back", M_WALL, -1, 100.7f, 0, 1, 1, 0, fast | rule, {101, 0, 132, 31}},
      {"half rounds to even", M_WALL, -1, 100.5f, 2.5f, 1, 1, 0, 0, {100, 2, 131, 33}},
      {"scale 2", M_WALL, -1, 10, 10, 2, 0.5f, 0, 0, {10, 10, 73, 25}},
      {"no sprite: the position's pixel", M_PLAIN, -1, 10.9f, 20.2f, 1, 1, 0, 0, {10, 20, 10, 20}},
      {"no sprite, negative position truncates toward zero",
       M_PLAIN,
       -1,
       -3.7f,
       -0.5f,
       1,
       1,
       0,
       0,
       {-3, 0, -3, 0}},
      {"mask wins over sprite", M_WALL, 1, 100, 50, 1, 1, 0, 0, {92, 42, 107, 57}},
      {"rotated 90: the sprite turns up", M_WALL, -1, 100, 100, 1, 1, 90, 0, {100, 68, 131, 99}},
      {"rotated 180", M_WALL, -1, 100, 100, 1, 1, 180, 0, {68, 68, 99, 99}},
      {"rotated 45 about the centre", M_SAME, -1, 0, 0, 1, 1, 45, 0, {-11, -11, 10, 10}},
  };
  for (const BoxCase& c : cases) {
    // Must be set before the box is computed, since the rounding rule is taken from the global at
    // that moment.
    g_Options.flags = c.options;
    CInstance* i = set.Make(c.object, c.x, c.y);
    i->mask_index = c.mask;
    i->image_xscale = c.xscale;
    i->image_yscale = c.yscale;
    i->image_angle = c.angle;
    Compute_BoundingBox(i, true);
    EXPECT_EQ(i->bbox[0], c.box[0]) << c.name;
    EXPECT_EQ(i->bbox[1], c.box[1]) << c.name;
    EXPECT_EQ(i->bbox[2], c.box[2]) << c.name;
    EXPECT_EQ(i->bbox[3], c.box[3]) << c.name;
    EXPECT_FALSE(i->bboxDirty) << c.name;
  }
}

TEST_F(Geometry, BoxTakesThePreciseFlagOfTheCollisionSprite) {
  CInstance* i = set.Make(M_WALL, 0, 0);
  i->mask_index = 2;
  Compute_BoundingBox(i, false);
  EXPECT_TRUE(i->precise);
  i->mask_index = 1;
  Compute_BoundingBox(i, false);
  EXPECT_FALSE(i->precise);
  // With no collision sprite the box falls back to the single pixel at the position, here 0, and
  // the precise flag must not keep an earlier value.
  i->mask_index = 77;  // names no sprite: no collision sprite at all
  Compute_BoundingBox(i, false);
  EXPECT_FALSE(i->precise);
  EXPECT_EQ(i->bbox[0], 0);
  EXPECT_EQ(i->bbox[2], 0);
}

TEST_F(Geometry, ASetterMarksTheBoxDirtyAndTheNextTestRecomputesIt) {
  CInstance* i = set.Make(M_WALL, 0, 0);
  EXPECT_TRUE(Instance_CollisionPoint(i, 5, 5, false));
  // The box moves from 0..31 to 100..131, but only when the next test asks for it. A stale box
  // would still report a hit at x 5.
  i->SetPosition(100, 0);
  EXPECT_TRUE(i->bboxDirty);
  EXPECT_FALSE(Instance_CollisionPoint(i, 5, 5, false));
  EXPECT_TRUE(Instance_CollisionPoint(i, 105, 5, false));
}

struct ShapeCase {
  const char* name;
  char shape;  // 'p' point, 'r' rectangle, 'e' ellipse, 'l' line
  // Points use x1 and y1 only; their rows leave the second pair at 0.
  float x1, y1, x2, y2;
  bool expected;
};

// A 32 x 32 box at the origin: left 0, right 31, so x from 0 up to (not including) 32 is inside.
TEST_F(Geometry, ShapeTestsAtTheBoxEdges) {
  // The reversed rectangle sorts to 31.5..40 and meets the box because 31.5 is below 32. The
  // ellipse 28..60 has centre 44 and radius 16: even from the corner at 32 the sum is 2 *
  // (12/16)^2 = 1.125, above 1, so it misses. For 20..60 it is 2 * (8/20)^2 = 0.32, a hit. The
  // segment from (-30, 0) to (10, 60) is already at y 45 when it reaches x 0, below the box; the
  // one from (20, -10) to (60, 30) is at y 2 when it leaves at x 32.
  const ShapeCase cases[] = {
      {"point at left", 'p', 0, 0, 0, 0, true},
      {"point just inside right + 1", 'p', 31.99f, 31.99f, 0, 0, true},
      {"point at right + 1", 'p', 32, 5, 0, 0, false},
      {"point at bottom + 1", 'p', 5, 32, 0, 0, false},
      {"point just left of the box", 'p', -0.01f, 5, 0, 0, false},
      {"rectangle with corners reversed", 'r', 40, 40, 31.5f, 31.5f, true},
      {"rectangle touching right + 1", 'r', 32, 0, 40, 10, false},
      {"rectangle around the box", 'r', -10, -10, 50, 50, true},
      {"ellipse of zero width acts as a rectangle", 'e', 10, -5, 10, 50, true},
      {"ellipse whose rectangle meets only the corner region", 'e', 28, 28, 60, 60, false},
      {"ellipse holding the box corner", 'e', 20, 20, 60, 60, true},
      {"ellipse whose centre column crosses the box", 'e', 10, -40, 20, 0.5f, true},
      {"segment running right to left", 'l', 5, 5, -20, 5, true},
      {"segment whose clipped part passes below", 'l', -30, 0, 10, 60, false},
      {"segment clipped at the right edge", 'l', 20, -10, 60, 30, true},
      {"segment above the box", 'l', -5, -1, 40, -0.5f, false},
      {"vertical segment through the box", 'l', 5, -10, 5, 50, true},
  };
  CInstance* i = set.Make(M_WALL, 0, 0);
  for (const ShapeCase& c : cases) {
    bool got = false;
    switch (c.shape) {
      case 'p': got = Instance_CollisionPoint(i, c.x1, c.y1, true); break;
      case 'r': got = Instance_CollisionRectangle(i, c.x1, c.y1, c.x2, c.y2, true); break;
      case 'e': got = Instance_CollisionEllipse(i, c.x1, c.y1, c.x2, c.y2, true); break;
      case 'l': got = Instance_CollisionLine(i, c.x1, c.y1, c.x2, c.y2, true); break;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The shape tests see the box edges as floats: past 2^24 the left and top edges 16777217 become
// 16777216, so a shape reaching 16777216 meets the box.
TEST_F(Geometry, ShapeTestsSeeTheBoxEdgesAsFloats) {
  const ShapeCase cases[] = {
      {"point at the float left edge", 'p', 16777216, 16777220, 0, 0, true},
      {"point at the float top edge", 'p', 16777220, 16777216, 0, 0, true},
      {"point left of it", 'p', 16777214, 16777220, 0, 0, false},
      {"rectangle reaching the float left edge", 'r', 16777200, 16777220, 16777216, 16777222, true},
      {"segment ending at the float top edge", 'l', 16777220, 16777200, 16777220, 16777216, true},
  };
  // Sprite 1 (16 x 16, origin 8) at scale 0.875: the box starts 7 pixels before the position.
  CInstance* i = set.Make(M_SAME, 16777224, 16777224);
  // 8 * 0.875 = 7, and 16777224 - 7 = 16777217, an odd number that a float cannot hold. The
  // integer box keeps it exactly; converting it to float rounds it to 16777216.
  i->image_xscale = 0.875f;
  i->image_yscale = 0.875f;
  Compute_BoundingBox(i, false);
  // Asserted rather than expected, because the cases below mean nothing unless the edge sits on
  // this value.
  ASSERT_EQ(i->bbox[0], 16777217);
  ASSERT_EQ(i->bbox[1], 16777217);
  for (const ShapeCase& c : cases) {
    bool got = false;
    // There is no ellipse branch here, so an 'e' row would leave the result false without testing
    // anything.
    switch (c.shape) {
      case 'p': got = Instance_CollisionPoint(i, c.x1, c.y1, false); break;
      case 'r': got = Instance_CollisionRectangle(i, c.x1, c.y1, c.x2, c.y2, false); break;
      case 'l': got = Instance_CollisionLine(i, c.x1, c.y1, c.x2, c.y2, false); break;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Each shape used here would meet the 0..31 box, and the two walls coincide, so the mark alone
// explains the false answers. The pair is tried in both orders because either argument may be the
// marked one.
TEST_F(Geometry, AnInstanceMarkedForRemovalAnswersFalseToEveryTest) {
  CInstance* i = set.Make(M_WALL, 0, 0);
  CInstance* j = set.Make(M_WALL, 0, 0);
  i->markedForRemoval = true;
  EXPECT_FALSE(Instance_CollisionPoint(i, 5, 5, false));
  EXPECT_FALSE(Instance_CollisionRectangle(i, 0, 0, 10, 10, false));
  EXPECT_FALSE(Instance_CollisionEllipse(i, 0, 0, 10, 10, false));
  EXPECT_FALSE(Instance_CollisionLine(i, 0, 0, 10, 10, false));
  EXPECT_FALSE(Collision_Instance(i, j, false));
  EXPECT_FALSE(Collision_Instance(j, i, false));
}

TEST_F(Geometry, PointNeedsACollisionSpriteWhileRectangleDoesNot) {
  // Without a sprite the box is the pixel (5, 5), which the rectangle covers. The point lies on
  // that same pixel and still misses.
  CInstance* i = set.Make(M_PLAIN, 5, 5);
  EXPECT_FALSE(Instance_CollisionPoint(i, 5, 5, false));
  EXPECT_TRUE(Instance_CollisionRectangle(i, 0, 0, 10, 10, false));
}

TEST_F(Geometry, ThePixelStageRunsOnlyWhenAskedAndTheSpriteIsPrecise) {
  CInstance* i = set.Make(M_WALL, 0, 0);
  i->mask_index = 2;  // precise 16 x 16
  // With the pixel answer forced to false, a true result can only come from the box stage, and a
  // false one shows that the pixel stage was consulted.
  PreciseAnswer() = false;
  EXPECT_TRUE(Instance_CollisionPoint(i, 5, 5, false));
  EXPECT_EQ(PreciseCalls(), 0);
  EXPECT_FALSE(Instance_CollisionPoint(i, 5, 5, true));
  EXPECT_FALSE(Instance_CollisionRectangle(i, 0, 0, 3, 3, true));
  EXPECT_FALSE(Instance_CollisionLine(i, 0, 0, 3, 3, true));
  // One pixel test for each of the three precise calls above; the instance test below adds the
  // fourth, and its imprecise repeat adds none.
  EXPECT_EQ(PreciseCalls(), 3);
  CInstance* j = set.Make(M_WALL, 0, 0);
  EXPECT_FALSE(Collision_Instance(i, j, true));
  EXPECT_TRUE(Collision_Instance(i, j, false));
  EXPECT_EQ(PreciseCalls(), 4);
}

// A collision sprite without frames has a box, but its pixels can never be tested: the point and
// instance tests answer false whatever the caller asks, the rectangle, ellipse and segment tests
// only at their precise stage; no pixel test is asked.
TEST_F(Geometry, ACollisionSpriteWithoutFramesAnswersFalseWhereItsPixelsAreNeeded) {
  CInstance* i = set.Make(M_WALL, 0, 0);
  i->mask_index = 3;
  CInstance* j = set.Make(M_WALL, 0, 0);
  struct Case {
    char shape;  // 'p' point, 'r' rectangle, 'e' ellipse, 'l' line, 'i' the other instance, 'j' from it
    bool precise, expected;
  } cases[] = {
      {'p', false, false}, {'p', true, false}, {'r', false, true},  {'r', true, false},
      {'e', false, true},  {'e', true, false}, {'l', false, true},  {'l', true, false},
      {'i', false, false}, {'i', true, false}, {'j', false, false}, {'j', true, false},
  };
  // Zeroed so that the final check counts only the calls made by this table.
  PreciseCalls() = 0;
  for (const Case& c : cases) {
    bool got = false;
    switch (c.shape) {
      case 'p': got = Instance_CollisionPoint(i, 5, 5, c.precise); break;
      case 'r': got = Instance_CollisionRectangle(i, 4, 4, 8, 8, c.precise); break;
      case 'e': got = Instance_CollisionEllipse(i, 2, 2, 10, 10, c.precise); break;
      case 'l': got = Instance_CollisionLine(i, 0, 0, 10, 10, c.precise); break;
      case 'i': got = Collision_Instance(i, j, c.precise); break;
      case 'j': got = Collision_Instance(j, i, c.precise); break;
    }
    EXPECT_EQ(got, c.expected) << c.shape << " precise " << c.precise;
  }
  // Nothing here computes the box explicitly, so the tests did. A right edge of 15 instead of the
  // wall's 31 shows it came from the frameless mask, whose precise flag is still set.
  EXPECT_EQ(i->bbox[2], 15);
  EXPECT_TRUE(i->precise);
  EXPECT_EQ(PreciseCalls(), 0);
}

// The rim counts as inside: (10, 10) gives (5/5)^2 + 0 = 1. The corner (10, 20) gives 1 + 1 = 2
// and is outside. The flat ellipse has its centre at y (5 + 10) / 2 = 7 in integer division.
TEST_F(Geometry, EllipseContainsPointWithIntegerCentreAndRadii) {
  const int32_t e[4] = {0, 0, 10, 20};  // centre (5, 10), radii 5 and 10
  EXPECT_TRUE(EllipseContainsPoint(e, 5, 10));
  EXPECT_TRUE(EllipseContainsPoint(e, 10, 10));
  EXPECT_TRUE(EllipseContainsPoint(e, 5, 0));
  EXPECT_FALSE(EllipseContainsPoint(e, 10, 20));
  const int32_t flat[4] = {5, 5, 5, 10};  // zero horizontal radius holds nothing, its centre included
  EXPECT_FALSE(EllipseContainsPoint(flat, 5, 7));
  EXPECT_FALSE(EllipseContainsPoint(flat, 5, 5));
}

TEST_F(Geometry, InstancesMeetWhenTheirBoxesShareAPixel) {
  CInstance* a = set.Make(M_WALL, 0, 0);
  CInstance* b = set.Make(M_WALL, 32, 0);
  EXPECT_FALSE(Collision_Instance(a, b, true));
  // Boxes 0..31 and 32..63 are neighbours with no common pixel; at (31, 31) the two share exactly
  // that one. An instance never meets itself, although its box trivially overlaps.
  b->SetPosition(31, 31);
  EXPECT_TRUE(Collision_Instance(a, b, true));
  EXPECT_TRUE(Collision_Instance(b, a, true));
  EXPECT_FALSE(Collision_Instance(a, a, false));
  CInstance* plain = set.Make(M_PLAIN, 5, 5);  // inside a's box, but without a sprite
  EXPECT_FALSE(Collision_Instance(a, plain, false));
}

// Converting an out-of-range or NaN floating value to an integer is undefined in C++, so limits
// and NaN need explicit handling: too large or too small clamps, NaN becomes 0. Halves go to the
// even neighbour, so 2.5 gives 2 and 3.5 gives 4.
TEST_F(Geometry, SaturatingConversionsNeverOverflow) {
  EXPECT_EQ(Geometry_Truncate(1e20), INT32_MAX);
  EXPECT_EQ(Geometry_Truncate(-1e20), INT32_MIN);
  EXPECT_EQ(Geometry_Truncate(NAN), 0);
  EXPECT_EQ(Geometry_Round(2.5), 2);
  EXPECT_EQ(Geometry_Round(3.5), 4);
  EXPECT_EQ(Geometry_Round(-2.5), -2);
  CInstance* i = set.Make(M_WALL, INFINITY, NAN);
  Compute_BoundingBox(i, false);  // no trap; the box saturates
  EXPECT_EQ(i->bbox[0], INT32_MAX);
}

}  // namespace
