/*
 * Builds a small game in memory, starts it once per suite and gives the physics tests the calls to
 * drive it. Game() describes the sprites, objects and rooms, and its collision events name the
 * handlers in kTable. When a frame raises such an event, the handler calls Record, which stores
 * the contact data in g_Hits and then runs g_OnHit. The game lives on between tests, so SetUp and
 * TearDown reset what they share.
 */
#include "tests/physics/physics_test_game.h"

#include "core/value.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "physics/physics_runner.h"
#include "physics/physics_world.h"
#include "app/frame_step.h"
#include "app/room_switch.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

namespace physicstest {

std::vector<Hit> g_Hits;
std::function<void(CInstance*, CInstance*)> g_OnHit;
bool PhysicsGame::ok = false;
std::string PhysicsGame::error;

namespace {

// The hit is stored before g_OnHit runs, so a callback that removes fixtures or changes objects
// cannot alter what was recorded.
void Record(CInstance* self, CInstance* other) {
  Hit h{self->id, other->id, 0, 0, 0, 0, 0, false};
  CPhysicsWorld* w = Physics_CurrentWorld();
  h.points = w->GetContactPointCount(self);
  float x = 0, y = 0;
  if (w->GetContactPoint(self, 0, &x, &y)) h.x = x, h.y = y;
  if (w->GetContactNormal(self, 0, &x, &y)) h.nx = x, h.ny = y;
  // Indices count from 0, so index h.points is the first past the end: with 2 points it asks for
  // index 2, and for a sensor with none, index 0.
  h.beyondIsEmpty =
      !w->GetContactPoint(self, h.points, &x, &y) && !w->GetContactNormal(self, h.points, &x, &y);
  g_Hits.push_back(h);
  if (g_OnHit) g_OnHit(self, other);
}

void kql_Object_oGround_Collision_oBox(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  Record(self, other);
}
void kql_Object_oBox_Collision_oGround(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  Record(self, other);
}

// These names must match the e.code strings in Game(); they also form the manifest.
const CompiledScriptEntry kTable[] = {
    {"kql_Object_oGround_Collision_oBox", kql_Object_oGround_Collision_oBox},
    {"kql_Object_oBox_Collision_oGround", kql_Object_oBox_Collision_oGround},
};

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "physicstest";
  g.header.width = 640;
  g.header.height = 480;
  // sDrop: a 6 x 6 light blue square with its origin in the middle, for the particles.
  SpriteDescription drop;
  drop.name = "sDrop";
  drop.frames = {Picture{6, 6, std::vector<uint32_t>(36, 0xFF60A0FFu)}};
  drop.originX = drop.originY = 3;
  // sFour: four 4 x 4 frames of colours of their own, for the frame a particle drawing takes.
  SpriteDescription four;
  four.name = "sFour";
  for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u})
    four.frames.push_back(Picture{4, 4, std::vector<uint32_t>(16, colour)});
  g.sprites = {drop, four};
  ObjectDescription ground, box, ghost, jointless;
  ground.name = "oGround";
  box.name = "oBox";
  ghost.name = "oGhost";
  jointless.name = "oJointless";
  EventDescription e;
  e.kind = 4;
  e.subObject = "oBox";
  e.code = "kql_Object_oGround_Collision_oBox";
  ground.events.push_back(e);
  e.subObject = "oGround";
  e.code = "kql_Object_oBox_Collision_oGround";
  box.events.push_back(e);
  // oBall: a 10 x 10 dynamic box from its object's shape; oPost: a persistent static circle of
  // radius 4 from its object's shape.
  ObjectDescription ball, post;
  ball.name = "oBall";
  ball.sprite = post.sprite = 0;
  ball.physics = post.physics = true;
  ball.shape = 1;
  ball.density = 1;
  // At 0.1 metres a unit the 10 x 10 box is 1 m x 1 m, so density 1 gives the mass of 1 that tests
  // expect.
  ball.points = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
  post.name = "oPost";
  post.persistent = true;
  post.shape = 0;
  post.density = 0;
  // Centre first, then a point 4 units away that gives the radius, 0.4 m in the world.
  post.points = {{0, 0}, {4, 0}};
  // The order fixes the object indices and must match kGround to kPost in the header.
  g.objects = {ground, box, ghost, jointless, ball, post};
  RoomDescription room;
  room.name = "rPhysics";
  room.width = 640;
  room.height = 480;
  room.speed = 60;
  room.physicsWorld = 1;
  room.gravityX = 0;
  room.gravityY = 10;
  room.pixelsToMetres = 0.1f;
  RoomDescription second = room;
  second.name = "rSecond";
  g.rooms = {room, second};
  return g;
}

}  // namespace

void PhysicsGame::SetUpTestSuite() {
  std::vector<std::string> manifest;
  for (const CompiledScriptEntry& e : kTable) manifest.push_back(e.name);
  // A failed start is kept in ok and error, so SetUp can report it in every test.
  ok = BuiltGame_Start(Game(), &error, manifest, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
}

void PhysicsGame::TearDownTestSuite() { BuiltGame_Stop(); }

void PhysicsGame::SetUp() {
  ASSERT_TRUE(ok) << error;
  ASSERT_TRUE(CurrentRoom);
  ASSERT_TRUE(CurrentRoom->physicsWorld) << "the room's world was not made";
  CurrentRoom->speed = 60;
  g_Hits.clear();
}

void PhysicsGame::TearDown() {
  Physics_SetStepObserver(nullptr);
  // A callback may hold references to a test's locals, so it must not outlive the test.
  g_OnHit = nullptr;
  // Every instance goes, then the room gets a fresh world.
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next) Call("instance_destroy", {}, i, i);
  // Removal waits until the loop is done, because the loop still reads i->next after destroying i.
  RoomSwitch_ProcessRemovals();
  Physics_RoomBuilt(CurrentRoom);
}

CInstance* PhysicsGame::Make(float x, float y, int32_t object) {
  double id = Call("instance_create", {x, y, double(object)});
  return InstanceById(int32_t(id));
}

// Returns the id the fixture has on this instance, counted from 0, not the id f, which is deleted
// once bound. Half sizes 10 and 10 with density 1 make a 2 m x 2 m body of mass 4; density 0 makes
// it static.
int32_t PhysicsGame::BindBox(CInstance* inst, double halfWidth, double halfHeight, double density) {
  double f = Call("physics_fixture_create", {});
  Call("physics_fixture_set_box_shape", {f, halfWidth, halfHeight});
  Call("physics_fixture_set_density", {f, density});
  double id = Call("physics_fixture_bind", {f, double(inst->id)}, inst, inst);
  Call("physics_fixture_delete", {f});
  return int32_t(id);
}

void PhysicsGame::Frames(int32_t n) {
  for (int32_t i = 0; i < n; i++) FrameStep();
}

CPhysicsWorld* PhysicsGame::World() { return Physics_CurrentWorld(); }

void PhysicsGame::Destroy(CInstance* inst) {
  Call("instance_destroy", {}, inst, inst);
  RoomSwitch_ProcessRemovals();
}

}  // namespace physicstest
