// The room drawing pass over a built legacy room (golden pictures with views off and on), view
// following, the depth merge order and the application surface's letterbox.
#include "draw/room_draw.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "world/event.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/bitmap32.h"
#include "draw/follow.h"
#include "draw/surface.h"
#include "input/io_state.h"
#include "input/virtual_keys.h"
#include "tests/draw/draw_game.h"
#include "tests/support/builtin_call.h"

namespace {

// The room's first view, on: its 160 x 120 top-left corner shown through the whole 320 x 240 port.
CView* ShowHalfRoomView() {
  CView* v = CurrentRoom->views[0];
  CurrentRoom->viewsEnabled = true;
  v->visible = true;
  v->xview = v->yview = 0;
  v->wview = 160, v->hview = 120;
  v->xport = v->yport = 0;
  v->wport = 320, v->hport = 240;
  return v;
}

TEST(RoomDraw, LegacyRoomWithViewsOffAndOn) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  ASSERT_NE(CurrentRoom, nullptr);
  game.DrawFrame();
  EXPECT_EQ(game.Golden("draw_room_views_off"), "");
  EXPECT_TRUE(GR_Surface_Exists(g_AppSurface.id));
  EXPECT_EQ(g_AppSurface.width, 320);
  EXPECT_EQ(GR_Surface_StackDepth(), 0);

  // A 160 x 120 view shown through the whole 320 x 240 port, following the square.
  CView* v = ShowHalfRoomView();
  v->hborder = v->vborder = 32;
  v->hspeed = v->vspeed = -1;
  v->objectToFollow = 100002;
  CInstance* square = game.Instance(100002);
  ASSERT_NE(square, nullptr);
  square->x = 150;
  square->y = 100;
  game.DrawFrame();
  EXPECT_FLOAT_EQ(v->xview, 150 + 32 - 160);
  EXPECT_FLOAT_EQ(v->yview, 100 + 32 - 120);
  EXPECT_EQ(game.Golden("draw_room_views_on"), "");
  const ViewPortSlot* slot = GR_Window_GetViewPortSlot(0);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->inUse);
  EXPECT_FLOAT_EQ(slot->viewW, 160);

  // An object index follows the object's first instance; speed 0 holds the view.
  v->objectToFollow = 1;
  v->hspeed = v->vspeed = 0;
  square->x = 600;
  game.DrawFrame();
  EXPECT_FLOAT_EQ(v->xview, 22);
}

// Every second pixel of the 320 x 240 window, both ways.
std::vector<uint32_t> Picture(DrawGame& game) {
  std::vector<uint32_t> px;
  for (int y = 0; y < 240; y += 2)
    for (int x = 0; x < 320; x += 2) px.push_back(game.BackPixel(x, y));
  return px;
}

// A view whose surface id names no surface is drawn through its port as if it had none; one whose
// surface exists is drawn into that surface, with nothing left on the surface stack either way.
TEST(RoomDraw, AViewDrawsIntoItsSurfaceOrElseThroughItsPort) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  CView* v = ShowHalfRoomView();
  v->objectToFollow = -1;
  game.DrawFrame();
  const std::vector<uint32_t> throughPort = Picture(game);
  ASSERT_NE(game.BackPixel(2 * 52, 2 * 48), game.BackPixel(300, 220));  // the square on the room's colour

  const int32_t missing = GR_Surface_Create(8, 8, -1);
  ASSERT_GE(missing, 0);
  GR_Surface_Free(missing, true);
  v->surfaceId = missing;
  game.DrawFrame();
  EXPECT_TRUE(Picture(game) == throughPort);
  EXPECT_EQ(GR_Surface_StackDepth(), 0);

  const int32_t own = GR_Surface_Create(160, 120, -1);
  ASSERT_GE(own, 0);
  v->surfaceId = own;
  game.DrawFrame();
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  CBitmap32* drawn = GR_Surface_GetPixels(own, 52, 48, 1, 1);  // the square's middle, view at 0, 0
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->Pixel(0, 0), 0xFF4040E0u);
  delete drawn;
  v->surfaceId = -1;
  GR_Surface_Free(own, true);
}

// A script may leave any number in image_index. The default draw takes NaN, the infinities and
// numbers past the int range as the indefinite integer, which the one-frame sprite wraps to its frame:
// the square is drawn as with index 0, on the plain path and the scaled one alike (the sanitizer build
// stops on a plain conversion of such a number).
TEST(RoomDraw, AnyImageIndexAScriptStoresDrawsAFrame) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  CView* v = ShowHalfRoomView();
  v->objectToFollow = -1;
  CInstance* square = game.Instance(100002);
  ASSERT_NE(square, nullptr);
  game.DrawFrame();
  const uint32_t drawn = game.BackPixel(2 * 52, 2 * 48);
  const uint32_t room = game.BackPixel(300, 220);
  ASSERT_NE(drawn, room);
  const float kInf = std::numeric_limits<float>::infinity();
  const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f, -1e30f, 3e9f};
  for (float xscale : {1.0f, 1.5f})
    for (float index : hostile) {
      square->image_index = index;
      square->image_xscale = xscale;
      game.DrawFrame();
      EXPECT_EQ(game.BackPixel(2 * 52, 2 * 48), drawn) << "image_index " << index << ", xscale " << xscale;
    }
  square->image_index = 0;
  square->image_xscale = 1;
}

TEST(RoomDraw, DrawSubKindsRunInTheirOrder) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  DrawGame_Trace().clear();
  game.DrawFrame();
  EXPECT_EQ(DrawGame_Trace(), (std::vector<int32_t>{76, 72, 0, 73, 77, 74, 64, 75}));

  // Two visible views: begin, content and end once per view.
  CurrentRoom->viewsEnabled = true;
  for (int i = 0; i < 2; i++) {
    CurrentRoom->views[i]->visible = true;
    CurrentRoom->views[i]->wview = 320, CurrentRoom->views[i]->hview = 240;
    CurrentRoom->views[i]->wport = 160, CurrentRoom->views[i]->hport = 240;
    CurrentRoom->views[i]->xport = 160 * i;
  }
  DrawGame_Trace().clear();
  game.DrawFrame();
  EXPECT_EQ(DrawGame_Trace(), (std::vector<int32_t>{76, 72, 0, 73, 72, 0, 73, 77, 74, 64, 75}));
  EXPECT_EQ(g_ViewCurrent, 0);

  // An invisible instance runs none of them.
  game.Instance(100006)->visible = false;
  DrawGame_Trace().clear();
  game.DrawFrame();
  EXPECT_TRUE(DrawGame_Trace().empty());
}

// A draw handler that asks for another room: the frame's remaining draw events are dropped (draw events
// are not among those a pending room change lets through), the room itself is still drawn.
TEST(RoomDraw, DrawEventsAfterARoomChangeRequestAreDropped) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  struct Case {
    int32_t gotoAt;
    std::vector<int32_t> ran;
  };
  for (const Case& c : {Case{76, {76}}, Case{0, {76, 72, 0}}, Case{74, {76, 72, 0, 73, 77, 74}}}) {
    DrawGame_OnTrace() = [&](int32_t sub) {
      if (sub == c.gotoAt) Call("room_goto", {0});
    };
    DrawGame_Trace().clear();
    game.DrawFrame();
    DrawGame_OnTrace() = nullptr;
    EXPECT_EQ(DrawGame_Trace(), c.ran) << "room_goto in " << c.gotoAt;
    EXPECT_NE(NewRoom, -1);
    NewRoom = -1;
  }
  // The next frame, with nothing pending, runs them all.
  DrawGame_Trace().clear();
  game.DrawFrame();
  EXPECT_EQ(DrawGame_Trace(), (std::vector<int32_t>{76, 72, 0, 73, 77, 74, 64, 75}));
}

// Which draw sub-kinds any object handles is known from the object table as it is: a table that
// changes (a script adds an object) after frames drawn with none of the handlers is looked at again,
// and the handlers it has run.
TEST(RoomDraw, DrawHandlersAreLookedForAgainWhenTheObjectTableChanges) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  std::vector<std::pair<CEvent**, CEvent*>> hidden;
  for (int32_t i = 0, n = Object_Count(); i < n; i++) {
    CObject* o = ObjectByIndex(i);
    if (!o) continue;
    ObjectEventTable& t = o->eventTables[EV_DRAW];
    for (int32_t sub = 1; sub < t.count; sub++)
      if (t.events[sub]) {
        hidden.push_back({&t.events[sub], t.events[sub]});
        t.events[sub] = nullptr;
      }
  }
  ASSERT_FALSE(hidden.empty());
  DrawGame_Trace().clear();
  game.DrawFrame();
  EXPECT_EQ(DrawGame_Trace(), (std::vector<int32_t>{0}));
  for (auto& [slot, ev] : hidden) *slot = ev;
  ASSERT_GE(Object_Add(), 0);
  DrawGame_Trace().clear();
  game.DrawFrame();
  EXPECT_EQ(DrawGame_Trace(), (std::vector<int32_t>{76, 72, 0, 73, 77, 74, 64, 75}));
}

TEST(RoomDraw, WithoutTheApplicationSurfaceTheRoomIsNotClearedAway) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  // No draw handler runs, so a room that clears the display buffer leaves its clear pending.
  game.Instance(100006)->visible = false;
  ASSERT_TRUE(CurrentRoom->clearDisplayBuffer);
  // The 640 x 480 room shows at half size in the 320 x 240 window.
  game.DrawFrame();
  const std::vector<uint32_t> through = Picture(game);
  ASSERT_NE(game.BackPixel(20, 20), game.BackPixel(160, 200));  // a sprite on the room's colour
  // With the surface off the room is drawn straight into the back buffer, and stays there.
  g_AppSurface.enabled = false;
  game.DrawFrame();
  EXPECT_FALSE(GR_Surface_Exists(g_AppSurface.id));
  EXPECT_TRUE(Picture(game) == through);
  g_AppSurface.enabled = true;
}

TEST(RoomDraw, GuiScaleFollowsTheDisplayRectangle) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  game.DrawFrame();  // the 320 x 240 application surface fills the 320 x 240 window
  g_Gui.width = 160, g_Gui.height = 120;
  GR_SetGuiViewMatrix();
  // Scale 2: GUI (0, 0) at the rectangle's top-left, (160, 120) at its bottom-right.
  EXPECT_EQ(g_Gui.bounds[0], 0);
  EXPECT_EQ(g_Gui.bounds[1], 0);
  EXPECT_EQ(g_Gui.bounds[2], 160);
  EXPECT_EQ(g_Gui.bounds[3], 120);
  EXPECT_FLOAT_EQ(g_Gui.inverse[0], 0.5f);
  g_Gui = GuiState();
  GR_SetGuiViewMatrix();
  EXPECT_EQ(g_Gui.bounds[2], 320);
}

TEST(RoomDraw, GuiStartsAtTheRoomsPictureWhenTheLetterboxMarginIsUnderAPixel) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  // A 320 x 239 application surface in the 320 x 240 window, its aspect kept: the picture is drawn from
  // the window's top row, half a pixel of margin left below it.
  const bool keptAspect = g_D3D.keepAspect;
  g_D3D.keepAspect = true;
  g_AppSurface.resizeWidth = 320, g_AppSurface.resizeHeight = 239;
  g_AppSurface.resizePending = true;
  game.DrawFrame();
  int l = -1, t = -1, r = -1, b = -1;
  GR_AppSurface_GetDisplayRect(&l, &t, &r, &b);
  ASSERT_EQ(t, 0);
  ASSERT_EQ(b, 239);
  g_Gui.width = 320, g_Gui.height = 239;
  GR_SetGuiViewMatrix();
  double gx = -1, gy = -1;
  IO_WindowToGui(0, 0, &gx, &gy);
  EXPECT_DOUBLE_EQ(gx, 0);
  EXPECT_DOUBLE_EQ(gy, 0);  // was -1: the GUI started on the window's second row
  IO_WindowToGui(0, 238, &gx, &gy);
  EXPECT_DOUBLE_EQ(gy, 238);
  g_Gui = GuiState();
  g_D3D.keepAspect = keptAspect;
  g_AppSurface.resizeWidth = 320, g_AppSurface.resizeHeight = 240;
  g_AppSurface.resizePending = true;
  game.DrawFrame();
}

// Letterboxed, only the bars beside the application surface's copy are cleared to the window colour:
// whatever was left in them goes, the room's picture is the copy's.
TEST(RoomDraw, LetterboxBarsAreClearedEveryFrame) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  game.Instance(100006)->visible = false;  // no draw handler: the clear waits for the copy
  // Nor a post-draw handler, which could draw into the bars before the copy.
  std::vector<std::pair<CEvent**, CEvent*>> hiddenEvents;
  for (int32_t i = 0, n = Object_Count(); i < n; i++) {
    CObject* o = ObjectByIndex(i);
    if (!o) continue;
    ObjectEventTable& t = o->eventTables[EV_DRAW];
    const int32_t post = 77;  // the post-draw sub-kind
    if (post < t.count && t.events[post]) {
      hiddenEvents.push_back({&t.events[post], t.events[post]});
      t.events[post] = nullptr;
    }
  }
  const bool keptAspect = g_D3D.keepAspect;
  g_D3D.keepAspect = true;
  g_AppSurface.resizeWidth = 160, g_AppSurface.resizeHeight = 240;  // 80 px bars left and right
  g_AppSurface.resizePending = true;
  game.DrawFrame();
  const uint32_t bar = game.BackPixel(10, 120), inside = game.BackPixel(160, 120);
  EXPECT_EQ(bar, game.BackPixel(310, 5));
  // Something left in the bars and over the picture between frames.
  d3d9::RECT stale[1] = {{0, 0, 320, 240}};
  g_D3D.device->Clear(1, stale, d3d9::D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0);
  game.DrawFrame();
  for (int x : {0, 10, 79, 241, 300, 319})
    for (int y : {0, 120, 239}) EXPECT_EQ(bar, game.BackPixel(x, y)) << x << "," << y;
  EXPECT_EQ(inside, game.BackPixel(160, 120));
  for (int x = 81; x < 239; x += 7) EXPECT_NE(0xFF123456u, game.BackPixel(x, 0) | 0xFF000000u) << x;
  // Whether the picture's edges fall on whole pixels or between them, every pixel of the back buffer
  // is written by the clear or by the copy: none keeps what was there before.
  const int sizes[][2] = {{160, 240}, {320, 239}, {300, 239}, {320, 200}, {317, 233}, {200, 239}, {313, 233}};
  for (const auto& size : sizes) {
    g_AppSurface.resizeWidth = size[0], g_AppSurface.resizeHeight = size[1];
    g_AppSurface.resizePending = true;
    game.DrawFrame();
    g_D3D.device->Clear(1, stale, d3d9::D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0);
    game.DrawFrame();
    int left = 0;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) left += (game.BackPixel(x, y) | 0xFF000000u) == 0xFF123456u;
    EXPECT_EQ(left, 0) << size[0] << " x " << size[1];
  }
  for (auto& [slot, ev] : hiddenEvents) *slot = ev;
  g_D3D.keepAspect = keptAspect;
  g_AppSurface.resizeWidth = 320, g_AppSurface.resizeHeight = 240;
  g_AppSurface.resizePending = true;
  game.DrawFrame();
}

// A shown virtual key at GUI (10, 10) sized 20 x 20, driving key 'G'.
VirtualKey* AddGuiKey() {
  VirtualKey* k = IO_AllocVirtualKey();
  if (k) *k = VirtualKey{VKEY_IN_USE | VKEY_VISIBLE, k->index, 10, 10, 30, 30, 20, 20, 0, 0, 'G', 0};
  return k;
}

TEST(RoomDraw, VirtualKeysAreHitInGuiCoordinates) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  ASSERT_NE(IO_VirtualKeys(), nullptr);
  ASSERT_NE(AddGuiKey(), nullptr);
  // A 160 x 120 GUI over the 320 x 240 window: the key covers window pixels 20 to 59.
  g_Gui.width = 160, g_Gui.height = 120;
  game.DrawFrame();
  g_IOWindow.pointer[0] = TouchPoint{TOUCH_DOWN, 50, 50};
  IO_Update();
  EXPECT_EQ(IO_KeyPressed('G'), 1);
  double gx = 0, gy = 0;
  IO_WindowToGui(50, 50, &gx, &gy);  // gesture positions use the same mapping
  EXPECT_DOUBLE_EQ(gx, 25);
  EXPECT_DOUBLE_EQ(gy, 25);
  g_IOWindow.pointer[0] = TouchPoint{};
  IO_DeleteAllVirtualKeys();
  g_Gui = GuiState();
}

TEST(RoomDraw, VisibleVirtualKeysAreDrawnOnTop) {
  DrawGame game;
  ASSERT_TRUE(game.ok) << game.error;
  ASSERT_NE(IO_VirtualKeys(), nullptr);
  VirtualKey* key = AddGuiKey();
  ASSERT_NE(key, nullptr);
  g_Gui.width = 160, g_Gui.height = 120;
  // As the frame does: the frame step (which draws the room), then the keys, then the frame ends.
  game.DrawFrame();
  const uint32_t outside = game.BackPixel(70, 40);
  IO_DrawVirtualKeys();
  GraphicsFlush();
  // Opaque white over window pixels 20 to 59 of both axes, nothing outside.
  for (int p : {20, 40, 59}) EXPECT_EQ(game.BackPixel(p, p), 0xFFFFFFFFu) << p;
  EXPECT_EQ(game.BackPixel(70, 40), outside);
  // Hidden keys are not drawn.
  key->flags = VKEY_IN_USE;
  game.DrawFrame();
  IO_DrawVirtualKeys();
  GraphicsFlush();
  EXPECT_NE(game.BackPixel(40, 40), 0xFFFFFFFFu);
  IO_DeleteAllVirtualKeys();
  g_Gui = GuiState();
}

struct FollowCase {
  const char* what;
  float pos, at, size, border, speed, room, expected;
};

TEST(RoomDraw, ViewFollowing) {
  const FollowCase cases[] = {
      {"border of half the width centres", 300.7f, 0, 160, 80, -1, 640, 220},
      {"border above half the width centres", 300, 0, 160, 100, -1, 640, 220},
      {"speed 0 never moves", 300, 0, 160, 32, 0, 640, 0},
      {"speed -1 moves freely", 300, 0, 160, 32, -1, 640, 172},
      {"speed cuts the move", 300, 0, 160, 32, 5, 640, 5},
      {"speed cuts a move left", 10, 100, 160, 32, 5, 640, 95},
      {"left edge clamps at 0", 10, 100, 160, 32, -1, 640, 0},
      {"right edge clamps at the room", 639, 400, 160, 32, -1, 640, 480},
      {"inside the borders stays", 80, 0, 160, 32, -1, 640, 0},
      {"wider than the room sits at room - width", 10, 0, 800, 32, -1, 640, -160},
  };
  for (const FollowCase& c : cases)
    EXPECT_FLOAT_EQ(Follow_Axis(c.pos, c.at, c.size, c.border, c.speed, c.room), c.expected) << c.what;
}

TEST(RoomDraw, DepthMergeOrderAndTies) {
  struct Case {
    const char* what;
    std::vector<float> inst, tiles, particles;
    std::string order;
  };
  const Case cases[] = {
      {"tie of tile and instance: the instance first", {5}, {5}, {}, "it"},
      {"particles equal to a tile draw before it", {}, {5}, {5}, "pt"},
      {"particles equal to an instance draw after it", {5}, {}, {5}, "ip"},
      {"all three at one depth", {5}, {5}, {5}, "ipt"},
      {"descending merge", {10, 0, -10}, {20, 5, -20}, {1}, "titpiit"},
      {"particle depths at -1e8 and below never draw", {1}, {}, {-2e8f}, "i"},
  };
  for (const Case& c : cases) {
    std::vector<DepthMergeItem> out(c.inst.size() + c.tiles.size() + c.particles.size());
    int32_t n =
        RoomDraw_MergeOrder(c.inst.data(), (int32_t)c.inst.size(), c.tiles.data(), (int32_t)c.tiles.size(),
                            c.particles.data(), (int32_t)c.particles.size(), out.data());
    std::string order;
    for (int32_t i = 0; i < n; i++) order += out[i].kind;
    EXPECT_EQ(order, c.order) << c.what;
  }
}

TEST(RoomDraw, LetterboxAndPillarbox) {
  struct Case {
    float w, h;
    float expected[4];
  };
  const Case cases[] = {
      {854, 480, {0, 0, 854, 480}},
      {1920, 1080, {0, 0.42155f, 1920, 1079.1569f}},
      {800, 800, {0, 175.17564f, 800, 449.64871f}},
      {480, 854, {0, 292.10539f, 480, 269.78923f}},
      {1000, 480, {73, 0, 854, 480}},
  };
  for (const Case& c : cases) {
    float r[4];
    GR_AppSurface_FitRect(854, 480, 0, 0, c.w, c.h, true, r);
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(r[i], c.expected[i], 0.01f) << c.w << " x " << c.h << " [" << i << "]";
    GR_AppSurface_FitRect(854, 480, 0, 0, c.w, c.h, false, r);
    EXPECT_EQ(r[2], c.w);
    EXPECT_EQ(r[3], c.h);
  }
}

// The pixels the copy writes whatever the rounding, which the clear beside it then leaves: an edge on a
// whole pixel is exact, one between pixels keeps a pixel of margin inside it.
TEST(RoomDraw, CopyCoversExactlyAtWholeEdges) {
  struct Case {
    float r[4];
    bool any;
    int32_t covered[4];
  };
  const Case cases[] = {
      {{0, 0, 320, 240}, true, {0, 0, 320, 240}},
      {{0, 0.42155f, 1920, 1079.1569f}, true, {0, 2, 1920, 1078}},
      {{80, 0, 160, 240}, true, {80, 0, 240, 240}},
      {{9.37f, 0, 301.25f, 240}, true, {11, 0, 309, 240}},
      {{0, 0.5f, 320, 239}, true, {0, 2, 320, 238}},
      {{10, 20.25f, 100.5f, 50}, true, {10, 22, 109, 69}},
      {{5.5f, 0, 1, 10}, false, {}},
  };
  for (const Case& c : cases) {
    int32_t covered[4] = {};
    EXPECT_EQ(GR_AppSurface_CopyCovered(c.r, covered), c.any) << c.r[0] << "," << c.r[1];
    if (!c.any) continue;
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(covered[i], c.covered[i]) << c.r[0] << "," << c.r[1] << " [" << i << "]";
  }
}

}  // namespace
