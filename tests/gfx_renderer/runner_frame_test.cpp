// The renderer inside the runner: start-up makes the game window and the device, and every frame
// of the main loop is cleared to the room's colour and presented to the (in-memory) window.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "platform/window/window.h"
#include "runner/main_loop.h"
#include "runner/room.h"
#include "runner/run_room.h"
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
