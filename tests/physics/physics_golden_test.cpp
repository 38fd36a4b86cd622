// Golden pictures: the engine's debug view of a small scene (shapes, joints, centres of mass,
// bounding boxes, contact pairs) and a drop of water that fell onto the ground between two walls
// and settled there as a pool, drawn with a sprite per particle.
#include <gtest/gtest.h>

#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "world/instance.h"
#include "draw/room_draw.h"
#include "physics/physics_world.h"
#include "tests/physics/physics_test_game.h"
#include "tests/support/builtin_call.h"

#include "gfx_test_util.h"

namespace {

class PhysicsGolden : public physicstest::PhysicsGame {
 protected:
  void TearDown() override {
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    PhysicsGame::TearDown();
  }
  // One frame drawn: the room, then `draw`; the back buffer against tests/golden/<name>.png.
  template <typename Draw>
  static std::string Picture(const char* name, Draw draw) {
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    Start_Frame();
    DrawRoom();
    draw();
    GraphicsFlush();
    return gfxtest::MatchBackBufferGolden(g_D3D.device, name);
  }
  static void Walls() {
    CInstance* ground = Make(320, 440, kGround);
    CInstance* left = Make(150, 360, kGround);
    CInstance* right = Make(490, 360, kGround);
    BindBox(ground, 200, 10, 0);
    BindBox(left, 10, 70, 0);
    BindBox(right, 10, 70, 0);
  }
};

TEST_F(PhysicsGolden, DebugDrawing) {
  Walls();
  CInstance* a = Make(300, 300, kBox);
  CInstance* b = Make(340, 300, kBox);
  BindBox(a, 16, 16, 1);
  BindBox(b, 12, 24, 1);
  CInstance* ball = Make(250, 200, kBox);
  double f = Call("physics_fixture_create", {});
  Call("physics_fixture_set_circle_shape", {f, 14});
  Call("physics_fixture_set_density", {f, 1});
  Call("physics_fixture_bind", {f, double(ball->id)}, ball, ball);
  Call("physics_fixture_delete", {f});
  Call("physics_joint_revolute_create", {double(a->id), double(b->id), 320, 300, 0, 0, 0, 0, 0, 0, 0});
  Frames(100);
  // Bits 16 and 32 alone draw nothing: the picture is the room's own.
  EXPECT_EQ(Picture("physics_debug_empty", [] { World()->DrawDebug(16 | 32); }), "");
  EXPECT_EQ(Picture("physics_debug_draw", [] { World()->DrawDebug(1 | 2 | 4 | 8 | 64); }), "");
}

TEST_F(PhysicsGolden, FluidDrop) {
  Walls();
  Call("physics_particle_set_radius", {3});
  Call("physics_particle_group_begin", {0, 0, 320, 200, 0, 0, 0, 0, 0xFFA040, 1, 1, 0});
  Call("physics_particle_group_circle", {45, 0});
  ASSERT_EQ(Call("physics_particle_group_end", {}), 0);
  // It falls for about two seconds and splashes; by 800 frames it lies as a pool.
  Frames(800);
  EXPECT_EQ(Picture("physics_fluid_drop",
                    [] {
                      World()->DrawDebug(1);
                      Call("physics_particle_draw", {0, 0, 0, 0});
                    }),
            "");
}

}  // namespace
