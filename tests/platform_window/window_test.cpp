#include "platform/window/window.h"

#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/dialogs.h"
#include "tests/platform_window/sdl_events.h"

using namespace win;

namespace {

std::vector<TMsg> g_seen;
int16_t g_shiftStateAtKeyA = 0;

// Records every message, notes Shift's state while 'A' is handled, and passes everything on to
// the default procedure, as a real procedure does with what it does not handle.
intptr_t RecordingProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_seen.push_back({message, wParam, lParam});
  if (message == WM_KEYDOWN && wParam == 'A') g_shiftStateAtKeyA = Window_GetKeyState(VK_SHIFT);
  return Window_DefProc(message, wParam, lParam);
}

std::vector<uint32_t> SeenMessages() {
  std::vector<uint32_t> out;
  for (const TMsg& m : g_seen) out.push_back(m.message);
  return out;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_shiftStateAtKeyA = 0;
    Window_SetHeadless(true);
    TWindowDesc desc;
    desc.width = 854;
    desc.height = 480;
    desc.title = "Game";
    ASSERT_TRUE(Window_Create(desc));
    Window_SetProc(RecordingProc);
  }
  void TearDown() override {
    Window_SetProc(nullptr);
    Window_Destroy();
  }
};

}  // namespace

TEST_F(WindowTest, HeadlessWindowLivesInMemory) {
  EXPECT_TRUE(Window_Exists());
  EXPECT_TRUE(Window_IsInMemory());
  EXPECT_FALSE(Window_DisplayAvailable());
  EXPECT_FALSE(Window_IsVisible());  // created hidden, as the game window is
  EXPECT_TRUE(Window_HasFocus());
  int w = 0, h = 0;
  Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 854);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(Window_GetTitle(), "Game");
  EXPECT_FALSE(Window_Create(TWindowDesc()));  // one game window only
}

TEST_F(WindowTest, InjectedEventsReachTheProcedureInOrder) {
  Window_InjectEvent(KeyEvent(true, SDL_SCANCODE_LSHIFT));
  Window_InjectEvent(KeyEvent(true, SDL_SCANCODE_A));
  Window_InjectEvent(TextEvent("A"));
  Window_InjectEvent(KeyEvent(false, SDL_SCANCODE_LSHIFT));
  Window_InjectEvent(ButtonEvent(true, SDL_BUTTON_LEFT, 20, 30));
  EXPECT_FALSE(Window_ProcessMessages());
  EXPECT_EQ(SeenMessages(),
            (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_LBUTTONDOWN}));
  // The key state is that of the moment the message was handled, not of the pump's end.
  EXPECT_LT(g_shiftStateAtKeyA, 0);
  EXPECT_GE(Window_GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(Window_GetKeyState(VK_LBUTTON), 0);
  EXPECT_LT(Window_GetKeyState('A'), 0);
}

TEST_F(WindowTest, QuitStopsThePumpAndLeavesTheRestQueued) {
  Window_PostMessage(WM_CHAR, 'x', 0);
  Window_PostQuit();
  Window_PostMessage(WM_CHAR, 'y', 0);
  EXPECT_TRUE(Window_ProcessMessages());
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].wParam, (uintptr_t)'x');
  EXPECT_FALSE(Window_ProcessMessages());
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].wParam, (uintptr_t)'y');
}

TEST_F(WindowTest, CloseBoxEndsInQuitWithinOnePump) {
  Window_InjectEvent(WindowEvent(SDL_WINDOWEVENT_CLOSE));
  EXPECT_TRUE(Window_ProcessMessages());
  EXPECT_EQ(SeenMessages(), (std::vector<uint32_t>{WM_CLOSE}));
}

TEST_F(WindowTest, AltF4ClosesAndAltEnterAsksForTheFullScreenSwitch) {
  Window_InjectEvent(KeyEvent(true, SDL_SCANCODE_LALT));
  Window_InjectEvent(KeyEvent(true, SDL_SCANCODE_RETURN));
  Window_InjectEvent(KeyEvent(false, SDL_SCANCODE_RETURN));
  EXPECT_FALSE(Window_ProcessMessages());
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen.back().message, WM_SYSCOMMAND);
  EXPECT_EQ(g_seen.back().wParam, SC_KEYMENU);
  EXPECT_EQ(g_seen.back().lParam, 13);

  g_seen.clear();
  Window_InjectEvent(KeyEvent(true, SDL_SCANCODE_F4));
  EXPECT_TRUE(Window_ProcessMessages());
  EXPECT_EQ(SeenMessages(), (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_CLOSE}));
}

TEST_F(WindowTest, WithoutAProcedureTheDefaultStillQuitsOnClose) {
  Window_SetProc(nullptr);
  Window_InjectEvent(WindowEvent(SDL_WINDOWEVENT_CLOSE));
  EXPECT_TRUE(Window_ProcessMessages());
}

TEST_F(WindowTest, DestroyDropsWhatWasQueuedForTheOldWindow) {
  Window_PostQuit();
  Window_InjectEvent(KeyEvent(true, SDL_SCANCODE_A));
  Window_Destroy();
  ASSERT_TRUE(Window_Create(TWindowDesc()));
  EXPECT_FALSE(Window_ProcessMessages());
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(WindowTest, PumpDoesNothingOnOtherThreads) {
  Window_PostMessage(WM_CHAR, 'x', 0);
  bool quit = true;
  std::thread other([&] { quit = Window_ProcessMessages(); });
  other.join();
  EXPECT_FALSE(quit);
  EXPECT_TRUE(g_seen.empty());
  Window_ProcessMessages();
  EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(WindowTest, ResizeFocusAndMouseFollowInjectedEvents) {
  Window_InjectEvent(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 720));
  Window_InjectEvent(MotionEvent(40, 50));
  Window_InjectEvent(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  Window_ProcessMessages();
  int w = 0, h = 0, x = 0, y = 0;
  Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_TRUE(Window_GetCursorPos(&x, &y));
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 50);
  EXPECT_FALSE(Window_HasFocus());
}

TEST_F(WindowTest, AFullScreenInMemoryWindowCoversTheDisplay) {
  int w = 0, h = 0;
  Window_SetFullscreen(true);
  Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  // A size set while full screen is the windowed size to come back to.
  Window_SetClientSize(700, 400);
  Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 1920);
  Window_SetMemoryDisplaySize(1280, 720);
  Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  Window_SetFullscreen(false);
  Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 700);
  EXPECT_EQ(h, 400);
  Window_SetMemoryDisplaySize(1920, 1080);
  // Made full screen from the start, it covers the display at once.
  Window_Destroy();
  TWindowDesc desc;
  desc.width = 854;
  desc.height = 480;
  desc.fullscreen = true;
  ASSERT_TRUE(Window_Create(desc));
  Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  Window_SetFullscreen(false);
  Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 854);
  EXPECT_EQ(h, 480);
}

TEST_F(WindowTest, PresentKeepsTheFrameAndShowsTheWindow) {
  // 2 x 2 pixels in rows of 12 bytes (4 bytes of padding each).
  const uint8_t pixels[24] = {1, 2,  3,  4,  5,  6,  7,  8,  99, 99, 99, 99,
                              9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99};
  Window_Present(pixels, 2, 2, 12);
  EXPECT_TRUE(Window_IsVisible());
  EXPECT_EQ(Window_GetPresentCount(), 1);
  int w = 0, h = 0;
  const uint8_t* frame = Window_GetPresentedFrame(&w, &h);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(w, 2);
  ASSERT_EQ(h, 2);
  for (int i = 0; i < 16; i++) EXPECT_EQ(frame[i], i + 1) << i;

  // Bad frames are refused and change nothing.
  Window_Present(nullptr, 2, 2, 8);
  Window_Present(pixels, 0, 2, 8);
  Window_Present(pixels, 4, 2, 8);  // pitch shorter than a row
  EXPECT_EQ(Window_GetPresentCount(), 1);

  // A program that never reads frames back has none kept: presents are still counted and shown.
  Window_KeepPresentedFrames(false);
  EXPECT_EQ(Window_GetPresentedFrame(&w, &h), nullptr);
  Window_Present(pixels, 2, 2, 12);
  EXPECT_EQ(Window_GetPresentCount(), 2);
  EXPECT_EQ(Window_GetPresentedFrame(&w, &h), nullptr);
  EXPECT_EQ(w, 0);
  Window_KeepPresentedFrames(true);
  Window_Present(pixels, 2, 2, 12);
  ASSERT_NE(Window_GetPresentedFrame(&w, &h), nullptr);
  EXPECT_EQ(w, 2);
}

TEST_F(WindowTest, DisplayCursorAndClipboardWithoutADisplay) {
  int w = 0, h = 0;
  Window_GetDisplaySize(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  Window_SetMemoryDisplaySize(800, 600);
  EXPECT_EQ(Window_GetSystemMetric(0), 800);
  EXPECT_EQ(Window_GetSystemMetric(1), 600);
  Window_SetMemoryDisplaySize(1920, 1080);
  EXPECT_EQ(Window_GetDisplayBitsPerPixel(), 32);

  EXPECT_TRUE(Window_IsCursorShown());
  Window_SetCursorShape(1);  // the "none" slot hides it
  EXPECT_FALSE(Window_IsCursorShown());
  Window_SetCursorShape(99);  // unknown slot: unchanged
  EXPECT_EQ(Window_GetCursorShape(), 1);
  Window_SetCursorShape(0);
  Window_ShowCursor(false);
  EXPECT_FALSE(Window_IsCursorShown());
  Window_ShowCursor(true);

  EXPECT_TRUE(Window_SetClipboardText("level 12"));
  EXPECT_EQ(Window_GetClipboardText(), "level 12");
}

// The real SDL path, with SDL's dummy video driver: a window that is not in memory, events that
// arrive through SDL's own queue, and a present through the streaming texture.
TEST(WindowSdlDummy, RealWindowPumpAndPresent) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  Window_SetHeadless(false);
  TWindowDesc desc;
  desc.width = 64;
  desc.height = 32;
  ASSERT_TRUE(Window_Create(desc));
  EXPECT_FALSE(Window_IsInMemory());
  EXPECT_FALSE(Window_DisplayAvailable());  // the dummy driver shows nobody anything
  EXPECT_FALSE(Window_DialogsInteractive());
  g_seen.clear();
  Window_SetProc(RecordingProc);

  SDL_Event key = KeyEvent(true, SDL_SCANCODE_W);
  SDL_PushEvent(&key);
  Window_ProcessMessages();
  bool sawW = false;
  for (const TMsg& m : g_seen) sawW |= m.message == WM_KEYDOWN && m.wParam == 'W';
  EXPECT_TRUE(sawW);

  std::vector<uint8_t> pixels(64 * 32 * 4, 0x80);
  Window_Present(pixels.data(), 64, 32, 64 * 4);
  EXPECT_EQ(Window_GetPresentCount(), 1);
  EXPECT_TRUE(Window_IsVisible());

  Window_SetProc(nullptr);
  Window_Destroy();
  Window_SetHeadless(true);
}

// Not headless, but no display server: the in-memory window, and dialogs that answer at once.
TEST(WindowNoDisplay, FallsBackToMemoryAndNeverBlocks) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  Window_SetHeadless(false);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Window_Create(TWindowDesc()));
  EXPECT_TRUE(Window_IsInMemory());
  EXPECT_FALSE(Window_DialogsInteractive());
  EXPECT_EQ(Window_ErrorDialog("fatal one", false), 1);
  EXPECT_EQ(Window_ErrorDialog("minor one", true), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the window stays in memory"), std::string::npos) << err;
  Window_Destroy();
  Window_SetHeadless(true);
}
