// The renderer inside the runner: start-up makes the game window and the device, and every frame
// of the main loop is cleared to the room's colour and presented to the (in-memory) window.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/texture.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/texture.h"
#include "app/gfx_wiring.h"
#include "app/main_loop.h"
#include "tests/runner_loop/loop_test_game.h"

namespace {

TEST(RunnerFrames, EachFrameIsClearedToTheRoomColourAndPresented) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(0)) << pass.error;
  ASSERT_NE(g_D3D.device, nullptr);
  ASSERT_TRUE(Window_Exists());
  ASSERT_NE(CurrentRoom, nullptr);
  CurrentRoom->showColour = true;
  CurrentRoom->colour = 0x00336699;  // script order: red 0x99, green 0x66, blue 0x33
  int before = Window_GetPresentCount();
  RunFrame();
  RunFrame();
  EXPECT_EQ(Window_GetPresentCount(), before + 2);
  int w = 0, h = 0;
  const uint8_t* px = Window_GetPresentedFrame(&w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, g_D3D.backBufferWidth);
  uint32_t v;
  std::memcpy(&v, px + (size_t(h / 2) * w + w / 2) * 4, 4);
  EXPECT_EQ(v, 0xFF996633u);
  EXPECT_EQ(g_D3D.sceneDepth, 0);
}

}  // namespace

namespace {

// The texture table's textures are renderer textures once the runner installs the renderer as its
// device: made at once with a device, on first use without one.
TEST(RunnerTextures, TheTextureTableMakesRendererTextures) {
  Runner_InstallTextureDevice();
  Window_SetHeadless(true);
  const uint8_t before[4] = {0x10, 0x20, 0x30, 0xFF};
  int32_t early = Texture_CreateFromRGBA(1, 1, before, 4);  // no device yet
  ASSERT_GE(early, 0);
  EXPECT_EQ(Texture_Get(early)->texture, nullptr);

  GR_Window_Create(64, 48, 0, "textures");
  ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
  std::vector<uint8_t> px(3 * 2 * 4, 0x80);
  int32_t id = Texture_CreateFromRGBA(3, 2, px.data(), uint32_t(px.size()));
  ASSERT_GE(id, 0);
  CD3DTexture* t = Texture_Get(id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->texture, nullptr);
  EXPECT_EQ(t->width, 4);
  EXPECT_FLOAT_EQ(Texture_GetWidth(id), 0.75f);

  GR_Texture_Bind(0, Texture_Get(early));
  ASSERT_NE(Texture_Get(early)->texture, nullptr);
  uint32_t v;
  std::memcpy(&v, Texture_Get(early)->texture->level->Row(0), 4);
  EXPECT_EQ(v, 0xFF302010u);  // the bytes as given: blue, green, red, alpha

  Texture_Free(id);
  EXPECT_FALSE(Texture_Exists(id));
  Texture_Quit();  // as shut-down does: the table goes before the renderer
  GR_ReleaseAll();
  Texture_SetDevice(nullptr);
  GR_Window_Destroy();
}

}  // namespace
