// The device's frame, clears, transforms and matrices, the game window and its procedure, and golden
// pictures through the real software device.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "gfx/clear.h"
#include "gfx/game_window.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "tests/support/builtin_call.h"
#include "tests/support/xvfb.h"

#include "gfx_test_util.h"
#include "renderer_fixture.h"

using namespace d3d9;

namespace {

Vec3 Apply(const Matrix& m, Vec3 p) { return Matrix_TransformPoint(m, p); }

IDirect3DSurface9* BackBuffer() {
  IDirect3DSurface9* s = nullptr;
  g_D3D.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
  s->Release();  // the device keeps it alive
  return s;
}

uint32_t BackPixel(int x, int y) {
  IDirect3DSurface9* s = BackBuffer();
  uint32_t v;
  std::memcpy(&v, s->Row(y) + x * 4, 4);
  return v;
}

void Rect(CD3DTexture* t, float x0, float y0, float x1, float y1, uint32_t colour) {
  auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVerts(4, t, 24, 6));
  v[0] = {x0, y0, 0, colour, 0, 0};
  v[1] = {x1, y0, 0, colour, 1, 0};
  v[2] = {x1, y1, 0, colour, 1, 1};
  v[3] = v[2];
  v[4] = {x0, y1, 0, colour, 0, 1};
  v[5] = v[0];
}

// ---- matrices ------------------------------------------------------------------------------------

TEST(Matrices, BuildersMapPointsAsTheRendererExpects) {
  Matrix m;
  Matrix_BuildOrtho(&m, 854, -480, 1, 32000);
  Vec3 p = Apply(m, {427, -240, 1});
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, 1.0f);
  EXPECT_NEAR(p.z, 0.0f, 1e-7);

  Matrix_BuildRotationZ(&m, 90);
  p = Apply(m, {1, 0, 0});
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, -1, 1e-6);

  Matrix_BuildLookAt(&m, {0, 0, -16000}, {0, 0, 0}, {0, 1, 0});
  for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  EXPECT_FLOAT_EQ(m.m[14], 16000.0f);

  Vec3 axis{0, 0, 2};
  Matrix_BuildRotationAxis(&m, &axis, 30);
  EXPECT_FLOAT_EQ(axis.z, 1.0f);
}

TEST(Matrices, DegenerateProjectionsAreTheIdentity) {
  Matrix id, m;
  Matrix_Identity(&id);
  Matrix_BuildPerspective(&m, 0, 480, 1, 32000);
  EXPECT_EQ(std::memcmp(&m, &id, sizeof m), 0);
  Matrix_BuildOrtho(&m, 854, 480, 5, 5);
  EXPECT_EQ(std::memcmp(&m, &id, sizeof m), 0);
}

// ---- transforms on the device ----------------------------------------------------------------------

class TransformTest : public RendererTest {};

TEST_F(TransformTest, RoomCornersLandOnTheCornerPixels) {
  GR_D3D_Clear(0xFF000000u, 1, 0, 1);
  GR_D3D_SetProjectionOrtho(0, 0, 854, 480, 0);
  GR_SetBlendMode(0);
  Rect(nullptr, 0, 0, 1, 1, 0xFFFF0000u);
  Rect(nullptr, 853, 479, 854, 480, 0xFF00FF00u);
  GraphicsFlush();
  EXPECT_EQ(BackPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(BackPixel(1, 0), 0xFF000000u);
  EXPECT_EQ(BackPixel(0, 1), 0xFF000000u);
  EXPECT_EQ(BackPixel(853, 479), 0xFF00FF00u);
  EXPECT_EQ(BackPixel(852, 479), 0xFF000000u);
}

TEST_F(TransformTest, HalfPixelCorrectionAppliesToEachGivenProjection) {
  Matrix p;
  Matrix_BuildOrtho(&p, 854, -480, 1, 32000);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, p);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, p);
  Matrix got;
  GR_D3D_GetMatrix(GR_MATRIX_PROJECTION, &got);
  EXPECT_FLOAT_EQ(got.m[12], float(double(p.m[12]) - 1.0 / 854));
  EXPECT_FLOAT_EQ(got.m[13], float(double(p.m[13]) + 1.0 / 480));
}

TEST_F(TransformTest, ViewBoundsAndCullRectangle) {
  GR_SetViewBounds(10, 20, 100, 50, 0.0005f);
  const int32_t* b = g_Transform.viewBounds;
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(b[1], 19);
  EXPECT_EQ(b[2], 110);
  EXPECT_EQ(b[3], 70);
  GR_Transform_SetTranslation(100, 0, 0);
  GR_UpdateCullBounds();
  EXPECT_EQ(g_Transform.cullRect[0], 9 - 100);
  EXPECT_EQ(g_Transform.cullRect[2], 110 - 100);
  EXPECT_FALSE(g_Transform.cullStale);
}

// The drawable screen never grows past the display. A pixel read left of or above it reads its first
// column or row; one past its far edges reads nothing and gives 0.
TEST_F(TransformTest, ScreenSizeIsHeldToTheDisplayAndReadsPastItGiveZero) {
  GR_D3D_SetScreenSize(5000, 3000);
  EXPECT_EQ(g_Transform.screenWidth, Display_GetWidth());
  EXPECT_EQ(g_Transform.screenHeight, Display_GetHeight());
  EXPECT_EQ(g_Transform.viewport[2], Display_GetWidth());
  EXPECT_EQ(g_Transform.viewport[3], Display_GetHeight());
  GR_D3D_SetScreenSize(854, 480);
  EXPECT_EQ(g_Transform.viewport[2], 854);
  GR_D3D_Clear(0xFF000000u, 1, 0, 1);
  GR_D3D_SetProjectionOrtho(0, 0, 854, 480, 0);
  GR_SetBlendMode(0);
  Rect(nullptr, 0, 0, 1, 1, 0xFFFF0000u);  // device order: red
  GraphicsFlush();
  const struct {
    int x, y;
    uint32_t colour;  // script order 0xAABBGGRR
  } reads[] = {{0, 0, 0xFF0000FFu}, {-5, 0, 0xFF0000FFu}, {0, -5, 0xFF0000FFu}, {1, 0, 0xFF000000u},
               {854, 0, 0},         {0, 480, 0},          {100000, 3, 0}};
  for (const auto& r : reads) EXPECT_EQ(GR_D3D_GetPixel(r.x, r.y), r.colour) << r.x << ", " << r.y;
}

TEST_F(TransformTest, TransformStackHoldsFiftyOneMatrices) {
  GR_TransformStack_Clear();
  for (int i = 0; i < 51; i++) {
    GR_Transform_SetTranslation(float(i), 0, 0);
    ASSERT_TRUE(GR_TransformStack_Push()) << i;
  }
  EXPECT_FALSE(GR_TransformStack_Push());
  for (int i = 50; i >= 0; i--) {
    ASSERT_TRUE(GR_TransformStack_Pop());
    EXPECT_FLOAT_EQ(g_Transform.matrices[GR_MATRIX_WORLD].m[12], float(i));
  }
  GR_Transform_SetTranslation(7, 0, 0);
  EXPECT_FALSE(GR_TransformStack_Pop());
  EXPECT_FLOAT_EQ(g_Transform.matrices[GR_MATRIX_WORLD].m[12], 7.0f);
}

TEST_F(TransformTest, AddedTransformsApplyAfterTheExistingOne) {
  GR_Transform_SetRotationZ(90);
  GR_Transform_AddTranslation(10, 0, 0);
  float x = 1, y = 0, z = 0;
  GR_Transform_Vertex(&x, &y, &z);
  EXPECT_NEAR(x, 10, 1e-5);
  EXPECT_NEAR(y, -1, 1e-5);
}

TEST_F(TransformTest, ThreeDModeAndDepth) {
  GR_SetDepth(-50);
  EXPECT_EQ(GR_GetDepth(), 0.0f);
  ClearLog();
  GR_Set3DMode(true);
  GR_Set3DMode(true);
  GR_SetDepth(20000);
  EXPECT_EQ(GR_GetDepth(), 16000.0f);
  EXPECT_EQ(g_States.GetRenderState(1), 1u);  // depth test on in 3D
  GR_Set3DMode(false);
  EXPECT_EQ(g_States.GetRenderState(1), 0u);
}

// ---- clears ---------------------------------------------------------------------------------------

class ClearTest : public RendererTest {};

TEST_F(ClearTest, ScriptColourBecomesDeviceColour) {
  EXPECT_EQ(GR_ClearColourToDevice(0x80FF0000u), 0x800000FFu);
  GR_D3D_Clear(0x80FF0000u, 1, 0, 1);
  EXPECT_EQ(BackPixel(5, 5), 0x800000FFu);
}

TEST_F(ClearTest, NothingOutsideAScene) {
  GR_D3D_Clear(0xFF00FF00u, 1, 0, 1);
  End_Frame(false);
  ClearLog();
  GR_D3D_Clear(0xFF0000FFu, 1, 0, 1);
  GR_D3D_Clear(0xFF0000FFu, 1, 0, 0);
  EXPECT_TRUE(Calls("Clear").empty());
  EXPECT_EQ(BackPixel(5, 5), 0xFF00FF00u);
}

TEST_F(ClearTest, QuadClearWritesColourDepthAndStencilAsAsked) {
  g_D3D.manualClears = true;
  IDirect3DSurface9* ds = nullptr;
  g_D3D.device->GetDepthStencilSurface(&ds);
  ASSERT_NE(ds, nullptr);
  auto word = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, ds->Row(y) + x * 4, 4);
    return v;
  };
  g_D3D.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030u, 1.0f,
                      5);
  Matrix before;
  GR_D3D_GetMatrix(GR_MATRIX_PROJECTION, &before);
  GR_SetBlendMode(1);
  GraphicsFlush();
  uint32_t blendBefore = g_States.GetRenderState(7);

  GR_D3D_Clear(0xFF0000FFu, 0.5f, 0, 2);  // depth only: colour untouched
  EXPECT_EQ(BackPixel(3, 3), 0xFF102030u);
  EXPECT_EQ(word(3, 3) >> 8, uint32_t(0.5 * 0xFFFFFF + 0.5));
  EXPECT_EQ(word(3, 3) & 0xFF, 5u);

  GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 1 | 4);  // colour and stencil
  EXPECT_EQ(BackPixel(3, 3), 0xFFFF0000u);
  EXPECT_EQ(word(3, 3) & 0xFF, 0u);
  EXPECT_EQ(word(853, 479) & 0xFF, 0u);

  Matrix after;
  GR_D3D_GetMatrix(GR_MATRIX_PROJECTION, &after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(g_States.GetRenderState(7), blendBefore);
  EXPECT_TRUE(g_Transform.halfPixelOffset);
  ds->Release();
  g_D3D.manualClears = false;
}

// ---- frames, resets and the window ------------------------------------------------------------------

class WindowTest : public RendererTest {};

TEST_F(WindowTest, OpensAtTheGameSizeWithTheCaption) {
  int w = 0, h = 0;
  Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 854);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(Window_GetTitle(), "Window Caption Test");
  EXPECT_EQ(g_D3D.backBufferWidth, 854);
  EXPECT_EQ(g_D3D.backBufferHeight, 480);
}

TEST_F(WindowTest, FramesArePresentedToTheWindow) {
  int before = Window_GetPresentCount();
  GR_D3D_Clear(0xFF3366CCu, 1, 0, 7);
  Frame();
  EXPECT_EQ(Window_GetPresentCount(), before + 1);
  int w = 0, h = 0;
  const uint8_t* px = Window_GetPresentedFrame(&w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 854);
  uint32_t v;
  std::memcpy(&v, px, 4);
  EXPECT_EQ(v, 0xFFCC6633u);
  EXPECT_FALSE(g_GameWindow.showPending);
}

TEST_F(WindowTest, AResizeResetsTheDeviceOnTheTenthFrame) {
  Window_SetClientSize(640, 400);
  GR_Window_Proc(win::WM_SIZE, win::SIZE_RESTORED, 0);
  EXPECT_EQ(g_D3D.resetCountdown, 10);
  int resetFrame = -1;
  for (int f = 1; f <= 12 && resetFrame < 0; f++) {
    ClearLog();
    Frame();
    if (!Calls("Reset").empty()) resetFrame = f;
  }
  EXPECT_EQ(resetFrame, 10);
  EXPECT_EQ(g_D3D.backBufferWidth, 640);
  EXPECT_EQ(g_D3D.backBufferHeight, 400);
  EXPECT_EQ(GR_Window_GetWidth(), 640);
}

TEST_F(WindowTest, MinimisingSchedulesNoReset) {
  GR_Window_Proc(win::WM_SIZE, win::SIZE_MINIMIZED, 0);
  EXPECT_EQ(g_D3D.resetCountdown, 0);
}

// A size message schedules the ten-frame reset only for a restore or a maximise of a window: not for
// a minimise or any other kind, and never in full screen, where the device keeps the display's size.
TEST_F(WindowTest, OnlyARestoreOrMaximiseOfAWindowSchedulesAReset) {
  Window_SetClientSize(640, 400);
  const struct {
    uintptr_t kind;
    bool fullscreen;
    int32_t countdown, pendingWidth;
  } cases[] = {{win::SIZE_RESTORED, false, 10, 640},
               {win::SIZE_MAXIMIZED, false, 10, 640},
               {win::SIZE_MINIMIZED, false, 0, -1},
               {3, false, 0, -1},
               {4, false, 0, -1},
               {win::SIZE_RESTORED, true, 0, -1},
               {win::SIZE_MAXIMIZED, true, 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.fullscreen ? " full screen" : " windowed"));
    g_D3D.fullscreen = c.fullscreen;
    g_D3D.resetCountdown = 0;
    g_D3D.pendingWidth = g_D3D.pendingHeight = -1;
    g_GameWindow.movedByUser = false;
    GR_Window_Proc(win::WM_SIZE, c.kind, 0);
    EXPECT_EQ(g_D3D.resetCountdown, c.countdown);
    EXPECT_EQ(g_D3D.pendingWidth, c.pendingWidth);
    EXPECT_EQ(g_GameWindow.movedByUser, c.countdown != 0);
  }
  g_D3D.fullscreen = false;
  g_D3D.resetCountdown = 0;
  g_D3D.pendingWidth = g_D3D.pendingHeight = -1;
}

TEST_F(WindowTest, SizeRequests) {
  g_D3D.resetCountdown = 0;
  GR_Window_SetSize(0, 300);
  EXPECT_EQ(g_D3D.pendingWidth, -1);
  GR_Window_SetSize(854, 480);  // the current size: pending, no reset
  EXPECT_EQ(g_D3D.pendingWidth, 854);
  EXPECT_EQ(g_D3D.resetCountdown, 0);
  g_D3D.resetCountdown = 1;  // a reset due next frame is not postponed
  GR_Window_SetSize(700, 400);
  EXPECT_EQ(g_D3D.resetCountdown, 1);
  g_D3D.resetCountdown = 0;
  GR_Window_SetSize(700, 400);
  EXPECT_EQ(g_D3D.resetCountdown, 10);
  g_D3D.resetCountdown = 0;
  g_D3D.pendingWidth = g_D3D.pendingHeight = -1;
}

TEST_F(WindowTest, FullScreenSwitchSchedulesOneResetAndComesBack) {
  GR_Window_SetFullscreen(true);
  GR_Window_SetFullscreen(true);
  EXPECT_EQ(g_D3D.resetCountdown, 1);
  EXPECT_EQ(g_D3D.savedWindowedWidth, 854);
  Frame();
  EXPECT_TRUE(GR_Window_IsFullscreen());
  EXPECT_EQ(g_D3D.backBufferWidth, Display_GetWidth());
  GR_Window_Proc(win::WM_SYSCOMMAND, win::SC_KEYMENU, 13);  // Alt+Enter
  Frame();
  EXPECT_FALSE(GR_Window_IsFullscreen());
  EXPECT_EQ(g_D3D.backBufferWidth, 854);
  EXPECT_EQ(g_D3D.backBufferHeight, 480);
}

// A dialog over a full-screen game brings the game back to a window first: the open frame ends
// without a present, the device is reset windowed at the size it had, and a new frame is opened so
// the game draws on. In a window there is nothing to do (the window is already shown).
TEST_F(WindowTest, ADialogInFullScreenReturnsToAWindowFirst) {
  GR_Window_SetFullscreen(true);
  Frame();
  ASSERT_TRUE(GR_Window_IsFullscreen());
  ASSERT_EQ(g_D3D.sceneDepth, 1);
  ClearLog();
  EXPECT_TRUE(GR_D3D_PrepareForDialog());
  EXPECT_FALSE(GR_Window_IsFullscreen());
  EXPECT_EQ(Calls("Reset").size(), 1u);
  EXPECT_TRUE(Calls("Present").empty());
  EXPECT_EQ(g_D3D.sceneDepth, 1);
  EXPECT_EQ(g_D3D.backBufferWidth, 854);
  EXPECT_EQ(g_D3D.backBufferHeight, 480);
  EXPECT_EQ(g_D3D.savedWindowedWidth, -1);

  ClearLog();
  EXPECT_FALSE(GR_D3D_PrepareForDialog());
  EXPECT_TRUE(Calls("Reset").empty());
  EXPECT_EQ(g_D3D.sceneDepth, 1);
  Frame();  // the game goes on
  EXPECT_EQ(Calls("Present").size(), 1u);
}

TEST_F(WindowTest, CursorKindsSelectTheirSlots) {
  const struct {
    int kind, slot;
  } cases[] = {{0, 0},    {-1, 1},   {-3, 2},   {-5, 1}, {-14, 11},
               {-20, 13}, {-21, 10}, {-22, 14}, {5, -1}, {-23, -1}};
  for (const auto& c : cases) EXPECT_EQ(GR_Window_CursorSlot(c.kind), c.slot) << c.kind;
  GR_Window_SetCursor(-20);
  EXPECT_EQ(Window_GetCursorShape(), 13);
  GR_Window_SetCursor(5);
  EXPECT_EQ(GR_Window_GetCursor(), 5);
  EXPECT_EQ(Window_GetCursorShape(), 13);
}

// With the show-cursor option off a cursor kind is only recorded: the cursor stays hidden and keeps
// its shape. Kinds without a slot never change the cursor, even with the option on.
TEST_F(WindowTest, CursorKindsAreOnlyRecordedWhileTheCursorIsNotShown) {
  GR_Window_SetShowCursorOption(true);
  GR_Window_SetCursor(-3);
  ASSERT_TRUE(Window_IsCursorShown());
  ASSERT_EQ(Window_GetCursorShape(), 2);
  GR_Window_SetShowCursorOption(false);
  EXPECT_FALSE(Window_IsCursorShown());
  for (int kind : {-20, 0, -22, 7}) {
    GR_Window_SetCursor(kind);
    EXPECT_EQ(GR_Window_GetCursor(), kind);
    EXPECT_FALSE(Window_IsCursorShown()) << kind;
    EXPECT_EQ(Window_GetCursorShape(), 2) << kind;
  }
  GR_Window_SetShowCursorOption(true);
  GR_Window_SetCursor(-23);
  EXPECT_EQ(GR_Window_GetCursor(), -23);
  EXPECT_EQ(Window_GetCursorShape(), 2);
  EXPECT_TRUE(Window_IsCursorShown());
  GR_Window_SetCursor(-1);  // cr_none hides it
  EXPECT_FALSE(Window_IsCursorShown());
}

TEST_F(WindowTest, InputMessagesReachTheInputHandler) {
  static std::vector<uint32_t> seen;
  seen.clear();
  GR_Window_SetInputMessageHandler([](uint32_t m, uintptr_t, intptr_t, intptr_t* r) {
    seen.push_back(m);
    *r = 0;
    return true;
  });
  GR_Window_Proc(win::WM_KEYDOWN, 'A', 0);
  GR_Window_Proc(win::WM_LBUTTONDOWN, 0, 0x00050004);
  GR_Window_Proc(win::WM_RBUTTONDOWN, 0, 0);
  GR_Window_Proc(win::WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(g_GameWindow.captureCount, 1);  // one button still down
  GR_Window_Proc(win::WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(g_GameWindow.captureCount, 0);
  EXPECT_EQ(GR_Window_Proc(win::WM_MOUSEWHEEL, 0, 0), 1);  // zero delta: nothing called
  GR_Window_SetInputMessageHandler(nullptr);
  const std::vector<uint32_t> expected = {win::WM_KEYDOWN, win::WM_LBUTTONDOWN, win::WM_RBUTTONDOWN,
                                          win::WM_LBUTTONUP, win::WM_RBUTTONUP};
  EXPECT_EQ(seen, expected);
}

// Alt+F4 closes the window as the system would, unless the runner was launched by another game to
// return to it: then the game end is asked for and the key goes on to the input like any other.
TEST_F(WindowTest, AltF4ClosesUnlessTheGameWasLaunchedToReturn) {
  static bool launched;
  static int gameEnds;
  static std::vector<uint32_t> seen;
  GR_WindowInputHandlers handlers;
  handlers.launchedGame = [] { return launched; };
  handlers.gameEnd = [] { gameEnds++; };
  GR_Window_SetInputHandlers(&handlers);
  GR_Window_SetInputMessageHandler([](uint32_t m, uintptr_t, intptr_t, intptr_t* r) {
    seen.push_back(m);
    *r = 0;
    return true;
  });
  for (bool l : {false, true}) {
    SCOPED_TRACE(l ? "launched by another game" : "on its own");
    launched = l;
    gameEnds = 0;
    seen.clear();
    EXPECT_EQ(GR_Window_Proc(win::WM_SYSKEYDOWN, win::VK_F4, intptr_t(win::KF_ALTDOWN)), 0);
    EXPECT_EQ(gameEnds, l ? 1 : 0);
    EXPECT_EQ(seen, l ? std::vector<uint32_t>{win::WM_SYSKEYDOWN} : std::vector<uint32_t>{});
    // The close reaches the next pump, which ends in the quit, only on its own.
    EXPECT_EQ(Window_ProcessMessages(), !l);
  }
  GR_Window_SetInputMessageHandler(nullptr);
  GR_Window_SetInputHandlers(nullptr);
}

TEST_F(WindowTest, DisplayModeChangesLeaveTheDesktopAlone) {
  EXPECT_TRUE(Display_SetSize(Display_GetWidth(), 0));
  EXPECT_FALSE(Display_SetSize(640, 480));
  EXPECT_EQ(Display_GetWidth(), 1920);
  Display_SetMultisample(3, true);
  EXPECT_EQ(g_D3D.multisampleLevel, 0u);
  EXPECT_EQ(g_D3D.baseSwapEffect, 3u);
  EXPECT_EQ(g_D3D.resetCountdown, 1);
  g_D3D.resetCountdown = 0;
}

TEST(DeviceStartUp, WithoutAnAdapterStartUpEndsWithAMessage) {
  static std::string shown;
  shown.clear();
  GR_RunnerHooks hooks;
  hooks.showMessage = [](const char* text) { shown = text; };
  GR_SetRunnerHooks(&hooks);
  GR_D3D_SetAdapterCapsQuery([](IDirect3D9*, UINT, D3DCAPS9*) { return D3DERR_NOTAVAILABLE; });
  Window_SetHeadless(true);
  GR_Window_Create(64, 48, 0, "no adapter");
  EXPECT_FALSE(GR_D3D_Init(nullptr, 64, 48, 0));
  EXPECT_EQ(g_D3D.device, nullptr);
  EXPECT_EQ(g_D3D.adapterCount, 0);
  EXPECT_NE(shown.find("adapter"), std::string::npos);
  // Nothing draws or crashes without a device.
  EXPECT_FALSE(Start_Frame());
  GR_D3D_Clear(0, 1, 0, 7);
  GraphicsFlush();
  GR_D3D_SetAdapterCapsQuery(nullptr);
  GR_SetRunnerHooks(nullptr);
  GR_ReleaseAll();
  GR_Window_Destroy();
}

// The window's and the device's start-up name each of their steps on the debug console, and the kind
// of vertex processing it asks for.
TEST(DeviceStartUp, EachStepIsNamedOnTheDebugConsole) {
  for (bool software : {false, true}) {
    kqtest::CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    Window_SetHeadless(true);
    GR_Window_Create(64, 48, 0, "traced");
    // The window's creation names its three steps first.
    EXPECT_EQ(console.writes,
              (std::vector<std::string>{"AdjustWindowRectEx\n", "RegisterClassEx\n", "CreateWindowEx\n"}));
    console.writes.clear();
    EXPECT_TRUE(GR_D3D_Init(nullptr, 64, 48, software ? uint32_t(GR_INFO_SOFTWARE_VP) : 0u));
    DebugConsole = saved;
    const std::vector<std::string> want = {
        "Create D3D9 interface\n",
        "Enumerate Adapters\n",
        "Selected Resolution: 64x48\n",
        "Prepare to create device\n",
        std::string("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, ") +
            (software ? "Software vertex processing" : "Hardware vertex processing") + "\n",
        "Creating screen render target\n",
        "Get Device Caps\n",
        "Graphics initialisation end...\n",
    };
    std::vector<std::string> steps(console.writes.begin(),
                                   console.writes.begin() + std::min(console.writes.size(), want.size()));
    EXPECT_EQ(steps, want) << software;
    GR_ReleaseAll();
    GR_Window_Destroy();
  }
}

// A device it cannot make at all, even with the smaller depth buffer and the discarding swap: the
// second try is named on the debug console, the message box says what to try and the process ends
// with -1.
kqtest::CaptureConsole* g_StartTrace = nullptr;
TEST(DeviceStartUp, ADeviceThatCannotBeMadeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto start = [] {
    GR_RunnerHooks hooks;
    hooks.showMessage = [](const char* text) {
      std::fprintf(stderr, "%sbox: %s\n", g_StartTrace->writes.back().c_str(), text);
    };
    GR_SetRunnerHooks(&hooks);
    kqtest::CaptureConsole console;
    g_StartTrace = &console;
    DebugConsole = &console;
    Window_SetHeadless(true);
    GR_D3D_CreateDevice(nullptr, 9000, 9000, 0);  // wider than the device's largest surface
  };
  EXPECT_EXIT(start(), ::testing::ExitedWithCode(255),
              "Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n"
              "box: Failed to create Direct3D Device\\. Please check that your drivers are up-to-date\\. "
              "Alternatively try switching your computer to a lower resolution to reduce graphics memory "
              "requirements\\.\n$");
}

// On a display the renderer's start-up gives the back buffer to the window's sink in memory shared with
// the X server. A back buffer nothing has drawn into goes there without a byte of it read or written
// (its 8 MiB at 1,920 x 1,080 were copied one byte at a time): none of its pages is in memory until
// the first frame draws; the frames drawn then show exactly in it.
TEST(DeviceStartUp, OnADisplayTheUndrawnBackBufferIsNotCopiedIntoSharedMemory) {
  xvfb::Server server;
  ASSERT_TRUE(server.Start(640, 400)) << "no virtual X display (Xvfb: scripts/setup installs it)";
  const char* oldDisplay = std::getenv("DISPLAY");
  const std::string savedDisplay = oldDisplay ? oldDisplay : "";
  setenv("DISPLAY", server.name.c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  Window_SetHeadless(false);
  GR_Window_Create(320, 200, 0x20, "kq undrawn back buffer");
  ASSERT_FALSE(Window_IsInMemory());
  ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 200, 0));
  IDirect3DSurface9* back = BackBuffer();
  const uint8_t* pixels = back->bits.data();
  int segment = -1;
  size_t offset = 0;
  ASSERT_TRUE(PixelSegmentOf(pixels, &segment, &offset));
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = uintptr_t(pixels) & ~(page - 1), to = uintptr_t(pixels) + back->bits.size();
  std::vector<unsigned char> resident((to - from + page - 1) / page);
  ASSERT_EQ(0, mincore(reinterpret_cast<void*>(from), to - from, resident.data()));
  size_t touched = 0;
  for (unsigned char r : resident) touched += r & 1;
  EXPECT_EQ(0u, touched) << "of " << resident.size() << " pages";

  // Two frames: what is drawn is what the back buffer holds, and what reads as clear stays clear.
  for (uint32_t colour : {0xFF3060C0u, 0xFFC06030u}) {
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    Rect(nullptr, 20, 10, 60, 40, colour);
    End_Frame(true);
    EXPECT_EQ(BackPixel(30, 20), colour);
    EXPECT_EQ(BackPixel(100, 100), 0xFF000000u);
  }
  EXPECT_TRUE(PixelSegmentOf(BackBuffer()->bits.data(), &segment, &offset));
  GR_ReleaseAll();
  GR_Window_Destroy();
  Window_SetHeadless(true);
  if (oldDisplay)
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

TEST(GameWindowSize, ClampedToTheDisplayKeepingTheAspectWhenAsked) {
  Window_SetHeadless(true);
  Window_SetMemoryDisplaySize(1000, 700);
  const int allowance = Window_GetSystemMetric(4) + 2 * Window_GetSystemMetric(33);
  const struct {
    int w, h;
    uint32_t flags;
    int ew, eh;
  } cases[] = {
      {2000, 600, 0, 1000, 600},
      {2000, 600, 16, 1000, 300},
      {500, 1400, 0, 500, 700 - allowance},
      {500, 1400, 16, int(float(float(700 - allowance) / 1400.0f) * 500.0f), 700 - allowance},
      {2000, 600, 0x4000 | 16, 1000, 300},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(GR_Window_Create(c.w, c.h, c.flags, "size"));
    int w = 0, h = 0;
    Window_GetClientSize(&w, &h);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " flags " << c.flags;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " flags " << c.flags;
    EXPECT_EQ(GR_Window_GetWidth(), c.w);  // the size the game asked for is remembered
    GR_Window_Destroy();
  }
  Window_SetMemoryDisplaySize(1920, 1080);
}

TEST_F(WindowTest, VisibleRectanglesPerDisplay) {
  double* r = nullptr;
  ASSERT_EQ(GR_Window_GetVisibleRects(-100, 50, 300, 2000, &r), 1);
  const double expected[8] = {0, 50, 300, 1080, 0, 0, 1920, 1080};
  for (int i = 0; i < 8; i++) EXPECT_EQ(r[i], expected[i]) << i;
  delete[] r;
  ASSERT_EQ(GR_Window_GetVisibleRects(3000, 0, 3100, 10, &r), 1);
  EXPECT_EQ(r[2], 0.0);
  delete[] r;
}

TEST_F(WindowTest, KeepAspectCentresTheSurfaceInAWideWindow) {
  g_D3D.keepAspect = true;
  GR_AppSurface_SetInfo(400, 400, true);
  int l, t, r, b;
  GR_AppSurface_GetDisplayRect(&l, &t, &r, &b);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(b, 480);
  EXPECT_EQ(l, (854 - 480) / 2);
  EXPECT_EQ(r, l + 480);
  GR_AppSurface_SetInfo(0, 0, false);
  g_D3D.keepAspect = false;
}

TEST_F(WindowTest, WindowPointsMapThroughTheViews) {
  GR_AppSurface_SetInfo(854, 480, true);
  GR_Window_SetViewPortSlot(0, 0, 0, 854, 480, 100, 50, 427, 240, 0, -1, -1);  // a 2x zoom
  int rx = 0, ry = 0;
  ASSERT_TRUE(GR_Window_PointThroughView(0, 200, 100, &rx, &ry));
  EXPECT_EQ(rx, 200);
  EXPECT_EQ(ry, 100);
  int wx, wy;
  GR_Window_RoomToWindow(0, 200, 100, &wx, &wy);
  EXPECT_EQ(wx, 200);
  EXPECT_EQ(wy, 100);
  EXPECT_FALSE(GR_Window_PointThroughView(1, 0, 0, &rx, &ry));
  // A second view in the right half of the window, higher slot: it wins where it is.
  GR_Window_SetViewPortSlot(1, 427, 0, 427, 480, 2000, 0, 427, 480, 0, -1, -1);
  EXPECT_EQ(GR_Window_ViewUnderPoint(600, 100), 1);
  EXPECT_EQ(GR_Window_ViewUnderPoint(100, 100), 0);
  GR_Window_SetViewPortSlot(2, 0, 0, 854, 480, 0, 0, 854, 480, 0, 5, -1);  // drawn to a surface
  EXPECT_EQ(GR_Window_ViewUnderPoint(100, 100), 0);
  GR_Window_ResetViewPorts();
  GR_Window_PointToRoom(427, 240, 1708, 960, &rx, &ry);  // no views: scaled to the room
  EXPECT_EQ(rx, 854);
  EXPECT_EQ(ry, 480);
  GR_AppSurface_SetInfo(0, 0, false);
}

// ---- golden pictures ------------------------------------------------------------------------------

class GoldenTest : public RendererTest {
 protected:
  GoldenTest() {
    width = 64;
    height = 48;
  }
};

TEST_F(GoldenTest, Clear) {
  GR_D3D_Clear(0xFF804020u, 1, 0, 7);
  GraphicsFlush();
  EXPECT_EQ(gfxtest::MatchGolden(BackBuffer(), "renderer_clear"), "");
}

TEST_F(GoldenTest, BatchedTexturedQuads) {
  std::vector<uint32_t> px(8 * 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) px[y * 8 + x] = ((x + y) & 1) ? 0xFFFFFFFFu : 0x80FF8000u;
  CD3DTexture* t = GR_Texture_Create(8, 8, 1, 0, 6);
  GR_Texture_Upload(t, 0, 8, 8, px.data());
  GR_Texture_SetInterpolationAll(false);
  GR_D3D_Clear(0xFF202020u, 1, 0, 7);
  GR_D3D_SetProjectionOrtho(0, 0, 64, 48, 0);
  ClearLog();
  Rect(t, 4, 4, 28, 28, 0xFFFFFFFFu);
  Rect(t, 30, 10, 62, 42, 0xFF80FFFFu);
  GraphicsFlush();
  EXPECT_EQ(Calls("DrawPrimitive").size(), 1u);
  EXPECT_EQ(gfxtest::MatchGolden(BackBuffer(), "renderer_batched_quads"), "");
}

}  // namespace
