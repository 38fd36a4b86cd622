// Surfaces and the render-target stack on the software device inside the runner: ids, the
// stack-full limit, read-back outside the surface, the application surface's protection.
#include "draw/surface.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/render_target.h"
#include "world/error_report.h"
#include "assets/bitmap32.h"
#include "draw/room_draw.h"
#include "tests/draw/draw_game.h"
#include "tests/support/builtin_call.h"

namespace {

TEST(Surfaces, IdsAreNeverReusedAndResizeKeepsTheId) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  int32_t a = GR_Surface_Create(16, 8, -1);
  ASSERT_GE(a, 0);
  EXPECT_EQ(GR_Surface_GetWidth(a), 16);
  GR_Surface_Free(a, false);
  EXPECT_FALSE(GR_Surface_Exists(a));
  EXPECT_EQ(GR_Surface_GetWidth(a), -1);
  int32_t b = GR_Surface_Create(16, 8, -1);
  EXPECT_EQ(b, a + 1);
  EXPECT_TRUE(GR_Surface_Resize(b, 32, 4));
  EXPECT_EQ(GR_Surface_GetWidth(b), 32);
  EXPECT_EQ(GR_Surface_GetHeight(b), 4);
  EXPECT_FALSE(GR_Surface_Resize(a, 32, 4));
  EXPECT_EQ(GR_Surface_Create(0, 4, -1), -1);
  EXPECT_EQ(GR_Surface_Create(4, 4, -1), b + 2);  // the failed one used an id too
  GR_Surface_Free(b, true);
}

TEST(Surfaces, NineNestedTargetsFillTheDeviceStack) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  game.DrawFrame();
  int32_t ids[9];
  for (int32_t& id : ids) ASSERT_GE(id = GR_Surface_Create(8, 8, -1), 0);
  int before = GR_RenderTargets_Depth();
  for (int i = 0; i < 8; i++) EXPECT_TRUE(GR_Surface_SetTarget(0, ids[i])) << i;
  ErrorReport_Reset();
  EXPECT_EQ(Call("surface_set_target", {double(ids[8])}), 0);
  EXPECT_EQ(LastError(),
            "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
  EXPECT_EQ(ErrorAbort, 0);
  EXPECT_EQ(GR_Surface_StackDepth(), 9 * SURFACE_STACK_ENTRY_WORDS);
  for (int i = 0; i < 8; i++) EXPECT_TRUE(GR_Surface_ResetTarget()) << i;
  EXPECT_EQ(GR_RenderTargets_Depth(), before);
  EXPECT_EQ(GR_Surface_StackDepth(), SURFACE_STACK_ENTRY_WORDS);  // the refused push's entry stays
  EXPECT_FALSE(GR_Surface_ResetTarget());

  // A slot other than 0 pushes nothing (whether the device has that slot or not).
  GR_Surface_SetTarget(2, ids[0]);
  EXPECT_EQ(GR_Surface_StackDepth(), SURFACE_STACK_ENTRY_WORDS);
  EXPECT_EQ(GR_Surface_CurrentTarget(2), ids[0]);
  for (int32_t id : ids) GR_Surface_Free(id, true);
}

TEST(Surfaces, UnbalancedStackIsReportedAfterThePostDraw) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  game.DrawFrame();
  int32_t id = GR_Surface_Create(8, 8, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, id));
  game.DrawFrame();
  EXPECT_NE(LastError().find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
            std::string::npos)
      << LastError();
}

// A target a script sets and never resets (as from a draw GUI event) is reported after every later
// frame's post-draw, word for word and not fatally; those frames run no GUI events.
TEST(Surfaces, UnbalancedStackSkipsTheGuiAndGoesOn) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  game.DrawFrame();
  double id = Call("surface_create", {8, 8});
  ASSERT_GE(id, 0);
  ASSERT_EQ(Call("surface_set_target", {id}), 1);
  for (int frame = 0; frame < 2; frame++) {
    ErrorReport_Reset();
    DrawGame_Trace().clear();
    game.DrawFrame();
    EXPECT_EQ(LastError(), "Unbalanced surface stack. You MUST use surface_reset_target() for each set.")
        << frame;
    EXPECT_EQ(ErrorAbort, 0) << frame;
    EXPECT_EQ(DrawGame_Trace(), (std::vector<int32_t>{76, 72, 0, 73, 77})) << frame;
  }
}

TEST(Surfaces, ReadOutsideTheSurfaceGivesAZeroBorder) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  game.DrawFrame();
  int32_t id = GR_Surface_Create(8, 8, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, id));
  GR_D3D_Clear(0x800000FFu, 1, 0, 7);  // red, alpha 0x80
  ASSERT_TRUE(GR_Surface_ResetTarget());

  CBitmap32* inside = GR_Surface_GetPixels(id, 2, 2, 3, 3);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->Pixel(1, 1), 0x80FF0000u);
  delete inside;

  TErrStreamConsole text;
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &text;
  CBitmap32* bmp = GR_Surface_GetPixels(id, -5, -5, 10, 10);
  ReleaseConsole = old;
  ASSERT_NE(bmp, nullptr);
  EXPECT_STREQ(text.Text(),
               "Trying to grab data from outside surface bounds: x = -5, y = -5, w = 10, h = 10\n");
  ASSERT_EQ(bmp->GetWidth(), 10);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++)
      EXPECT_EQ(bmp->Pixel(x, y), (x >= 5 && y >= 5) ? 0x80FF0000u : 0u) << x << "," << y;
  delete bmp;
  EXPECT_EQ(GR_Surface_GetPixels(id, 0, 0, 0, 4), nullptr);
  EXPECT_EQ(GR_Surface_GetPixels(id + 100, 0, 0, 1, 1), nullptr);
  // A block larger than the largest texture is refused after the same warning; nothing is allocated.
  TErrStreamConsole huge;
  ReleaseConsole = &huge;
  EXPECT_EQ(GR_Surface_GetPixels(id, 0, -1, 100000, 100000), nullptr);
  ReleaseConsole = old;
  EXPECT_STREQ(huge.Text(),
               "Trying to grab data from outside surface bounds: x = 0, y = -1, w = 100000, h = 100000\n");
  GR_Surface_Free(id, true);
}

TEST(Surfaces, TheApplicationSurfaceIsFreedOnlyWithForce) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  game.DrawFrame();
  int32_t app = g_AppSurface.id;
  ASSERT_TRUE(GR_Surface_Exists(app));
  GR_Surface_Free(app, false);
  EXPECT_TRUE(GR_Surface_Exists(app));
  // Switched off, the next frame frees it; switched on again, a new id.
  g_AppSurface.enabled = false;
  game.DrawFrame();
  EXPECT_FALSE(GR_Surface_Exists(app));
  EXPECT_EQ(g_AppSurface.id, APP_SURFACE_NONE);
  g_AppSurface.enabled = true;
  game.DrawFrame();
  EXPECT_GT(g_AppSurface.id, app);

  // A device reset loses every surface; the next frame makes a new application surface.
  int32_t script = GR_Surface_Create(4, 4, -1);
  app = g_AppSurface.id;
  End_Frame(false);
  ASSERT_TRUE(GR_D3D_ResetDevice());
  EXPECT_FALSE(GR_Surface_Exists(script));
  EXPECT_EQ(g_AppSurface.id, APP_SURFACE_NONE);
  game.DrawFrame();
  EXPECT_GT(g_AppSurface.id, script);
  EXPECT_TRUE(GR_Surface_Exists(g_AppSurface.id));
}

}  // namespace
