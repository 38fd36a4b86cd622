// State the frame and the built-ins keep around drawing: the orthographic flag that switches sprite
// culling off (its start value, the surface stack, the projections), the perspective flag across a
// frame, the back-buffer clear under the application surface's copy, pixel reads through a turned
// view, the display answers, and camera scripts' instance.
#include <cmath>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/transform.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/sprite.h"
#include "draw/camera.h"
#include "draw/primitives.h"
#include "draw/room_draw.h"
#include "draw/surface.h"
#include "tests/draw/draw_game.h"
#include "tests/support/builtin_call.h"

namespace {

class FrameState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { game = new DrawGame(); }
  static void TearDownTestSuite() {
    delete game;
    game = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(game->ok) << game->error; }
  static DrawGame* game;
};
DrawGame* FrameState::game = nullptr;

// Draw calls that one sprite draw far outside the view makes.
uint64_t CallsForOffViewSprite() {
  GraphicsFlush();
  GR_Batch_ResetDrawCalls();
  Sprite_Data(0)->SpriteDraw(0, -5000, -5000, 1, 1, 0, 0xFFFFFF, 1);
  Sprite_Data(0)->SpriteDrawSimple(0, -5000, -5000);
  GraphicsFlush();
  return GR_Batch_DrawCalls();
}

TEST_F(FrameState, OrthographicFlagSwitchesSpriteCullingOff) {
  game->DrawFrame();
  ASSERT_NE(Sprite_Data(0), nullptr);
  // The flag starts off (start-up and restarts reset it with the surfaces), so plain 2D culls.
  EXPECT_FALSE(GR_IsOrthographic());
  GR_D3D_SetView(0, 0, 320, 240, 0);
  EXPECT_EQ(CallsForOffViewSprite(), 0u);

  // The orthographic projection sets it and the perspective ones clear it.
  GR_D3D_SetProjectionOrtho(0, 0, 320, 240, 0);
  EXPECT_TRUE(GR_IsOrthographic());
  EXPECT_GT(CallsForOffViewSprite(), 0u);
  GR_D3D_SetProjectionPerspective(0, 0, 320, 240, 0);
  EXPECT_FALSE(GR_IsOrthographic());

  // Each surface-stack entry keeps the flag of the target it covers.
  GR_SetOrthographic(true);
  int32_t s = GR_Surface_Create(16, 16, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, s));
  GR_SetOrthographic(false);
  GR_Surface_ResetTarget();
  EXPECT_TRUE(GR_IsOrthographic());
  GR_Surface_Free(s, true);
  GR_SetOrthographic(false);

  // In the GUI pass sprites are culled against the GUI's visible bounds: a GUI twice the window's
  // size shows (600, 400), which lies outside the last room view.
  g_Gui.width = 640, g_Gui.height = 480;
  GR_BeginGuiPass();
  GraphicsFlush();
  GR_Batch_ResetDrawCalls();
  Sprite_Data(0)->SpriteDrawSimple(0, 600, 400);
  GraphicsFlush();
  EXPECT_GT(GR_Batch_DrawCalls(), 0u);
  EXPECT_EQ(CallsForOffViewSprite(), 0u);
  g_Gui.width = g_Gui.height = -1;
  game->DrawFrame();
}

TEST_F(FrameState, GuiMaximiseScalesOfZeroOrBelowKeepBoundsUsable) {
  struct Case {
    double sx, sy;
  };
  for (Case c : {Case{0, 0}, Case{0, 2}, Case{std::nan(""), 1}, Case{-0.0, 1e-30}}) {
    Call("display_set_gui_maximise", {c.sx, c.sy, 0, 0});
    GR_BeginGuiPass();
    for (int i = 0; i < 4; i++) {
      EXPECT_GE(g_Gui.bounds[i], -1000000000) << c.sx << " " << i;
      EXPECT_LE(g_Gui.bounds[i], 1000000000) << c.sx << " " << i;
    }
    game->DrawFrame();  // the whole GUI pass with such bounds
  }
  // A mirrored GUI (scale -1) shows negative GUI x: a sprite there is drawn, not culled.
  Call("display_set_gui_maximise", {-1, 1, 0, 0});
  GR_BeginGuiPass();
  GraphicsFlush();
  GR_Batch_ResetDrawCalls();
  Sprite_Data(0)->SpriteDrawSimple(0, -100, 100);
  GraphicsFlush();
  EXPECT_GT(GR_Batch_DrawCalls(), 0u);
  g_Gui = GuiState();
  game->DrawFrame();
}

TEST_F(FrameState, PerspectiveFlagSurvivesAFrameIn3DMode) {
  bool startPerspective = g_Switches.perspective;
  GR_Set3DMode(true);
  GR_SetPerspective(false);  // d3d_set_perspective(false) after d3d_start
  game->DrawFrame();
  EXPECT_TRUE(GR_Is3DMode());
  EXPECT_FALSE(g_Switches.perspective);
  GR_Set3DMode(false);
  GR_SetPerspective(startPerspective);
}

TEST_F(FrameState, GetPixelFollowsATurnedView) {
  game->DrawFrame();
  GR_D3D_SetViewport(0, 0, 320, 240);
  struct Case {
    float angle, roomX, roomY;
  };
  // Room points near the edges so that a wrong turn lands on another colour.
  for (Case c :
       {Case{0, 45, 105}, Case{90, 45, 105}, Case{-90, 45, 105}, Case{180, 30, 40}, Case{30, 100, 60}}) {
    GR_D3D_SetView(0, 0, 320, 240, c.angle);
    GR_Draw_Clear(0xFF000000u);
    Call("draw_set_colour", {255});  // red
    Call("draw_rectangle", {c.roomX - 4, c.roomY - 4, c.roomX + 4, c.roomY + 4, 0});
    GraphicsFlush();
    EXPECT_EQ(Call("draw_getpixel", {c.roomX, c.roomY}), 255) << c.angle;
    EXPECT_EQ(Call("draw_getpixel", {c.roomX + 40, c.roomY + 40}), 0) << c.angle;
  }
  Call("draw_set_colour", {0});
  GR_D3D_SetView(0, 0, 320, 240, 0);
}

// Points off the target read no pixel, however far off they are: a coordinate past what an int holds
// must not wrap round onto column 0. Left of and above the target the read starts at its edge.
TEST_F(FrameState, GetPixelFarOffTheTargetReadsNothing) {
  game->DrawFrame();
  GR_D3D_SetViewport(0, 0, 320, 240);
  GR_D3D_SetView(0, 0, 320, 240, 0);
  GR_Draw_Clear(0xFF0000FFu);  // red everywhere
  GraphicsFlush();
  const struct {
    double x, y, colour;
  } cases[] = {
      {0, 0, 255}, {319, 239, 255}, {-5, 0, 255}, {-1e12, 0, 255}, {320, 0, 0},
      {0, 240, 0}, {1e6, 0, 0},     {3e9, 0, 0},  {1e12, 0, 0},    {0, 3e9, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Call("draw_getpixel", {c.x, c.y}), c.colour) << c.x << " " << c.y;
}

TEST_F(FrameState, DisplayAnswers) {
  // Alternate sync needs the extended device interface, which the plain device lacks.
  ASSERT_TRUE(g_D3D.plainDevice);
  int countdown = g_D3D.resetCountdown;
  Call("display_set_windows_alternate_sync", {1});
  EXPECT_EQ(Call("display_get_windows_alternate_sync", {}), 0);
  EXPECT_EQ(g_D3D.resetCountdown, countdown);  // no device reset asked for
  EXPECT_EQ(Call("display_get_orientation", {}), Display_GetHeight() > Display_GetWidth() ? 1 : 0);
}

// The back buffer on a grid of points.
std::vector<uint32_t> BackGrid(DrawGame* game) {
  std::vector<uint32_t> out;
  for (int y = 0; y < 240; y += 7)
    for (int x = 0; x < 320; x += 7) out.push_back(game->BackPixel(x, y));
  out.push_back(game->BackPixel(319, 239));
  return out;
}

// A frame whose back buffer starts as a marker colour instead of the frame's own clear.
void FrameOverMarker(uint32_t marker) {
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  Start_Frame();
  GR_D3D_Clear(marker, 1.0f, 0, 7);
  DrawRoom();
  GraphicsFlush();
}

TEST_F(FrameState, BackBufferClearIsLeftOutOnlyUnderAFullCopy) {
  CObject* trace = ObjectByIndex(3);  // oTrace, whose pre-draw handler clears the back buffer
  ASSERT_NE(trace, nullptr);
  ObjectEventTable& t = trace->eventTables[EV_DRAW];
  ASSERT_GT(t.count, 77);
  game->DrawFrame();
  std::vector<uint32_t> withClear = BackGrid(game);

  // Without pre- and post-draw handlers the clear waits for the post-draw and is left out, as the
  // copy of the application surface covers the whole back buffer: the same picture.
  CEvent* pre = t.events[76];
  CEvent* post = t.events[77];
  t.events[76] = t.events[77] = nullptr;
  const uint32_t marker = 0xFFFF00FFu;
  FrameOverMarker(marker);
  EXPECT_EQ(BackGrid(game), withClear);

  // A narrower application surface is pillarboxed: the bars show the window colour, not the marker.
  const bool keptAspect = g_D3D.keepAspect;
  g_D3D.keepAspect = true;
  g_AppSurface.resizeWidth = 160, g_AppSurface.resizeHeight = 240, g_AppSurface.resizePending = true;
  FrameOverMarker(marker);
  EXPECT_NE(game->BackPixel(2, 120), marker);
  EXPECT_NE(game->BackPixel(317, 120), marker);
  g_D3D.keepAspect = keptAspect;
  g_AppSurface.resizeWidth = 320, g_AppSurface.resizeHeight = 240, g_AppSurface.resizePending = true;
  // A world transform left by a script moves the copy aside: the uncovered columns are cleared.
  FrameOverMarker(marker);
  GR_Transform_SetTranslation(40, 0, 0);
  FrameOverMarker(marker);
  GR_Transform_SetIdentity();
  EXPECT_NE(game->BackPixel(5, 120), marker);
  t.events[76] = pre;
  t.events[77] = post;
  game->DrawFrame();
  EXPECT_EQ(BackGrid(game), withClear);
}

// Views and ports that scripts set to extremes give bounded rectangles, a bounded window size and a
// frame that draws.
TEST(ScriptViews, ExtremePortsAndViewsStayBounded) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  CRoom* room = CurrentRoom;
  ASSERT_NE(room, nullptr);
  CView* v = room->views[0];
  room->viewsEnabled = true;
  v->visible = true;
  v->xport = INT32_MAX - 10, v->wport = 100, v->yport = 5, v->hport = INT32_MAX;
  v->xview = 3e30f, v->wview = 1e30f, v->yview = std::nanf(""), v->hview = 10;
  GR_Window_FitToRoom();
  int limit = Display_GetWidth() > 0 ? Display_GetWidth() : 16384;
  EXPECT_GE(g_D3D.pendingWidth, 8);
  EXPECT_LE(g_D3D.pendingWidth, limit);
  g_D3D.resetCountdown = 0;  // no device reset to that size in the test
  game.DrawFrame();          // ports, views and the rectangles made of them, without overflow
  EXPECT_TRUE(std::isfinite(g_AppSurface.portScaleX));
  v->visible = false;
  room->viewsEnabled = false;
  g_D3D.resetCountdown = 0;
  game.DrawFrame();
}

int32_t s_ranScript = -1, s_ranAsCamera = -1;
CInstance* s_ranAs = nullptr;
void CaptureScript(int32_t script, CInstance* self) {
  s_ranScript = script;
  s_ranAs = self;
  s_ranAsCamera = CurrentEventObject;
}

TEST(CameraScripts, RunAsTheManagersInstanceWhileItExists) {
  g_CameraManager.Reset();
  Camera_SetScriptRunner(CaptureScript);
  CCamera* c = g_CameraManager.CreateCamera();
  c->updateScript = 7;
  c->beginScript = 8;
  c->Update();  // no instance yet (no room started): nothing runs
  EXPECT_EQ(s_ranScript, -1);

  g_CameraManager.CreateScriptInstance();
  CInstance* self = g_CameraManager.ScriptInstance();
  ASSERT_NE(self, nullptr);
  g_CameraManager.CreateScriptInstance();  // one instance however often a room starts
  EXPECT_EQ(g_CameraManager.ScriptInstance(), self);
  int32_t outside = CurrentEventObject;
  c->Update();
  EXPECT_EQ(s_ranScript, 7);
  EXPECT_EQ(s_ranAs, self);
  EXPECT_EQ(s_ranAsCamera, c->id);
  EXPECT_EQ(CurrentEventObject, outside);
  c->RunBeginScript();
  EXPECT_EQ(s_ranScript, 8);

  // Resetting the manager (game data loaded again) frees the instance with the cameras.
  g_CameraManager.Reset();
  EXPECT_EQ(g_CameraManager.ScriptInstance(), nullptr);
  Camera_SetScriptRunner(nullptr);
}

}  // namespace
