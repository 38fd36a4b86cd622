// A game for the physics tests: two 640 x 480 rooms of speed 60 with a physics world (scale 0.1,
// gravity (0, 10)), the first played, and six objects: oGround and oBox, which have collision
// events with each other (each records its event, with the contact getters' answers, in g_Hits),
// oGhost without any collision event, oJointless, which never has an instance, and two that use
// physics, whose instances get their bodies from the objects' shapes: oBall, a dynamic 10 x 10 box,
// and oPost, a persistent static circle of radius 4. Sprite 0 is sDrop, a 6 x 6 square with its
// origin in the middle; sprite 1 is sFour, four 4 x 4 frames of different colours. The fixture starts the
// game once for the suite and gives every test an empty world.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class CInstance;
class CPhysicsWorld;

namespace physicstest {

struct Hit {
  int32_t self, other;
  int32_t points;
  float x, y, nx, ny;
  bool beyondIsEmpty;  // the point after the last one gives no value
};
extern std::vector<Hit> g_Hits;
// Run by both collision events after the hit is recorded (what a game's event code would go on to
// do); emptied after every test.
extern std::function<void(CInstance* self, CInstance* other)> g_OnHit;

class PhysicsGame : public ::testing::Test {
 public:
  enum : int32_t { kDrop = 0, kFour = 1 };
  enum : int32_t { kGround = 0, kBox = 1, kGhost = 2, kJointless = 3, kBall = 4, kPost = 5 };
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // An instance of the object at (x, y) in the current room.
  static CInstance* Make(float x, float y, int32_t object);
  // Binds a box of these half sizes (room units) and density to the instance; the fixture id.
  static int32_t BindBox(CInstance* inst, double halfWidth, double halfHeight, double density);
  static void Frames(int32_t n);
  static CPhysicsWorld* World();
  // Destroys the instance at once (its destroy event, then its removal).
  static void Destroy(CInstance* inst);

  static bool ok;
  static std::string error;
};

}  // namespace physicstest
