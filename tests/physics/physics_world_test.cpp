// The physics world inside a game built with the builder and started headless: a box landing on
// static ground, the engine steps taken per frame, a stopped room and a paused world, collision
// categories and the collision events of both instances with the contact getters, contacts changed
// from inside an event, bodies that are not dynamic, the joint value table and joints going with
// their instance, fixture ids, the misuse reports of the built-ins, the registration table of the 98
// built-ins, every call the engine would stop the process on refused with a report instead, and the
// fatal reports of shapes that cannot be built (these two each run in a child process).
#include "physics/physics_world.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/variable_access.h"
#include "draw/colour.h"
#include "physics/physics_builtins.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_runner.h"
#include "app/frame_step.h"
#include "app/room_switch.h"
#include "tests/physics/physics_test_game.h"
#include "tests/support/builtin_call.h"

namespace {

using physicstest::g_Hits;
using physicstest::g_OnHit;
using physicstest::Hit;

class PhysicsWorldTest : public physicstest::PhysicsGame {};

// ---------------------------------------------------------------------------------------------

TEST_F(PhysicsWorldTest, ABoxFallingOnStaticGroundAtScaleATenthLandsOnIt) {
  CInstance* ground = Make(320, 400, kGround);
  CInstance* box = Make(320, 100, kBox);
  ASSERT_EQ(BindBox(ground, 320, 10, 0), 0);
  ASSERT_EQ(BindBox(box, 10, 10, 1), 0);
  CPhysicsObject* body = PhysicsObjectOf(box);
  ASSERT_TRUE(body);
  // The body origin is the instance position in metres.
  EXPECT_FLOAT_EQ(body->body->GetPosition().y, 10.0f);
  EXPECT_EQ(body->body->GetType(), b2_dynamicBody);
  EXPECT_EQ(PhysicsObjectOf(ground)->body->GetType(), b2_staticBody);
  // Free fall for half a second: y = g t^2 / 2 = 1.25 m = 12.5 room units (the integrator's
  // half step more at 60 steps).
  Frames(30);
  EXPECT_NEAR(box->y, 100 + 12.5f, 0.5f);
  Frames(150);
  // Resting with its bottom on the ground's top (390), the two skins of 0.01 m between them.
  EXPECT_NEAR(box->y, 380.0f, 0.5f);
  EXPECT_NEAR(box->x, 320.0f, 0.01f);
  EXPECT_NEAR(body->body->GetLinearVelocity().y, 0.0f, 0.05f);
  EXPECT_NEAR(ground->y, 400.0f, 1e-4f);
}

std::vector<float> g_steps;
void Observe(CPhysicsWorld*, float dt) { g_steps.push_back(dt); }

TEST_F(PhysicsWorldTest, SubStepsFollowTheUpdateSpeedOverTheRoomSpeed) {
  CPhysicsWorld* w = World();
  Physics_SetStepObserver(Observe);
  struct Case {
    int32_t updateSpeed, roomSpeed;
    std::vector<float> steps;
  };
  const Case cases[] = {
      {60, 60, {1.0f / 60}},
      {60, 30, {1.0f / 60, 1.0f / 60}},
      {60, 40, {1.0f / 60, 1.0f / 120}},
      {0, 30, {}},
      {-5, 30, {}},
      {30, 0, {}},
  };
  for (const Case& c : cases) {
    w->updateSpeed = c.updateSpeed;
    CurrentRoom->speed = c.roomSpeed;
    g_steps.clear();
    FrameStep();
    ASSERT_EQ(g_steps.size(), c.steps.size()) << c.updateSpeed << "/" << c.roomSpeed;
    for (size_t i = 0; i < c.steps.size(); i++)
      EXPECT_NEAR(g_steps[i], c.steps[i], 1e-6f) << c.updateSpeed << "/" << c.roomSpeed << " step " << i;
  }
  // A speed far above the room's is cut to a bounded number of steps a frame.
  w->updateSpeed = 2000000000;
  CurrentRoom->speed = 1;
  g_steps.clear();
  FrameStep();
  EXPECT_EQ(int32_t(g_steps.size()), CPhysicsWorld::kMaxSubSteps);
  Physics_SetStepObserver(nullptr);
  CurrentRoom->speed = 60;
  w->updateSpeed = 60;
}

TEST_F(PhysicsWorldTest, CategoriesLetOnlyObjectsWithCollisionEventsTouchAndEventsRunBothWays) {
  CInstance* ground = Make(320, 400, kGround);
  CInstance* box = Make(300, 300, kBox);
  CInstance* ghost = Make(340, 300, kGhost);
  BindBox(ground, 320, 10, 0);
  BindBox(box, 10, 10, 1);
  BindBox(ghost, 10, 10, 1);
  CPhysicsWorld* w = World();
  int32_t g = PhysicsObjectOf(ground)->category, b = PhysicsObjectOf(box)->category;
  ASSERT_GE(g, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(g, b);
  EXPECT_EQ(PhysicsObjectOf(ghost)->category, -1);  // no collision event: collides with nothing
  EXPECT_EQ(w->categories[g].maskBits & w->categories[b].categoryBits, w->categories[b].categoryBits);
  EXPECT_EQ(w->categories[b].maskBits & w->categories[g].categoryBits, w->categories[g].categoryBits);

  g_Hits.clear();
  for (int i = 0; i < 120 && g_Hits.empty(); i++) FrameStep();
  ASSERT_FALSE(g_Hits.empty());
  // One record of the pair: the event of the record's first instance with the second, then the
  // second's with the first (which is which is the engine's choice).
  ASSERT_EQ(g_Hits.size(), 2u);
  EXPECT_TRUE(g_Hits[0].self == box->id || g_Hits[0].self == ground->id);
  EXPECT_EQ(g_Hits[0].other, g_Hits[0].self == box->id ? ground->id : box->id);
  EXPECT_EQ(g_Hits[1].self, g_Hits[0].other);
  EXPECT_EQ(g_Hits[1].other, g_Hits[0].self);
  // Contact getters inside the event: points on the ground's top, the normal along y.
  for (const Hit& h : {g_Hits[0], g_Hits[1]}) {
    EXPECT_GE(h.points, 1);
    EXPECT_LE(h.points, 2);
    EXPECT_NEAR(h.y, 390.0f, 1.5f);
    EXPECT_NEAR(std::fabs(h.ny), 1.0f, 1e-4f);
    EXPECT_NEAR(h.nx, 0.0f, 1e-4f);
    EXPECT_TRUE(h.beyondIsEmpty);
  }
  // The ghost fell through the ground.
  Frames(60);
  EXPECT_GT(ghost->y, 420.0f);
  EXPECT_NEAR(box->y, 380.0f, 1.0f);
  // Outside collision events there is no contact.
  EXPECT_EQ(w->GetContactPointCount(box), 0);
  float x = 0, y = 0;
  EXPECT_FALSE(w->GetContactPoint(box, 0, &x, &y));
  EXPECT_FALSE(w->GetContactNormal(box, 0, &x, &y));
}

TEST_F(PhysicsWorldTest, ARestingContactOverTwoSubStepsIsOneRecordWithTwoManifolds) {
  CInstance* ground = Make(320, 400, kGround);
  CInstance* box = Make(320, 380, kBox);
  BindBox(ground, 320, 10, 0);
  BindBox(box, 10, 10, 1);
  Frames(10);                  // touching, not yet asleep (a sleeping pair is not solved, so raises no event)
  World()->updateSpeed = 120;  // two steps a frame
  g_Hits.clear();
  FrameStep();
  ASSERT_EQ(g_Hits.size(), 2u);    // one pair of events
  EXPECT_GE(g_Hits[0].points, 3);  // two manifolds of up to two points
  EXPECT_LE(g_Hits[0].points, 4);
  World()->updateSpeed = 60;
}

// Collects what goes to the release console while it lives.
class CaptureRelease {
 public:
  CaptureRelease() : old_(ReleaseConsole) { ReleaseConsole = &text_; }
  ~CaptureRelease() { ReleaseConsole = old_; }
  int Count(const std::string& line) const {
    std::string t = text_.Text() ? text_.Text() : "";
    int n = 0;
    for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + line.size())) n++;
    return n;
  }

 private:
  tagIConsole* old_;
  TErrStreamConsole text_;
};

TEST_F(PhysicsWorldTest, TheRecordStackGrowsPastTenAndANinthManifoldIsDroppedWithAWarning) {
  CInstance* ground = Make(320, 400, kGround);
  BindBox(ground, 320, 10, 0);
  EXPECT_EQ(World()->contacts.capacity, 10);
  for (int32_t i = 0; i < 12; i++) BindBox(Make(50 + 45 * float(i), 380, kBox), 10, 10, 1);
  Frames(10);  // all twelve resting, none asleep yet
  g_Hits.clear();
  FrameStep();
  EXPECT_EQ(g_Hits.size(), 24u);  // twelve records at once
  EXPECT_EQ(World()->contacts.capacity, 20);

  // Ten steps a frame: each pair keeps eight manifolds and drops two with the warning.
  World()->updateSpeed = 600;
  g_Hits.clear();
  {
    CaptureRelease console;
    FrameStep();
    EXPECT_EQ(console.Count("WARNING: Too many manifolds in collision\n"), 24);
  }
  World()->updateSpeed = 60;
  ASSERT_EQ(g_Hits.size(), 24u);
  for (const Hit& h : g_Hits) {
    EXPECT_GE(h.points, 8);
    EXPECT_LE(h.points, 16);
    EXPECT_TRUE(h.beyondIsEmpty);
  }
}

TEST_F(PhysicsWorldTest, ASensorRaisesTheEventsWhenTouchingStartsAndLetsTheBodyThrough) {
  CInstance* ground = Make(320, 400, kGround);
  double f = Call("physics_fixture_create", {});
  Call("physics_fixture_set_box_shape", {f, 320, 10});
  Call("physics_fixture_set_density", {f, 0});
  Call("physics_fixture_set_sensor", {f, 1});
  Call("physics_fixture_bind", {f, double(ground->id)}, ground, ground);
  Call("physics_fixture_delete", {f});
  CInstance* box = Make(320, 340, kBox);
  BindBox(box, 10, 10, 1);
  Frames(90);
  // One pair of events, without contact points, however long the box overlaps the sensor.
  ASSERT_EQ(g_Hits.size(), 2u);
  EXPECT_EQ(g_Hits[0].self + g_Hits[1].self, box->id + ground->id);
  EXPECT_EQ(g_Hits[0].points, 0);
  EXPECT_GT(box->y, 440.0f);
}

TEST_F(PhysicsWorldTest, AnObjectChangeGivesTheInstanceTheBodyOfItsNewObject) {
  // A new instance of an object that uses physics gets its body from the object's shape.
  CInstance* ball = Make(300, 100, kBall);
  ASSERT_TRUE(PhysicsObjectOf(ball));
  EXPECT_NEAR(PhysicsObjectOf(ball)->body->GetMass(), 1.0f, 1e-5f);

  CInstance* a = Make(100, 100, kBox);
  CInstance* b = Make(164, 100, kBox);
  BindBox(a, 8, 8, 1);
  BindBox(b, 8, 8, 1);
  double joint = Call("physics_joint_distance_create", {double(a->id), double(b->id), 100, 100, 164, 100, 0});
  ASSERT_GT(joint, 0);
  EXPECT_NEAR(PhysicsObjectOf(a)->body->GetMass(), 2.56f, 1e-4f);
  b2World* engine = World()->world;
  EXPECT_EQ(engine->GetBodyCount(), 3);

  // Into oBall: the bound box and its joint go, the ball's shape makes the body where it stands.
  Call("instance_change", {double(kBall), 0}, a, a);
  CPhysicsObject* o = PhysicsObjectOf(a);
  ASSERT_TRUE(o);
  EXPECT_NEAR(o->body->GetMass(), 1.0f, 1e-5f);
  EXPECT_NEAR(o->body->GetPosition().x, 10.0f, 1e-5f);
  EXPECT_NEAR(o->body->GetPosition().y, 10.0f, 1e-5f);
  EXPECT_EQ(PhysicsJoint_Find(int32_t(joint)), nullptr);
  EXPECT_EQ(engine->GetJointCount(), 0);
  EXPECT_EQ(engine->GetBodyCount(), 3);
  Frames(2);
  EXPECT_GT(a->y, 100.0f);  // it falls as the ball

  // Into an object without physics: no body.
  Call("instance_change", {double(kGhost), 0}, a, a);
  EXPECT_EQ(PhysicsObjectOf(a), nullptr);
  EXPECT_EQ(engine->GetBodyCount(), 2);
}

// A circle shape the instance cannot take is said as a non-fatal error of its own text, and the game
// goes on: scales that differ give the circle at scale 1, a circle of fewer than two points no shape.
TEST_F(PhysicsWorldTest, ACircleShapeThatCannotBeMadeIsSaidInItsOwnWords) {
  auto lastError = [] {
    return ValueKind(&ErrorLast) == VALUE_STRING && ErrorLast.str ? ErrorLast.str->text : "";
  };
  CObject* post = ObjectByIndex(kPost);
  ASSERT_TRUE(post && post->pointCount == 2);
  struct Case {
    float xscale;
    int32_t points;
    std::string error;
  } cases[] = {
      {2, 2, "Image scale for physics object using circle collision should not vary across axes: oPost\n"},
      {1, 1, "Corrupt shape data for oPost\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CInstance* inst = Make(300, 100, kGhost);
    inst->image_xscale = c.xscale;
    post->pointCount = c.points;
    Call("instance_change", {double(kPost), 0}, inst, inst);
    post->pointCount = 2;
    EXPECT_EQ(lastError(), c.error);
    EXPECT_EQ(ErrorAbort, 0);
    EXPECT_EQ(ErrorOccurred, 1);
    ErrorOccurred = 0;
  }
}

// An instance's physics variable as its code reads and assigns it (through the variable table).
double PhysicsVariable(CInstance* self, const char* name) {
  const BuiltinVariableEntry* e = BuiltinVariableGet(BuiltinVariableFind(name));
  EXPECT_NE(e, nullptr) << name;
  RValue r;
  ValueSetUndefined(&r);
  if (!e || !e->getter(self, ARRAY_NO_INDEX, &r)) return std::nan("");
  double d = ValueToReal(&r);
  ValueRelease(&r);
  return d;
}
void AssignPhysicsVariable(CInstance* self, const char* name, double value) {
  const BuiltinVariableEntry* e = BuiltinVariableGet(BuiltinVariableFind(name));
  ASSERT_TRUE(e && e->setter) << name;
  RValue v;
  ValueMakeReal(&v, value);
  e->setter(self, ARRAY_NO_INDEX, &v);
}

// The speeds are in pixels per step, the velocities in pixels per second: at room speed 60 a speed of
// 2 is a velocity of 120, and the body moves 2 pixels a step.
TEST_F(PhysicsWorldTest, PhysicsSpeedsArePixelsPerStep) {
  World()->SetGravity(0, 0);
  struct Case {
    const char* assigned;
    double value;
    double speedX, speedY, velocityX, velocityY;
  } cases[] = {
      {"phy_speed_x", 2, 2, 0, 120, 0},
      {"phy_speed_y", -3, 0, -3, 0, -180},
      {"phy_linear_velocity_x", 60, 1, 0, 60, 0},
      {"phy_linear_velocity_y", 90, 0, 1.5, 0, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assigned);
    CInstance* ball = Make(300, 200, kBall);
    ASSERT_TRUE(PhysicsObjectOf(ball));
    PhysicsObjectOf(ball)->body->SetLinearDamping(0);
    AssignPhysicsVariable(ball, c.assigned, c.value);
    EXPECT_NEAR(PhysicsVariable(ball, "phy_speed_x"), c.speedX, 1e-4);
    EXPECT_NEAR(PhysicsVariable(ball, "phy_speed_y"), c.speedY, 1e-4);
    EXPECT_NEAR(PhysicsVariable(ball, "phy_speed"), std::hypot(c.speedX, c.speedY), 1e-4);
    EXPECT_NEAR(PhysicsVariable(ball, "phy_linear_velocity_x"), c.velocityX, 1e-3);
    EXPECT_NEAR(PhysicsVariable(ball, "phy_linear_velocity_y"), c.velocityY, 1e-3);
    Frames(3);
    EXPECT_NEAR(ball->x, 300 + 3 * c.speedX, 1e-3);
    EXPECT_NEAR(ball->y, 200 + 3 * c.speedY, 1e-3);
    Destroy(ball);
  }
}

TEST_F(PhysicsWorldTest, APersistentInstanceGetsItsBodyInTheWorldOfTheRoomItEnters) {
  CInstance* post = Make(200, 100, kPost);
  ASSERT_TRUE(PhysicsObjectOf(post));
  int32_t id = post->id;
  for (int32_t room : {1, 0}) {
    SwitchRoom(room);
    ASSERT_EQ(CurrentRoomIndex, room);
    CurrentRoom->speed = 60;
    CInstance* carried = InstanceById(id);
    ASSERT_TRUE(carried);
    CPhysicsObject* o = PhysicsObjectOf(carried);
    ASSERT_TRUE(o) << "room " << room;
    EXPECT_EQ(o->body->GetWorld(), World()->world);
    EXPECT_EQ(World()->world->GetBodyCount(), 1);
    EXPECT_NEAR(o->body->GetPosition().x, 20.0f, 1e-5f);
    EXPECT_NEAR(o->body->GetPosition().y, 10.0f, 1e-5f);
    EXPECT_NEAR(o->body->GetFixtureList()->GetShape()->m_radius, 0.4f, 1e-6f);
  }
}

TEST_F(PhysicsWorldTest, NumbersBeyondTheFloatRangeAreTooLargeRatherThanInfinite) {
  const struct {
    double given;
    float read;
  } kCases[] = {{1e300, FLT_MAX}, {-1e300, -FLT_MAX}, {1e-300, 0.0f},
                {NAN, 0.0f},      {INFINITY, 0.0f},   {2.5, 2.5f}};
  for (const auto& c : kCases) {
    RValue arg;
    ValueMakeReal(&arg, c.given);
    EXPECT_EQ(Physics_ArgFloat(&arg, 0), c.read) << c.given;
  }
  // A scale too large: refused, where an infinite one used to be taken (every position then 0 or
  // infinite).
  Call("physics_world_create", {1e300});
  EXPECT_NE(LastError().find("The scale must be a positive number"), std::string::npos);
  EXPECT_EQ(World()->scale, 0.1f);
}

TEST_F(PhysicsWorldTest, AParentChangeChangesWhichTouchingPairsRaiseEvents) {
  // A ghost and a box in the same positive group touch although the ghost has no category.
  auto bindInGroup = [](CInstance* inst, double halfWidth, double halfHeight, double density) {
    double f = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {f, halfWidth, halfHeight});
    Call("physics_fixture_set_density", {f, density});
    Call("physics_fixture_set_collision_group", {f, 1});
    Call("physics_fixture_bind", {f, double(inst->id)}, inst, inst);
    Call("physics_fixture_delete", {f});
  };
  CInstance* ghost = Make(320, 400, kGhost);
  CInstance* box = Make(320, 380, kBox);
  bindInGroup(ghost, 320, 10, 0);
  bindInGroup(box, 10, 10, 1);
  Frames(5);
  EXPECT_TRUE(g_Hits.empty());
  EXPECT_NEAR(box->y, 380.0f, 1.0f);  // resting on the ghost
  // As a child of oGround the ghost has oGround's event with oBox, and oBox's event for oGround
  // covers it: both events run.
  Call("object_set_parent", {double(kGhost), double(kGround)});
  FrameStep();
  ASSERT_EQ(g_Hits.size(), 2u);
  EXPECT_EQ(g_Hits[0].self + g_Hits[1].self, box->id + ghost->id);
  Call("object_set_parent", {double(kGhost), -1});
  g_Hits.clear();
  FrameStep();
  EXPECT_TRUE(g_Hits.empty());
}

TEST_F(PhysicsWorldTest, JointValueTable) {
  CInstance* a = Make(100, 100, kBox);
  CInstance* b = Make(164, 100, kBox);
  BindBox(a, 8, 8, 1);
  BindBox(b, 8, 8, 1);
  double first = Call("physics_joint_distance_create", {double(a->id), double(b->id), 100, 100, 164, 100, 0});
  double second = Call("physics_joint_weld_create", {double(a->id), double(b->id), 132, 100, 90, 0, 0, 0});
  ASSERT_GT(first, 0);
  EXPECT_EQ(second, first + 1);
  CPhysicsJoint* d = PhysicsJoint_Find(int32_t(first));
  ASSERT_TRUE(d);
  EXPECT_NEAR(static_cast<b2DistanceJoint*>(d->joint)->GetLength(), 6.4f, 1e-5f);
  EXPECT_NEAR(Call("physics_joint_get_value", {first, 15}), 64.0, 1e-3);
  // Writing back what code 15 reads keeps the length.
  Call("physics_joint_set_value", {first, 15, Call("physics_joint_get_value", {first, 15})});
  EXPECT_NEAR(static_cast<b2DistanceJoint*>(d->joint)->GetLength(), 6.4f, 1e-5f);
  EXPECT_NEAR(Call("physics_joint_get_value", {second, 8}), -kPhysicsPi / 2, 1e-6);
  EXPECT_EQ(Call("physics_joint_get_value", {first, 25}), 0);
  EXPECT_EQ(Call("physics_joint_get_value", {first, -1}), 0);

  double rev =
      Call("physics_joint_revolute_create", {double(a->id), double(b->id), 132, 100, -45, 45, 1, 0, 0, 0, 0});
  double pri = Call("physics_joint_prismatic_create",
                    {double(a->id), double(b->id), 132, 100, 1, 0, -10, 10, 1, 0, 0, 0, 0});
  ASSERT_GT(rev, 0);
  ASSERT_GT(pri, 0);
  Call("physics_joint_set_value", {rev, 19, 30});
  EXPECT_NEAR(Call("physics_joint_get_value", {rev, 19}), 30, 1e-4);
  EXPECT_EQ(Call("physics_joint_get_value", {rev, 14}), 0);
  // A gear couples revolute and prismatic joints only.
  EXPECT_EQ(Call("physics_joint_gear_create", {double(a->id), double(b->id), rev, first, 1}), -1);
  double gear = Call("physics_joint_gear_create", {double(a->id), double(b->id), rev, pri, 1});
  EXPECT_GT(gear, pri);
  EXPECT_EQ(PhysicsJoint_Find(int32_t(gear))->joint->GetType(), e_gearJoint);

  // A rope is the engine's distance joint with only its upper limit acting; scripts see kind 10.
  double rope = Call("physics_joint_rope_create", {double(a->id), double(b->id), 100, 100, 164, 100, 80, 0});
  ASSERT_GT(rope, 0);
  EXPECT_EQ(PhysicsJoint_Find(int32_t(rope))->kind, kJointRope);
  EXPECT_NEAR(Call("physics_joint_get_value", {rope, 22}), 80, 1e-3);
  EXPECT_EQ(Call("physics_joint_get_value", {rope, 15}), 0);

  // Destroying an instance takes its joints (the gear over them too) out of the registry.
  int32_t ids[] = {int32_t(first), int32_t(second), int32_t(rev), int32_t(pri), int32_t(gear), int32_t(rope)};
  Destroy(b);
  for (int32_t id : ids) EXPECT_EQ(PhysicsJoint_Find(id), nullptr) << id;
  EXPECT_EQ(Call("physics_joint_get_value", {first, 15}), -1);
  EXPECT_NE(LastError().find("A joint does not exist"), std::string::npos);
  EXPECT_EQ(PhysicsObjectOf(a)->body->GetJointList(), nullptr);
  // Ids are never handed out again.
  CInstance* c = Make(200, 100, kBox);
  BindBox(c, 8, 8, 1);
  double next = Call("physics_joint_distance_create", {double(a->id), double(c->id), 100, 100, 200, 100, 0});
  EXPECT_EQ(next, rope + 1);
}

// The text of the last non-fatal report alone, without the report's frame around it.
std::string Reported() {
  std::string r = LastError();
  size_t from = r.find("\n\n\n");
  size_t to = r.find("\n#", from == std::string::npos ? 0 : from);
  if (from == std::string::npos || to == std::string::npos) return r;
  return r.substr(from + 3, to - from - 3);
}

// Misuse of the built-ins: each case is called by an instance with a body (kBox) or without one
// (kGhost), in the room's world or with the room's world taken away, and must leave exactly its report
// (or none) and its result.
TEST_F(PhysicsWorldTest, MisuseIsReportedInTheBuiltinsOwnWords) {
  const std::string noWorld = "The current room does not have a physics world representation";
  const std::string noBody = "The instance does not have an associated physics representation";
  const std::string noRoom = "No room is available to create a physics world for";
  const std::string noFixture = "The physics fixture does not exist";
  const std::string noBind = "Cannot bind a fixture if no physics world exists for the current room";
  auto noInstance = [](int32_t value) { return "Unable to find instance: " + std::to_string(value); };
  // A creator names itself (the rope creator as "physics_rope_distance_create").
  auto noBodies = [](const char* creator) {
    return std::string(creator) + ": An instance does not have an associated physics representation";
  };
  const std::string noPoint =
      "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";
  CInstance* boxed = Make(100, 100, kBox);
  CInstance* bare = Make(200, 100, kGhost);
  BindBox(boxed, 8, 8, 1);
  double circle = Call("physics_fixture_create", {});
  Call("physics_fixture_set_circle_shape", {circle, 4});
  double polygon = Call("physics_fixture_create", {});
  Call("physics_fixture_set_polygon_shape", {polygon});
  const double ghostId = bare->id, boxId = boxed->id;
  const double kUndefined = 0;  // what Call reads for a result left undefined
  struct Case {
    const char* name;
    std::vector<double> args;
    bool withBody;
    bool withWorld;
    std::string report;  // "" for none
    double result;
    bool withRoom = true;
  } cases[] = {
      {"physics_world_create", {0.1}, true, true, noRoom, kUndefined, false},
      {"physics_world_gravity", {0, 10}, true, true, noRoom, kUndefined, false},
      {"physics_world_update_speed", {60}, true, true, noRoom, kUndefined, false},
      {"physics_world_update_iterations", {10}, true, true, noRoom, kUndefined, false},
      {"physics_world_gravity", {0, 10}, true, false, noWorld, kUndefined},
      {"physics_world_update_speed", {60}, true, false, noWorld, kUndefined},
      {"physics_world_update_iterations", {10}, true, false, noWorld, kUndefined},
      {"physics_world_draw_debug", {0}, true, false, noWorld, kUndefined},
      {"physics_pause_enable", {1}, true, false, "physics_pause_enable() " + noWorld, kUndefined},
      {"physics_fixture_set_density", {999, 1}, true, true, noFixture, kUndefined},
      {"physics_fixture_delete", {999}, true, true, noFixture, kUndefined},
      {"physics_fixture_bind", {999, boxId}, true, true, noFixture, -1},
      {"physics_fixture_bind", {circle, ghostId}, false, false, noBind, -1},
      {"physics_fixture_set_circle_shape", {circle, 4}, true, false, noWorld, kUndefined},
      {"physics_fixture_set_box_shape", {circle, 4, 4}, true, false, noWorld, kUndefined},
      {"physics_fixture_set_edge_shape", {circle, 0, 0, 4, 4}, true, false, noWorld, kUndefined},
      {"physics_fixture_add_point", {polygon, 0, 0}, true, false, noWorld, kUndefined},
      {"physics_fixture_add_point", {circle, 0, 0}, true, true, noPoint, kUndefined},
      // The body test comes before the world test.
      {"physics_apply_force", {0, 0, 1, 1}, false, false, noBody, kUndefined},
      {"physics_apply_force", {0, 0, 1, 1}, true, false, noWorld, kUndefined},
      {"physics_apply_impulse", {0, 0, 1, 1}, false, true, noBody, kUndefined},
      {"physics_apply_local_force", {0, 0, 1, 1}, true, false, noWorld, kUndefined},
      {"physics_apply_local_impulse", {0, 0, 1, 1}, false, true, noBody, kUndefined},
      {"physics_apply_angular_impulse", {1}, true, false, noWorld, kUndefined},
      {"physics_apply_torque", {1}, false, true, noBody, kUndefined},
      {"physics_apply_torque", {1}, true, false, "", kUndefined},
      {"physics_mass_properties", {1, 0, 0, 1}, false, false, noBody, kUndefined},
      {"physics_mass_properties", {1, 0, 0, 1}, true, false, noWorld, kUndefined},
      {"physics_test_overlap", {100, 100, 0, kBox}, false, true, noBody, 0},
      {"physics_test_overlap", {100, 100, 0, kBox}, true, false, noWorld, 0},
      {"physics_draw_debug", {}, false, false, "", kUndefined},
      {"physics_draw_debug", {}, true, false, noWorld, kUndefined},
      {"physics_remove_fixture", {boxId, 0}, true, false, noBind, -1},
      {"physics_get_friction", {0}, false, true, noBody, -1},
      {"physics_get_density", {0}, false, true, noBody, -1},
      {"physics_get_restitution", {0}, false, true, noBody, -1},
      {"physics_set_friction", {0, 1}, false, true, noBody, kUndefined},
      {"physics_set_density", {0, 1}, false, true, noBody, kUndefined},
      {"physics_set_restitution", {0, 1}, false, true, noBody, kUndefined},
      // Joints: instances first, then their bodies (named by the creator), then the world.
      {"physics_joint_distance_create",
       {kJointless, boxId, 0, 0, 0, 0, 0},
       true,
       true,
       noInstance(kJointless),
       -1},
      {"physics_joint_weld_create", {boxId, 123456, 0, 0, 0, 0, 0, 0}, true, true, noInstance(123456), -1},
      {"physics_joint_distance_create",
       {boxId, ghostId, 0, 0, 0, 0, 0},
       true,
       true,
       noBodies("physics_joint_distance_create"),
       -1},
      {"physics_joint_rope_create",
       {ghostId, boxId, 0, 0, 0, 0, 10, 0},
       true,
       true,
       noBodies("physics_rope_distance_create"),
       -1},
      {"physics_joint_revolute_create",
       {boxId, ghostId, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       true,
       true,
       noBodies("physics_joint_revolute_create"),
       -1},
      {"physics_joint_prismatic_create",
       {boxId, ghostId, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       true,
       true,
       noBodies("physics_joint_prismatic_create"),
       -1},
      {"physics_joint_pulley_create",
       {boxId, ghostId, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
       true,
       true,
       noBodies("physics_joint_pulley_create"),
       -1},
      {"physics_joint_gear_create",
       {boxId, ghostId, 1, 2, 1},
       true,
       true,
       noBodies("physics_joint_gear_create"),
       -1},
      {"physics_joint_gear_create", {boxId, boxId, 999, 998, 1}, true, true, "A joint does not exist", -1},
      {"physics_joint_distance_create", {boxId, ghostId, 0, 0, 0, 0, 0}, true, false, noWorld, -1},
      {"physics_joint_friction_create", {boxId, boxId, 0, 0, 0, 0, 0}, true, false, noWorld, -1},
      {"physics_joint_enable_motor", {999, 1}, true, true, "A joint does not exist", kUndefined},
      {"physics_joint_set_value", {999, 7, 1}, true, true, "A joint does not exist", kUndefined},
      {"physics_joint_get_value", {999, 7}, true, true, "A joint does not exist", -1},
      {"physics_joint_delete", {999}, true, true, "", kUndefined},
      {"physics_joint_delete", {999}, true, false, noWorld, kUndefined},
  };
  CRoom* room = CurrentRoom;
  void* world = room->physicsWorld;
  for (const Case& c : cases) {
    ValueFree(&ErrorLast);
    CInstance* self = c.withBody ? boxed : bare;
    if (!c.withWorld) room->physicsWorld = nullptr;
    if (!c.withRoom) CurrentRoom = nullptr;
    double result = Call(c.name, c.args, self, self);
    CurrentRoom = room;
    room->physicsWorld = world;
    EXPECT_EQ(LastError().empty() ? "" : Reported(), c.report) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
  Call("physics_fixture_delete", {circle});
  Call("physics_fixture_delete", {polygon});
}

// Values the engine would stop the process on are refused instead, as a run-time error naming the
// failed condition followed by a blank; the game goes on and nothing changes.
TEST_F(PhysicsWorldTest, ValuesTheEngineCannotTakeAreRefusedWithTheirCondition) {
  const uint8_t abortBefore = ErrorAbort;  // an earlier fatal error would hide every later report
  ErrorAbort = 0;
  CInstance* boxed = Make(100, 100, kBox);
  const double boxId = boxed->id;
  BindBox(boxed, 8, 8, 1);
  const b2Vec2 gravity = World()->world->GetGravity();
  double huge = Call("physics_fixture_create", {});
  Call("physics_fixture_set_circle_shape", {huge, 1e30});
  struct Case {
    const char* name;
    std::vector<double> args;
    std::string report;
    double result;  // 0 also stands for a result left undefined
  } cases[] = {
      {"physics_world_gravity", {1e30, 0}, "gravity.IsValid() ", 0},
      {"physics_fixture_bind", {huge, boxId}, "b2IsValid(m_radius) ", -1},
  };
  for (const Case& c : cases) {
    ValueFree(&ErrorLast);
    EXPECT_EQ(Call(c.name, c.args, boxed, boxed), c.result) << c.name;
    EXPECT_EQ(Reported(), c.report) << c.name;
    EXPECT_EQ(ErrorAbort, 0) << c.name;
  }
  EXPECT_EQ(World()->world->GetGravity().x, gravity.x);
  EXPECT_EQ(PhysicsObjectOf(boxed)->body->GetFixtureList()->GetNext(), nullptr);  // only the box
  Call("physics_fixture_delete", {huge});
  ErrorAbort = abortBefore;
}

TEST_F(PhysicsWorldTest, FixtureIdsAreNeverReused) {
  double f1 = Call("physics_fixture_create", {});
  double f2 = Call("physics_fixture_create", {});
  EXPECT_EQ(f2, f1 + 1);
  Call("physics_fixture_delete", {f1});
  EXPECT_EQ(PhysicsFixture_Find(int32_t(f1)), nullptr);
  double f3 = Call("physics_fixture_create", {});
  EXPECT_EQ(f3, f2 + 1);
  Call("physics_fixture_delete", {f2});
  Call("physics_fixture_delete", {f3});

  // Per-instance ids count from 0 on each instance, and a removed id stays unused.
  CInstance* a = Make(100, 100, kBox);
  CInstance* b = Make(300, 100, kBox);
  EXPECT_EQ(BindBox(a, 8, 8, 1), 0);
  EXPECT_EQ(BindBox(a, 4, 4, 1), 1);
  EXPECT_EQ(BindBox(b, 8, 8, 1), 0);
  EXPECT_EQ(Call("physics_remove_fixture", {double(a->id), 1}), 1);
  EXPECT_EQ(Call("physics_remove_fixture", {double(a->id), 1}), 0);
  EXPECT_EQ(BindBox(a, 4, 4, 1), 2);
  EXPECT_EQ(Call("physics_get_friction", {1}, a), 0);
  EXPECT_NEAR(Call("physics_get_friction", {2}, a), 0.2, 1e-6);
  EXPECT_EQ(Call("physics_set_density", {7, 3}, a), 0);
  // An object with no instances: -1 and no report.
  EXPECT_EQ(Call("physics_remove_fixture", {double(kJointless), 0}), -1);
}

TEST_F(PhysicsWorldTest, GravityWakesSleepingDynamicBodiesUnlessZero) {
  CInstance* ground = Make(320, 400, kGround);
  CInstance* box = Make(320, 380, kBox);
  BindBox(ground, 320, 10, 0);
  BindBox(box, 10, 10, 1);
  b2Body* body = PhysicsObjectOf(box)->body;
  body->SetAwake(false);
  Call("physics_world_gravity", {0, 0});
  EXPECT_FALSE(body->IsAwake());
  Call("physics_world_gravity", {0, 1});
  EXPECT_TRUE(body->IsAwake());
  EXPECT_FALSE(PhysicsObjectOf(ground)->body->IsAwake() && false);
  Call("physics_world_gravity", {0, 10});
}

// A frame of a stopped room (speed 0) or a paused world: a stopped room does nothing at all, not
// even paths; a paused world still moves its path followers (a static body going with its
// instance) but steps nothing, copies nothing back and raises no collision events.
TEST_F(PhysicsWorldTest, AStoppedRoomDoesNothingAndAPausedWorldOnlyFollowsPaths) {
  const struct Case {
    const char* name;
    int32_t roomSpeed;
    bool paused;
    bool pathMoves, steps;
  } cases[] = {
      {"running", 60, false, true, true},
      {"paused", 60, true, true, false},
      {"room speed 0", 0, false, false, false},
      {"room speed 0, paused", 0, true, false, false},
  };
  const double path = Call("path_add", {});
  Call("path_add_point", {path, 100, 200, 100});
  Call("path_add_point", {path, 300, 200, 100});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CInstance* ground = Make(320, 400, kGround);
    CInstance* box = Make(320, 380, kBox);
    BindBox(ground, 320, 10, 0);
    BindBox(box, 10, 10, 1);
    CInstance* follower = Make(100, 200, kGhost);
    BindBox(follower, 4, 4, 0);  // static
    CInstance* ball = Make(500, 100, kBall);
    Frames(10);  // the box resting on the ground, not yet asleep
    Call("path_start", {path, 4, 0, 1}, follower, follower);
    Call("physics_pause_enable", {c.paused ? 1.0 : 0.0});
    CurrentRoom->speed = c.roomSpeed;
    const float ballY = ball->y, ballBodyY = PhysicsObjectOf(ball)->body->GetPosition().y;
    g_Hits.clear();
    FrameStep();
    CurrentRoom->speed = 60;
    EXPECT_NEAR(follower->x, c.pathMoves ? 104.0f : 100.0f, 1e-3f);
    EXPECT_NEAR(PhysicsObjectOf(follower)->body->GetPosition().x, c.pathMoves ? 10.4f : 10.0f, 1e-4f);
    EXPECT_EQ(PhysicsObjectOf(ball)->body->GetPosition().y > ballBodyY, c.steps);
    EXPECT_EQ(ball->y > ballY, c.steps);
    EXPECT_EQ(g_Hits.size(), c.steps ? 2u : 0u);
    TearDown();
  }
  Call("path_delete", {path});
}

// What a collision event does to the contacts still waiting: a fixture removed or a body rebuilt
// (its instance changing object) from inside the event takes every pending record of it out, so
// those raise no events, and from then on the running event's own contact reports no points. An
// instance that is not part of the record being dispatched has no points, before or after.
TEST_F(PhysicsWorldTest, ContactsChangedInsideACollisionEventAreNotDispatched) {
  auto read = [](CInstance* inst, const char* name, int32_t index, double* out) {
    const BuiltinVariableEntry* e = BuiltinVariableGet(BuiltinVariableFind(name));
    RValue r;
    ValueSetUndefined(&r);
    bool got = e && e->getter(inst, index, &r);
    if (got) *out = ValueToReal(&r);
    ValueRelease(&r);
    return got;
  };
  const struct Case {
    const char* name;
    void (*change)(CInstance* ground);
  } cases[] = {
      {"fixture removed",
       [](CInstance* ground) {
         Call("physics_remove_fixture", {double(ground->id), 0}, ground, ground);
       }},
      {"object changed",
       [](CInstance* ground) {
         Call("instance_change", {double(kGhost), 0}, ground, ground);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CInstance* ground = Make(320, 400, kGround);
    CInstance* left = Make(200, 380, kBox);
    CInstance* right = Make(440, 380, kBox);
    BindBox(ground, 320, 10, 0);
    BindBox(left, 10, 10, 1);
    BindBox(right, 10, 10, 1);
    Frames(10);  // both boxes resting on the ground, not yet asleep: two records a frame
    struct Seen {
      bool ran = false;
      double pointsBefore = -1, pointsAfter = -1, bystanderPoints = -1;
      bool xAfter = true, bystanderX = true;
      CInstance* bystander = nullptr;
    } seen;
    g_OnHit = [&](CInstance* self, CInstance* other) {
      if (seen.ran) return;
      seen.ran = true;
      CInstance* box = self == ground ? other : self;
      seen.bystander = box == left ? right : left;
      double x = 0;
      read(self, "phy_collision_points", ARRAY_NO_INDEX, &seen.pointsBefore);
      read(seen.bystander, "phy_collision_points", ARRAY_NO_INDEX, &seen.bystanderPoints);
      seen.bystanderX = read(seen.bystander, "phy_collision_x", 0, &x);
      c.change(ground);
      read(self, "phy_collision_points", ARRAY_NO_INDEX, &seen.pointsAfter);
      seen.xAfter = read(self, "phy_collision_x", 0, &x);
    };
    g_Hits.clear();
    FrameStep();
    g_OnHit = nullptr;
    ASSERT_TRUE(seen.ran);
    EXPECT_GE(seen.pointsBefore, 1);
    EXPECT_EQ(seen.pointsAfter, 0);
    EXPECT_FALSE(seen.xAfter);
    EXPECT_EQ(seen.bystanderPoints, 0);
    EXPECT_FALSE(seen.bystanderX);
    // Only the record being dispatched ran its events (the second one, if its object still has
    // the event, without points); the other box's record raised none.
    ASSERT_GE(g_Hits.size(), 1u);
    EXPECT_LE(g_Hits.size(), 2u);
    for (size_t i = 0; i < g_Hits.size(); i++) {
      EXPECT_NE(g_Hits[i].self, seen.bystander->id);
      EXPECT_NE(g_Hits[i].other, seen.bystander->id);
      if (i > 0) {
        EXPECT_EQ(g_Hits[i].points, 0);
      }
    }
    TearDown();
  }
}

// Forces, impulses and torques act on dynamic bodies only: a static or kinematic body is left as it
// was, not even woken. A velocity turns a static body kinematic only when it is not zero; a turn
// keeps the body's origin; a new density changes the mass at once.
TEST_F(PhysicsWorldTest, BodyOperationsOnBodiesThatAreNotDynamic) {
  auto bind = [](CInstance* inst, bool kinematic) {
    double f = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {f, 8, 8});
    Call("physics_fixture_set_density", {f, 0});
    if (kinematic) Call("physics_fixture_set_kinematic", {f});
    Call("physics_fixture_bind", {f, double(inst->id)}, inst, inst);
    Call("physics_fixture_delete", {f});
  };
  const struct {
    const char* name;
    std::vector<double> args;
  } pushes[] = {
      {"physics_apply_force", {100, 100, 50, -50}},
      {"physics_apply_impulse", {100, 100, 50, -50}},
      {"physics_apply_local_force", {4, 4, 50, -50}},
      {"physics_apply_local_impulse", {4, 4, 50, -50}},
      {"physics_apply_torque", {50}},
      {"physics_apply_angular_impulse", {50}},
  };
  for (bool kinematic : {false, true}) {
    CInstance* inst = Make(100, 100, kGhost);
    bind(inst, kinematic);
    b2Body* body = PhysicsObjectOf(inst)->body;
    ASSERT_EQ(body->GetType(), kinematic ? b2_kinematicBody : b2_staticBody);
    for (const auto& p : pushes) {
      SCOPED_TRACE(std::string(p.name) + (kinematic ? " on a kinematic body" : " on a static body"));
      body->SetAwake(false);
      ValueFree(&ErrorLast);
      Call(p.name, p.args, inst, inst);
      EXPECT_EQ(LastError(), "");
      EXPECT_FALSE(body->IsAwake());
      EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
      EXPECT_EQ(body->GetLinearVelocity().y, 0.0f);
      EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
    }
    Destroy(inst);
  }

  CInstance* post = Make(100, 100, kGhost);
  bind(post, false);
  b2Body* body = PhysicsObjectOf(post)->body;
  AssignPhysicsVariable(post, "phy_linear_velocity_x", 0);
  EXPECT_EQ(body->GetType(), b2_staticBody);
  AssignPhysicsVariable(post, "phy_rotation", 90);
  EXPECT_NEAR(body->GetAngle(), 1.5707964f, 1e-7f);
  EXPECT_NEAR(body->GetPosition().x, 10.0f, 1e-6f);
  EXPECT_NEAR(body->GetPosition().y, 10.0f, 1e-6f);
  AssignPhysicsVariable(post, "phy_linear_velocity_x", 60);
  EXPECT_EQ(body->GetType(), b2_kinematicBody);
  FrameStep();
  EXPECT_NEAR(post->x, 101.0f, 1e-3f);

  CInstance* box = Make(300, 100, kBox);
  BindBox(box, 10, 10, 1);
  EXPECT_NEAR(PhysicsVariable(box, "phy_mass"), 4.0, 1e-5);
  Call("physics_set_density", {0, 2}, box, box);
  EXPECT_NEAR(PhysicsVariable(box, "phy_mass"), 8.0, 1e-5);
}

TEST_F(PhysicsWorldTest, TheBodyFollowsTheBindingOffsetAndAngle) {
  CInstance* inst = Make(100, 50, kGhost);
  inst->SetImageAngle(90);
  double f = Call("physics_fixture_create", {});
  Call("physics_fixture_set_box_shape", {f, 4, 4});
  Call("physics_fixture_set_density", {f, 0});
  EXPECT_EQ(Call("physics_fixture_bind_ext", {f, double(inst->id), 10, 0}, inst), 0);
  Call("physics_fixture_delete", {f});
  b2Body* body = PhysicsObjectOf(inst)->body;
  EXPECT_NEAR(body->GetAngle(), -kPhysicsPi / 2, 1e-6);
  EXPECT_NEAR(body->GetPosition().x, 10.0f, 1e-5f);
  EXPECT_NEAR(body->GetPosition().y, 6.0f, 1e-5f);
  FrameStep();
  EXPECT_NEAR(inst->x, 100.0f, 1e-3f);
  EXPECT_NEAR(inst->y, 50.0f, 1e-3f);
  EXPECT_NEAR(inst->image_angle, 90.0f, 1e-3f);
}

TEST_F(PhysicsWorldTest, DebugColoursAndFlags) {
  // Each channel times 256, low 8 bits: 0.9 -> 230, 0.7 -> 179, 1.0 -> 0.
  EXPECT_EQ(Physics_DebugColour(b2Color(0.9f, 0.7f, 0.7f)), Colour_MakeRGB(230, 179, 179));
  EXPECT_EQ(Physics_DebugColour(b2Color(1.0f, 0.5f, 0.0f)), Colour_MakeRGB(0, 128, 0));
  const uint32_t kFlags[][2] = {{1, b2Draw::e_shapeBit},
                                {2, b2Draw::e_jointBit},
                                {4, b2Draw::e_centerOfMassBit},
                                {8, b2Draw::e_aabbBit},
                                {16, 0},
                                {32, 0},
                                {64, b2Draw::e_pairBit},
                                {16 | 32 | 128, 0}};
  for (auto& f : kFlags) EXPECT_EQ(Physics_DebugFlags(f[0]), f[1]) << f[0];
}

// ---------------------------------------------------------------------------------------------
// Registration

struct Registered {
  const char* name;
  int32_t argc;
};

TEST_F(PhysicsWorldTest, The98BuiltinsAreRegisteredInOrderWithTheirCountsAnd28Impure) {
  static const char* const kImpure[] = {
      "physics_joint_friction_create",       "physics_particle_delete_region_circle",
      "physics_particle_delete_region_box",  "physics_particle_delete_region_poly",
      "physics_particle_set_flags",          "physics_particle_set_category_flags",
      "physics_particle_group_get_mass",     "physics_particle_group_get_inertia",
      "physics_particle_group_get_centre_x", "physics_particle_group_get_centre_y",
      "physics_particle_group_get_vel_x",    "physics_particle_group_get_vel_y",
      "physics_particle_group_get_ang_vel",  "physics_particle_group_get_x",
      "physics_particle_group_get_y",        "physics_particle_group_get_angle",
      "physics_particle_set_group_flags",    "physics_particle_get_group_flags",
      "physics_particle_get_max_count",      "physics_particle_get_radius",
      "physics_particle_get_density",        "physics_particle_get_damping",
      "physics_particle_get_gravity_scale",  "physics_particle_set_max_count",
      "physics_particle_set_radius",         "physics_particle_set_density",
      "physics_particle_set_damping",        "physics_particle_set_gravity_scale"};
  static const Registered kOrder[] = {
      {"physics_world_create", 1},
      {"physics_world_gravity", 2},
      {"physics_world_update_speed", 1},
      {"physics_world_update_iterations", 1},
      {"physics_world_draw_debug", 1},
      {"physics_pause_enable", 1},
      {"physics_fixture_create", 0},
      {"physics_fixture_set_kinematic", 1},
      {"physics_fixture_set_awake", 2},
      {"physics_fixture_set_density", 2},
      {"physics_fixture_set_restitution", 2},
      {"physics_fixture_set_friction", 2},
      {"physics_fixture_set_collision_group", 2},
      {"physics_fixture_set_sensor", 2},
      {"physics_fixture_set_linear_damping", 2},
      {"physics_fixture_set_angular_damping", 2},
      {"physics_fixture_set_circle_shape", 2},
      {"physics_fixture_set_box_shape", 3},
      {"physics_fixture_set_edge_shape", 5},
      {"physics_fixture_set_polygon_shape", 1},
      {"physics_fixture_set_chain_shape", 2},
      {"physics_fixture_add_point", 3},
      {"physics_fixture_bind", 2},
      {"physics_fixture_bind_ext", 4},
      {"physics_fixture_delete", 1},
      {"physics_apply_force", 4},
      {"physics_apply_impulse", 4},
      {"physics_apply_angular_impulse", 1},
      {"physics_apply_local_force", 4},
      {"physics_apply_local_impulse", 4},
      {"physics_apply_torque", 1},
      {"physics_mass_properties", 4},
      {"physics_draw_debug", 0},
      {"physics_test_overlap", 4},
      {"physics_remove_fixture", 2},
      {"physics_get_friction", 1},
      {"physics_get_density", 1},
      {"physics_get_restitution", 1},
      {"physics_set_friction", 2},
      {"physics_set_density", 2},
      {"physics_set_restitution", 2},
      {"physics_joint_distance_create", 7},
      {"physics_joint_rope_create", 8},
      {"physics_joint_revolute_create", 11},
      {"physics_joint_prismatic_create", 13},
      {"physics_joint_pulley_create", 12},
      {"physics_joint_wheel_create", 12},
      {"physics_joint_gear_create", 5},
      {"physics_joint_weld_create", 8},
      {"physics_joint_friction_create", 7},
      {"physics_joint_enable_motor", 2},
      {"physics_joint_get_value", 2},
      {"physics_joint_set_value", 3},
      {"physics_joint_delete", 1},
      {"physics_particle_create", 8},
      {"physics_particle_delete", 1},
      {"physics_particle_delete_region_circle", 3},
      {"physics_particle_delete_region_box", 4},
      {"physics_particle_delete_region_poly", 1},
      {"physics_particle_set_flags", 2},
      {"physics_particle_set_category_flags", 2},
      {"physics_particle_draw", 4},
      {"physics_particle_draw_ext", 9},
      {"physics_particle_count", 0},
      {"physics_particle_get_data", 2},
      {"physics_particle_get_data_particle", 3},
      {"physics_particle_group_begin", 12},
      {"physics_particle_group_circle", 2},
      {"physics_particle_group_box", 3},
      {"physics_particle_group_polygon", 1},
      {"physics_particle_group_add_point", 3},
      {"physics_particle_group_end", 0},
      {"physics_particle_group_join", 2},
      {"physics_particle_group_delete", 1},
      {"physics_particle_group_count", 1},
      {"physics_particle_group_get_data", 3},
      {"physics_particle_group_get_mass", 1},
      {"physics_particle_group_get_inertia", 1},
      {"physics_particle_group_get_centre_x", 1},
      {"physics_particle_group_get_centre_y", 1},
      {"physics_particle_group_get_vel_x", 1},
      {"physics_particle_group_get_vel_y", 1},
      {"physics_particle_group_get_ang_vel", 1},
      {"physics_particle_group_get_x", 1},
      {"physics_particle_group_get_y", 1},
      {"physics_particle_group_get_angle", 1},
      {"physics_particle_set_group_flags", 2},
      {"physics_particle_get_group_flags", 1},
      {"physics_particle_get_max_count", 0},
      {"physics_particle_get_radius", 0},
      {"physics_particle_get_density", 0},
      {"physics_particle_get_damping", 0},
      {"physics_particle_get_gravity_scale", 0},
      {"physics_particle_set_max_count", 1},
      {"physics_particle_set_radius", 1},
      {"physics_particle_set_density", 1},
      {"physics_particle_set_damping", 1},
      {"physics_particle_set_gravity_scale", 1},
  };
  ASSERT_EQ(sizeof kOrder / sizeof kOrder[0], 98u);
  int32_t previous = -1, impure = 0;
  for (const Registered& r : kOrder) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(r.name, &index)) << r.name;
    int32_t argc = -1;
    bool pure = true;
    Function_GetEntry(index, nullptr, nullptr, &argc, &pure);
    EXPECT_EQ(argc, r.argc) << r.name;
    EXPECT_GT(index, previous) << r.name;
    previous = index;
    bool listed = false;
    for (const char* n : kImpure) listed = listed || std::string(n) == r.name;
    EXPECT_EQ(pure, !listed) << r.name;
    impure += !pure;
  }
  EXPECT_EQ(impure, 28);
}

// ---------------------------------------------------------------------------------------------
// Calls the engine would stop the process on: each case runs in a child process, which must end
// normally having reported the refusal as a run-time error.

struct Refusal {
  const char* name;
  void (*run)(physicstest::PhysicsGame* game);
};

void BindPoints(physicstest::PhysicsGame* g, bool chain, bool closed,
                std::vector<std::pair<double, double>> pts, double density) {
  CInstance* inst = g->Make(100, 100, physicstest::PhysicsGame::kBox);
  double f = Call("physics_fixture_create", {});
  if (chain)
    Call("physics_fixture_set_chain_shape", {f, closed ? 1.0 : 0.0});
  else
    Call("physics_fixture_set_polygon_shape", {f});
  for (auto& p : pts) Call("physics_fixture_add_point", {f, p.first, p.second});
  Call("physics_fixture_set_density", {f, density});
  Call("physics_fixture_bind", {f, double(inst->id)}, inst);
  physicstest::PhysicsGame::Frames(2);
}

// Two dynamic boxes joined by `make`.
void TwoBodies(physicstest::PhysicsGame* g, CInstance** a, CInstance** b) {
  *a = g->Make(100, 100, physicstest::PhysicsGame::kBox);
  *b = g->Make(140, 100, physicstest::PhysicsGame::kBox);
  g->BindBox(*a, 8, 8, 1);
  g->BindBox(*b, 8, 8, 1);
}

// A contact listener that tries to change the world from inside its step.
struct Meddler : b2ContactListener {
  physicstest::PhysicsGame* game;
  CInstance* victim;
  void BeginContact(b2Contact*) override {
    CInstance* fresh = game->Make(500, 100, physicstest::PhysicsGame::kBox);
    game->BindBox(fresh, 4, 4, 1);
    Call("physics_remove_fixture", {double(victim->id), 0});
    Call("physics_joint_distance_create", {double(victim->id), double(fresh->id), 0, 0, 10, 10, 0});
    PhysicsObjectOf(victim)->SetPosition(1, 1);
    delete static_cast<CPhysicsObject*>(victim->physicsObject);
    victim->physicsObject = nullptr;
  }
};

const Refusal kRefusals[] = {
    {"polygon of two points",
     [](auto* g) {
       BindPoints(g, false, false, {{0, 0}, {10, 0}}, 1);
     }},
    {"collinear polygon",
     [](auto* g) {
       BindPoints(g, false, false, {{0, 0}, {10, 0}, {20, 0}}, 1);
     }},
    {"polygon of points on top of each other",
     [](auto* g) {
       BindPoints(g, false, false, {{0, 0}, {0.001, 0}, {0.001, 0.001}}, 1);
     }},
    {"open chain of one point",
     [](auto* g) {
       BindPoints(g, true, false, {{0, 0}}, 0);
     }},
    {"closed chain of two points",
     [](auto* g) {
       BindPoints(g, true, true, {{0, 0}, {10, 0}}, 0);
     }},
    {"chain points too close",
     [](auto* g) {
       BindPoints(g, true, false, {{0, 0}, {0.01, 0}, {10, 0}}, 0);
     }},
    {"box of zero size with density",
     [](auto* g) {
       CInstance* i = g->Make(100, 100, physicstest::PhysicsGame::kBox);
       g->BindBox(i, 0, 0, 1);
       physicstest::PhysicsGame::Frames(2);
     }},
    {"negative damping",
     [](auto* g) {
       CInstance* i = g->Make(100, 100, physicstest::PhysicsGame::kBox);
       double f = Call("physics_fixture_create", {});
       Call("physics_fixture_set_box_shape", {f, 4, 4});
       Call("physics_fixture_set_linear_damping", {f, -1});
       Call("physics_fixture_bind", {f, double(i->id)}, i);
       physicstest::PhysicsGame::Frames(2);
     }},
    {"revolute limits out of order",
     [](auto* g) {
       CInstance *a, *b;
       TwoBodies(g, &a, &b);
       Call("physics_joint_revolute_create",
            {double(a->id), double(b->id), 120, 100, 45, -45, 1, 0, 0, 0, 0});
       double j = Call("physics_joint_revolute_create",
                       {double(a->id), double(b->id), 120, 100, -45, 45, 1, 0, 0, 0, 0});
       Call("physics_joint_set_value", {j, 19, 90});
       physicstest::PhysicsGame::Frames(2);
     }},
    {"prismatic limits out of order",
     [](auto* g) {
       CInstance *a, *b;
       TwoBodies(g, &a, &b);
       Call("physics_joint_prismatic_create",
            {double(a->id), double(b->id), 120, 100, 1, 0, 10, -10, 1, 0, 0, 0, 0});
       physicstest::PhysicsGame::Frames(2);
     }},
    {"pulley ratio zero",
     [](auto* g) {
       CInstance *a, *b;
       TwoBodies(g, &a, &b);
       Call("physics_joint_pulley_create", {double(a->id), double(b->id), 100, 0, 140, 0, 0, 0, 0, 0, 0, 0});
       physicstest::PhysicsGame::Frames(2);
     }},
    {"gear ratio infinite",
     [](auto* g) {
       CInstance *a, *b;
       TwoBodies(g, &a, &b);
       double r = Call("physics_joint_revolute_create",
                       {double(a->id), double(b->id), 120, 100, 0, 0, 0, 0, 0, 0, 0});
       double p = Call("physics_joint_prismatic_create",
                       {double(a->id), double(b->id), 120, 100, 1, 0, 0, 0, 0, 0, 0, 0, 0});
       Call("physics_joint_gear_create", {double(a->id), double(b->id), r, p, 1e300});  // infinite as a float
       Call("physics_joint_gear_create", {double(a->id), double(b->id), r, p, 0});
       physicstest::PhysicsGame::Frames(2);
     }},
    {"negative friction force",
     [](auto* g) {
       CInstance *a, *b;
       TwoBodies(g, &a, &b);
       double j = Call("physics_joint_friction_create", {double(a->id), double(b->id), 120, 100, -1, 1, 0});
       Call("physics_joint_friction_create", {double(a->id), double(b->id), 120, 100, 1, -1, 0});
       j = Call("physics_joint_friction_create", {double(a->id), double(b->id), 120, 100, 1, 1, 0});
       Call("physics_joint_set_value", {j, 23, -5});
       physicstest::PhysicsGame::Frames(2);
     }},
    {"a joint of an instance with itself",
     [](auto* g) {
       CInstance *a, *b;
       TwoBodies(g, &a, &b);
       Call("physics_joint_distance_create", {double(a->id), double(a->id), 100, 100, 120, 100, 0});
       physicstest::PhysicsGame::Frames(2);
     }},
    {"not-a-number values",
     [](auto* g) {
       CInstance *a, *b;
       TwoBodies(g, &a, &b);
       // Script numbers beyond a float's range arrive as infinities.
       Call("physics_world_gravity", {1e300, 10});
       Call("physics_apply_force", {1e300, 0, 1, 1}, a);
       Call("physics_apply_impulse", {0, 0, -1e300, 1}, a);
       Call("physics_mass_properties", {1, 0, 0, -1}, a);
       Call("physics_mass_properties", {1e300, 0, 0, 1}, a);
       PhysicsObjectOf(a)->SetPosition(NAN, 0);
       PhysicsObjectOf(a)->SetRotation(INFINITY);
       PhysicsObjectOf(a)->SetLinearVelocity(0, NAN);
       Call("physics_set_density", {0, 1e300}, a);
       Call("physics_joint_distance_create", {double(a->id), double(b->id), 1e300, 100, 120, 100, 0});
       Call("physics_particle_create", {0, 1e300, 0, 0, 0, 0, 1, 0});
       Call("physics_world_create", {0});
       physicstest::PhysicsGame::Frames(2);
     }},
    {"particle polygon of two points",
     [](auto*) {
       Call("physics_particle_group_begin", {0, 0, 100, 100, 0, 0, 0, 0, 0xFF, 1, 1, 0});
       Call("physics_particle_group_polygon", {0});
       Call("physics_particle_group_add_point", {0, 0, 0});
       Call("physics_particle_group_add_point", {10, 0, 0});
       Call("physics_particle_group_end", {});
       physicstest::PhysicsGame::Frames(2);
     }},
    {"changing the world while it steps",
     [](auto* g) {
       CInstance* ground = g->Make(320, 400, physicstest::PhysicsGame::kGround);
       CInstance* box = g->Make(320, 380, physicstest::PhysicsGame::kBox);
       g->BindBox(ground, 320, 10, 0);
       g->BindBox(box, 10, 10, 1);
       static Meddler m;
       m.game = g;
       m.victim = box;
       physicstest::PhysicsGame::World()->world->SetContactListener(&m);
       physicstest::PhysicsGame::Frames(3);
     }},
};

TEST_F(PhysicsWorldTest, CallsTheEngineWouldStopOnAreReportedNotAborted) {
  // The child starts from a fresh process: the game's threads would not survive a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Refusal& r : kRefusals) {
    EXPECT_EXIT(
        {
          r.run(this);
          // Reported as a run-time error, and the process carries on.
          std::_Exit(LastError().empty() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << r.name;
  }
}

// Shapes that cannot be built are fatal: a polygon of fewer than 3 points and a fixture without a shape
// when bound (each named with the instance's object), a concave or anti-clockwise polygon as its points
// come (named with the fixture id). The first and the last are framed reports; the missing shape is
// shown as its text alone. Each runs in a child, which ends 0 when the fatal error said exactly that
// and ended the game.
std::string g_fatalText;
bool g_fatalFramed = true;

void EndWhenReported() {
  const std::string r = LastError();
  const bool said = g_fatalFramed ? r.rfind("FATAL ERROR in", std::string::npos) != std::string::npos &&
                                        r.find("\n\n\n" + g_fatalText + "\n#") != std::string::npos
                                  : r == g_fatalText;
  std::_Exit(said && ErrorAbort ? 0 : 3);
}

TEST_F(PhysicsWorldTest, UnbuildableShapesAreFatalReports) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Fatal {
    const char* name;
    std::string text;
    bool framed;
    void (*run)(physicstest::PhysicsGame* game);
  } cases[] = {
      {"two points", "Too few vertices in polygon shape fixture for oGhost", true,
       [](physicstest::PhysicsGame* g) {
         CInstance* inst = g->Make(100, 100, physicstest::PhysicsGame::kGhost);
         double f = Call("physics_fixture_create", {});
         Call("physics_fixture_set_polygon_shape", {f});
         Call("physics_fixture_add_point", {f, 0, 0});
         Call("physics_fixture_add_point", {f, 10, 0});
         Call("physics_fixture_bind", {f, double(inst->id)}, inst);
       }},
      {"no shape", "No fixture shape data present for oGhost\n", false,
       [](physicstest::PhysicsGame* g) {
         CInstance* inst = g->Make(100, 100, physicstest::PhysicsGame::kGhost);
         double f = Call("physics_fixture_create", {});
         Call("physics_fixture_bind", {f, double(inst->id)}, inst);
       }},
      {"anti-clockwise", "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", true,
       [](physicstest::PhysicsGame*) {
         double f = Call("physics_fixture_create", {});
         g_fatalText.replace(g_fatalText.find("%d"), 2, std::to_string(int32_t(f)));
         Call("physics_fixture_set_polygon_shape", {f});
         Call("physics_fixture_add_point", {f, 0, 0});
         Call("physics_fixture_add_point", {f, 0, 10});
         Call("physics_fixture_add_point", {f, 10, 0});
       }},
  };
  for (const Fatal& c : cases) {
    EXPECT_EXIT(
        {
          g_fatalText = c.text;
          g_fatalFramed = c.framed;
          RuntimeError_SetEndHandler(EndWhenReported);
          c.run(this);
          EndWhenReported();
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

}  // namespace

namespace {

std::vector<std::string> g_ReaderReports;
void KeepReport(const char* text, bool) { g_ReaderReports.push_back(text); }

// The argument numbers that the readers' reports name, in the order they came (" 2 3").
std::string NamedArguments() {
  std::string named;
  for (const std::string& r : g_ReaderReports) {
    size_t at = r.find(" argument ");
    if (at == std::string::npos) continue;
    named += " " + std::to_string(std::atoi(r.c_str() + at + 10));
  }
  return named;
}

}  // namespace

// Every physics built-in, called in a room with a world by an instance with a body, with ids that
// name what it needs and every other argument of a kind no reader takes, reads those arguments first
// to last and each once (so the first bad one is the first reported). The game without a world that
// calls every built-in stops these at the missing world, before any argument is read.
TEST_F(PhysicsWorldTest, EveryBuiltinReadsItsArgumentsFirstToLastWithAWorldAndABody) {
  // Built-ins that stop before their last argument, or whose rule reads one first, and what they
  // name then.
  const std::map<std::string, std::string> kOtherwise = {
      {"physics_test_overlap", " 4 1 2 3"},            // the instance to test first
      {"physics_joint_gear_create", " 3 4"},           // no joint 0: the ratio is not read
      {"physics_particle_get_data", " 1"},             // no buffer 0: the flags are not read
      {"physics_particle_get_data_particle", " 1 2"},  // likewise
      {"physics_particle_group_get_data", " 1 2"},     // likewise
      {"physics_particle_group_circle", " 1"},         // registered with one argument more
      {"physics_particle_group_box", " 1 2"},          // than they read
      {"physics_particle_group_polygon", ""},          //
      {"physics_particle_group_add_point", " 1 2"},    //
  };
  const uint8_t abortBefore = ErrorAbort;
  ErrorAbort = 0;
  CInstance* first = Make(100, 100, kBox);
  CInstance* second = Make(160, 100, kBox);
  BindBox(first, 8, 8, 1);
  BindBox(second, 8, 8, 1);
  const double fixture = Call("physics_fixture_create", {});
  Call("physics_fixture_set_polygon_shape", {fixture});
  const double joint = Call("physics_joint_revolute_create",
                            {double(first->id), double(second->id), 130, 100, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_GT(joint, 0);
  int32_t count = 0;
  const PhysicsBuiltin* table = Physics_BuiltinTable(&count);
  for (int32_t i = 0; i < count; i++) {
    const std::string name = table[i].name;
    std::vector<RValue> args;
    if (name.rfind("physics_fixture_", 0) == 0 && name != "physics_fixture_create" &&
        name.rfind("physics_fixture_bind", 0) != 0)
      args.push_back(Num(fixture));
    if (name.rfind("physics_joint_", 0) == 0 && name.find("_create") != std::string::npos)
      args = {Num(first->id), Num(second->id)};
    if (name == "physics_joint_get_value" || name == "physics_joint_set_value" ||
        name == "physics_joint_enable_motor")
      args.push_back(Num(joint));
    if (name == "physics_joint_delete") continue;  // one argument: nothing to put in order
    std::string expected;
    for (int32_t k = int32_t(args.size()); k < table[i].argc; k++) {
      RValue v{};
      v.kind = VALUE_UNDEFINED;
      args.push_back(v);
      expected += " " + std::to_string(k + 1);
    }
    auto other = kOtherwise.find(name);
    if (other != kOtherwise.end()) expected = other->second;
    g_ReaderReports.clear();
    ErrorReportFn saved = RuntimeError_SetReportHandler(KeepReport);
    RValue r = CallValue(table[i].name, std::move(args), first, first);
    RuntimeError_SetReportHandler(saved);
    ValueRelease(&r);
    EXPECT_EQ(NamedArguments(), expected) << name;
  }
  Call("physics_fixture_delete", {fixture});
  ErrorAbort = abortBefore;
}
