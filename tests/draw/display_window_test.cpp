// The window's size limits, its caption and the display mode changes in a game started through the
// program's own start-up: a drag past the limits ends within them, the header says whether a caption
// shows, and every mode change resets the device.
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "core/function_table.h"
#include "gamedata/game_header.h"
#include "gfx/d3d_device.h"
#include "gfx/device_calls.h"
#include "gfx/game_window.h"
#include "world/error_report.h"
#include "world/program_state.h"
#include "draw/builtins.h"
#include "tests/draw/draw_game.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

namespace {

class DisplayWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(game.ok) << game.error; }
  void TearDown() override { g_GfxCallLog = nullptr; }
  DrawGame game;
};

void Resize(int width, int height) {
  SDL_Event ev = {};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  ev.window.data1 = width;
  ev.window.data2 = height;
  Window_InjectEvent(ev);
  ProcessMessages();
}

TEST_F(DisplayWindow, AWindowDraggedPastItsLimitsEndsWithinThem) {
  kqtest::Call("window_set_min_width", {300});
  kqtest::Call("window_set_min_height", {200});
  kqtest::Call("window_set_max_width", {400});
  kqtest::Call("window_set_max_height", {300});
  struct Case {
    int width, height;     // the drag
    int expectW, expectH;  // the client size and the size the device takes next
  } cases[] = {{100, 100, 300, 200}, {1000, 1000, 400, 300}, {350, 250, 350, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Resize(c.width, c.height);
    int w = 0, h = 0;
    Window_GetClientSize(&w, &h);
    EXPECT_EQ(w, c.expectW);
    EXPECT_EQ(h, c.expectH);
    EXPECT_EQ(g_D3D.pendingWidth, c.expectW);
    EXPECT_EQ(g_D3D.pendingHeight, c.expectH);
  }
  // A window manager that ignores the hints: the resize handling still keeps the limits.
  Window_SetClientSize(120, 90);
  Window_PostMessage(win::WM_SIZE, win::SIZE_RESTORED, 0);
  ProcessMessages();
  EXPECT_EQ(g_D3D.pendingWidth, 300);
  EXPECT_EQ(g_D3D.pendingHeight, 200);
  // No limits: a drag is taken as it is.
  for (const char* name :
       {"window_set_min_width", "window_set_min_height", "window_set_max_width", "window_set_max_height"})
    kqtest::Call(name, {0});
  Resize(100, 80);
  EXPECT_EQ(g_D3D.pendingWidth, 100);
  EXPECT_EQ(g_D3D.pendingHeight, 80);
}

TEST_F(DisplayWindow, EveryDisplayModeChangeResetsTheDevice) {
  int displayW = 0, displayH = 0;
  Window_GetDisplaySize(&displayW, &displayH);
  const double bits = Window_GetDisplayBitsPerPixel(), rate = Window_GetDisplayRefreshRate();
  struct Case {
    const char* name;
    std::vector<double> arguments;
    double result;  // the display is only ever in its own mode
  } cases[] = {
      {"display_set_size", {double(displayW), double(displayH)}, 1},
      {"display_set_size", {640, 400}, 0},
      {"display_set_colordepth", {bits}, 1},
      {"display_set_colordepth", {15}, 0},
      {"display_set_frequency", {rate}, 1},
      {"display_set_frequency", {rate + 7}, 0},
      {"display_set_all", {double(displayW), double(displayH), rate, bits}, 1},
      {"display_set_all", {640, 400, rate, bits}, 0},
  };
  std::vector<GfxDeviceCall> log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    g_GfxCallLog = &log;
    EXPECT_EQ(kqtest::Call(c.name, c.arguments), c.result);
    g_GfxCallLog = nullptr;
    int resets = 0;
    for (const GfxDeviceCall& call : log) resets += std::string(call.name) == "Reset";
    EXPECT_EQ(resets, 1);
  }
}

// A window size the device cannot take: the reset it leads to fails twice, each failure said on the
// release console, and the device keeps its back buffer; the next size it can take resets it again.
TEST_F(DisplayWindow, ASizeTheDeviceCannotTakeIsSaidAndTheNextResetMendsIt) {
  const int w = g_D3D.backBufferWidth, h = g_D3D.backBufferHeight;
  kqtest::CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  kqtest::Call("window_set_size", {9000, 9000});
  for (int frame = 0; frame < 10; frame++) GR_D3D_RunPendingReset();  // as the frame loop does
  ReleaseConsole = saved;
  EXPECT_EQ(console.writes,
            (std::vector<std::string>{"Reset() Failed: 8876086C\n",
                                      "Change SWAP+Multisample type effect, try Reset() again\n"}));
  EXPECT_EQ(g_D3D.backBufferWidth, w);
  EXPECT_EQ(g_D3D.backBufferHeight, h);
  game.DrawFrame();  // the game draws on
  kqtest::Call("window_set_size", {400, 300});
  for (int frame = 0; frame < 10; frame++) GR_D3D_RunPendingReset();
  EXPECT_EQ(g_D3D.backBufferWidth, 400);
  EXPECT_EQ(g_D3D.backBufferHeight, 300);
}

// display_reset takes the multisample levels 2, 4, 8 and 16 (with the discarding swap) and turns any
// other level into none (with the copying swap); the device is reset at the start of the next frame,
// and a level the adapter cannot give drops to none there (this adapter has no multisampling).
TEST_F(DisplayWindow, DisplayResetTakesOnlyTheMultisampleLevelsThereAre) {
  struct Case {
    double level;
    uint32_t multisample, swapEffect;
  } cases[] = {{2, 2, 1}, {4, 4, 1},  {8, 8, 1},  {16, 16, 1}, {0, 0, 3},
               {3, 0, 3}, {32, 0, 3}, {-4, 0, 3}, {2.5, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    g_D3D.resetCountdown = 0;
    kqtest::Call("display_reset", {c.level, 1});
    EXPECT_EQ(g_D3D.multisampleLevel, c.multisample);
    EXPECT_EQ(g_D3D.baseSwapEffect, c.swapEffect);
    EXPECT_TRUE(g_D3D.vsync);
    EXPECT_EQ(g_D3D.resetCountdown, 1);
  }
  ASSERT_EQ(g_D3D.multisampleSupport, 0u);
  kqtest::Call("display_reset", {4, 0});
  std::vector<GfxDeviceCall> log;
  g_GfxCallLog = &log;
  GR_D3D_RunPendingReset();
  g_GfxCallLog = nullptr;
  int resets = 0;
  for (const GfxDeviceCall& call : log) resets += std::string(call.name) == "Reset";
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(g_D3D.resetCountdown, 0);
  EXPECT_EQ(g_D3D.multisampleLevel, 0u);
  EXPECT_EQ(g_D3D.baseSwapEffect, 3u);
  EXPECT_FALSE(g_D3D.vsync);
  game.DrawFrame();  // the game draws on
}

// The mouse is moved by a script only while the game window has the focus: display_mouse_set takes a
// desktop point, window_mouse_set a point of the client area.
TEST_F(DisplayWindow, TheMouseIsMovedOnlyWhileTheWindowHasTheFocus) {
  Window_SetPosition(100, 50);
  const struct {
    const char* name;
    int x, y;  // where (140, 80) lands in the client area
  } setters[] = {{"display_mouse_set", 40, 30}, {"window_mouse_set", 140, 80}};
  const bool hadFocus = g_GameWindow.hasFocus;
  for (const auto& s : setters) {
    SCOPED_TRACE(s.name);
    Window_SetCursorPos(5, 6);
    g_GameWindow.hasFocus = false;
    kqtest::Call(s.name, {140, 80});
    int x = 0, y = 0;
    Window_GetCursorPos(&x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    g_GameWindow.hasFocus = true;
    kqtest::Call(s.name, {140, 80});
    Window_GetCursorPos(&x, &y);
    EXPECT_EQ(x, s.x);
    EXPECT_EQ(y, s.y);
  }
  EXPECT_EQ(kqtest::Call("display_mouse_get_x", {}), 240);
  EXPECT_EQ(kqtest::Call("display_mouse_get_y", {}), 130);
  // Without the focus the point is still read: a bad one is its reader's error, and nothing moves.
  g_GameWindow.hasFocus = false;
  for (const auto& s : setters) {
    SCOPED_TRACE(s.name);
    ErrorReport_Reset();
    RValue none;
    ValueSetUndefined(&none);
    RValue r = kqtest::CallValue(s.name, {kqtest::Num(1), none});
    ValueRelease(&r);
    EXPECT_NE(kqtest::LastError().find(std::string(s.name) +
                                       " argument 2 incorrect type (undefined) expecting a Number (ZVGI32)"),
              std::string::npos)
        << kqtest::LastError();
    EXPECT_EQ(kqtest::Call("display_mouse_get_x", {}), 240);
  }
  ErrorReport_Reset();
  g_GameWindow.hasFocus = hadFocus;
}

// Without a window its width cannot be read: the system's error code is said and the width is 0.
TEST(WindowSize, WithoutAWindowTheWidthIsZeroAndSaidSo) {
  ASSERT_FALSE(Window_Exists());
  Function_FreeTable();
  Draw_RegisterDisplayBuiltins();
  kqtest::CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  EXPECT_EQ(kqtest::Call("window_get_width", {}), 0);
  ReleaseConsole = saved;
  Function_FreeTable();
  EXPECT_EQ(console.writes, std::vector<std::string>{"GetClientRect failed (1400)\n"});
}

// The device here is never the extended one, so alternate sync cannot be turned on: a console line
// says so and nothing changes (no device reset either).
TEST_F(DisplayWindow, AlternateSyncIsRefusedOnThePlainDevice) {
  ASSERT_TRUE(g_D3D.plainDevice);
  kqtest::CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  const int32_t countdown = g_D3D.resetCountdown;
  EXPECT_EQ(kqtest::Call("display_set_windows_alternate_sync", {1}), 0);
  ReleaseConsole = saved;
  EXPECT_EQ(console.writes, std::vector<std::string>{"Alternate Vsync not supported on Windows XP\n"});
  EXPECT_EQ(kqtest::Call("display_get_windows_alternate_sync", {}), 0);
  EXPECT_EQ(g_D3D.resetCountdown, countdown);
}

// window_set_caption keeps its text for window_get_caption whatever the game; the window shows it only
// when the game's header gives the window style 2 or 3 (two bits of its information flags).
TEST(WindowCaption, TheHeadersWindowStyleSaysWhetherTheWindowShowsIt) {
  const struct {
    uint32_t styleBits;  // the window style less one, in bits 10 and 11
    bool shown;
  } cases[] = {{0, false}, {0x400, true}, {0x800, true}, {0xC00, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.styleBits);
    GameDescription g;
    g.header.gameName = "captions";
    g.header.displayName = "Captions";
    g.header.infoFlags = c.styleBits | 0x20;  // the other bits stay as they were
    RoomDescription room;
    room.name = "r0";
    g.rooms = {room};
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
    EXPECT_EQ(g_GameHeader.infoFlags, c.styleBits | 0x20);
    EXPECT_EQ(Window_GetTitle(), "Captions");
    RValue none = CallValue("window_set_caption", {Text("Level 7")});
    ValueRelease(&none);
    EXPECT_EQ(Window_GetTitle(), c.shown ? "Level 7" : "Captions");
    RValue caption = CallValue("window_get_caption", {});
    EXPECT_STREQ(ValueGetString(&caption), "Level 7");
    ValueRelease(&caption);
    BuiltGame_Stop();
  }
}

}  // namespace
