// Cameras: ids and lookups, 2D detection, following, applying, and the camera section of a saved
// game, byte for byte.
#include "draw/camera.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/value.h"
#include "gfx/transform.h"
#include "world/instance.h"
#include "app/game_load.h"
#include "app/game_save.h"
#include "tests/draw/draw_game.h"

namespace {

// Starts each test with just the default camera, id 0. Resetting also restarts the numbering, so
// tests can expect new cameras to be 1, 2, 3 and so on.
class Cameras : public ::testing::Test {
 protected:
  void SetUp() override {
    g_CameraManager.Reset();
    Camera_CreateDefault();
  }
  void TearDown() override { g_CameraManager.Reset(); }
};

TEST_F(Cameras, IdsAndLookups) {
  EXPECT_EQ(g_DefaultCameraId, 0);
  CCamera* a = g_CameraManager.CreateCamera();
  CCamera* b = g_CameraManager.CreateCamera();
  CCamera* c = g_CameraManager.CreateCamera();
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(c->id, 3);
  g_CameraManager.SetActiveById(2);
  EXPECT_EQ(g_CameraManager.GetActiveCamera(), b);
  // Deleting the active camera leaves none active, and the default does not step in. The others
  // are still found under their own ids.
  g_CameraManager.DeleteCamera(2);
  EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr);
  EXPECT_EQ(g_CameraManager.FindIndex(2), -1);
  EXPECT_EQ(g_CameraManager.GetCamera(3), c);
  EXPECT_EQ(g_CameraManager.GetCamera(1), a);
  EXPECT_EQ(g_CameraManager.GetCamera(99), nullptr);
  g_CameraManager.SetActiveById(42);  // names nothing: unchanged
  EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr);
}

TEST_F(Cameras, TwoDOrPerspectiveAndApply) {
  CCamera* c = g_CameraManager.CreateCamera();
  c->viewX = 10, c->viewY = 20, c->viewW = 320, c->viewH = 240;
  c->Rebuild();
  EXPECT_TRUE(c->is2D);
  c->Apply();
  EXPECT_NEAR(g_Transform.currentView[0], 10, 0.01);
  EXPECT_NEAR(g_Transform.currentView[1], 20, 0.01);
  EXPECT_NEAR(g_Transform.currentView[2], 320, 0.01);
  EXPECT_NEAR(g_Transform.currentView[3], 240, 0.01);

  // The same camera turns from 2D to perspective, so is2D has to follow the matrices last built
  // and not the view rectangle, which is unchanged.
  c->Build3D(170, 140);
  EXPECT_FALSE(c->is2D);
  c->Apply();  // no room: the whole 1 x 1 room
  EXPECT_EQ(g_Transform.currentView[2], 1);
  EXPECT_EQ(g_Transform.currentView[4], 0);

  // A singular matrix keeps the previous inverse.
  Matrix inv = c->invView, zero;
  std::memset(zero.m, 0, sizeof zero.m);
  c->SetViewMat(zero);
  EXPECT_EQ(std::memcmp(c->invView.m, inv.m, sizeof inv.m), 0);
}

// Saves three differing cameras and the default, loads them over another set, and saves again:
// both streams must match to the byte.
TEST_F(Cameras, SaveAndLoadAreByteExact) {
  for (int i = 0; i < 3; i++) {
    CCamera* c = g_CameraManager.CreateCamera();
    // Values that vary with i let a camera restored in the wrong place show up.
    c->viewX = 10.5f * i, c->viewY = 3, c->viewW = 320 + i, c->viewH = 200, c->angle = 12.25f * i;
    c->speedX = -1, c->speedY = 4, c->borderX = 32, c->borderY = 16;
    c->target = 100000 + i, c->beginScript = i, c->endScript = -1, c->updateScript = 7;
    c->viewChanged = i == 0;
    if (i == 2)
      c->Build3D(100, 100);
    else
      c->Build2D(160.3f, 100.7f);
  }
  // Leaves the ids 0, 1 and 3, so position and id no longer agree: At(2) is camera 3, the
  // perspective one.
  g_CameraManager.DeleteCamera(2);
  CSaveBuffer first;
  ASSERT_TRUE(g_CameraManager.Save(&first));
  std::vector<Matrix> views;
  // Kept by value, because the cameras are gone after the reset below.
  for (int32_t i = 0; i < g_CameraManager.Count(); i++) views.push_back(g_CameraManager.At(i)->invViewProj);

  g_CameraManager.Reset();
  Camera_CreateDefault();
  // An extra camera that the load has to replace, not add to.
  g_CameraManager.CreateCamera();
  int32_t defaultId = g_DefaultCameraId;
  CSaveBuffer in(first.Data(), first.Size());
  ASSERT_TRUE(g_CameraManager.Load(&in));
  // The load replaces the cameras but leaves the default's id alone.
  EXPECT_EQ(g_DefaultCameraId, defaultId);
  ASSERT_EQ(g_CameraManager.Count(), 3);  // the default and cameras 1 and 3
  EXPECT_EQ(g_CameraManager.At(2)->id, 3);
  EXPECT_FALSE(g_CameraManager.At(2)->is2D);
  EXPECT_TRUE(g_CameraManager.At(1)->viewChanged);
  for (int32_t i = 0; i < 3; i++)
    EXPECT_EQ(std::memcmp(g_CameraManager.At(i)->invViewProj.m, views[i].m, sizeof views[i].m), 0) << i;
  CSaveBuffer second;
  ASSERT_TRUE(g_CameraManager.Save(&second));
  ASSERT_EQ(second.Size(), first.Size());
  EXPECT_EQ(std::memcmp(first.Data(), second.Data(), first.Size()), 0);
  // New cameras never repeat a loaded id.
  EXPECT_EQ(g_CameraManager.CreateCamera()->id, 4);

  // Ids out of order (as a save can hold them) load, and a second load replaces them all.
  for (int pass = 0; pass < 2; pass++) {
    CSaveBuffer disordered;
    RValue v;
    ValueMakeInt32(&v, 2);
    disordered.Write(6, &v);  // two cameras
    // Each camera is written as two integers (1 and its id), 105 reals and six integers. This must
    // keep step with what Load reads, or the second camera would start at the wrong value.
    for (int32_t id : {9, 4}) {
      ValueMakeInt32(&v, 1);
      disordered.Write(6, &v);
      ValueMakeInt32(&v, id);
      disordered.Write(6, &v);
      ValueMakeReal(&v, 0);
      for (int i = 0; i < 96 + 9; i++) disordered.Write(8, &v);
      ValueMakeInt32(&v, -1);
      for (int i = 0; i < 4 + 2; i++) disordered.Write(6, &v);
    }
    // Reading uses a new buffer over the written bytes, as the loads above do.
    CSaveBuffer again(disordered.Data(), disordered.Size());
    ASSERT_TRUE(g_CameraManager.Load(&again));
    EXPECT_EQ(g_CameraManager.Count(), 2);
    // Cameras keep the order of the stream and are not sorted by id.
    EXPECT_EQ(g_CameraManager.At(1)->id, 4);
  }

  // A stream cut short loads what it holds and says so.
  CSaveBuffer cut(first.Data(), first.Size() / 2);
  EXPECT_FALSE(g_CameraManager.Load(&cut));
}

TEST(CameraFollow, BorderAndSpeed) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  CCamera* c = g_CameraManager.CreateCamera();
  // A horizontal border of 80 is half the width of 160, which keeps the target in the middle.
  // Speed -1 covers the whole distance in one update, while speed 0 never moves, though y = 300 is
  // far outside the view.
  c->viewW = 160, c->viewH = 120, c->borderX = 80, c->borderY = 10, c->speedX = -1, c->speedY = 0;
  c->target = 100002;
  CInstance* square = game.Instance(100002);
  ASSERT_NE(square, nullptr);
  square->x = 300.6f, square->y = 300;
  c->Update();
  // floor(300.6) - 80 = 220.
  EXPECT_FLOAT_EQ(c->viewX, 220);  // centred on floor(x)
  EXPECT_FLOAT_EQ(c->viewY, 0);    // speed 0
  c->target = 1;                   // by object: its first instance
  square->x = 400;
  c->Update();
  // 400 - 80 = 320, again reached in a single update.
  EXPECT_FLOAT_EQ(c->viewX, 320);
}

TEST(CameraSave, TheGameSaveCarriesTheCameras) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  CCamera* c = g_CameraManager.CreateCamera();
  c->viewW = 99;
  // Taken now because c must not be used once the camera is deleted.
  int32_t id = c->id;
  CSaveBuffer save;
  ASSERT_TRUE(GameSaveBuffer(&save));
  // With the camera gone before the load, only the saved game can bring it and its width of 99
  // back.
  g_CameraManager.DeleteCamera(id);
  EXPECT_EQ(g_CameraManager.GetCamera(id), nullptr);
  CSaveBuffer load(save.Data(), save.Size());
  ASSERT_TRUE(GameLoad_FromBuffer(&load)) << GameLoad_LastError();
  ASSERT_NE(g_CameraManager.GetCamera(id), nullptr);
  EXPECT_EQ(g_CameraManager.GetCamera(id)->viewW, 99);
}

}  // namespace
