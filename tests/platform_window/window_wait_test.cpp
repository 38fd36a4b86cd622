// The frame wait's pause between pumps (Window_WaitForMessages): it blocks until the time asked has
// passed, unless the display sends the window something or another thread posts or injects a
// message, which end it at once. The bounds on how long "at once" may take are far beyond what a
// loaded machine needs (seconds against a wait of a minute); the full wait is checked from below.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <SDL.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "tests/support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsOf(void (*wait)(int64_t), int64_t us) {
  const Clock::time_point start = Clock::now();
  wait(us);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pumps until the window has nothing more to say (its mapping and first exposure).
void Drain() {
  for (int i = 0; i < 50; i++) {
    Window_ProcessMessages();
    SDL_Delay(10);
  }
  Window_ProcessMessages();
}

const int64_t kMinute = 60000000;

}  // namespace

TEST(WindowWait, TheDisplayOrAnotherThreadEndsTheWaitAndNothingElseDoes) {
  xvfb::Server server;
  ASSERT_TRUE(server.Start(640, 480)) << "no virtual X display (Xvfb: scripts/setup installs it)";
  Display* other = XOpenDisplay(server.name.c_str());
  ASSERT_NE(other, nullptr);
  for (bool real : {true, false}) {
    SCOPED_TRACE(real ? "a window on the display" : "the in-memory window");
    setenv("DISPLAY", server.name.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    Window_SetHeadless(!real);
    TWindowDesc desc;
    desc.width = 320;
    desc.height = 200;
    desc.hidden = false;
    ASSERT_TRUE(Window_Create(desc));
    ASSERT_EQ(Window_IsInMemory(), !real);
    Drain();

    // Nothing comes: the whole time is waited.
    EXPECT_GE(SecondsOf(Window_WaitForMessages, 100000), 0.099);

    // A message posted, or an event injected, by another thread while the wait runs.
    for (bool inject : {false, true}) {
      std::thread poster([inject] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (inject) {
          SDL_Event ev{};
          ev.type = SDL_KEYDOWN;
          ev.key.keysym.scancode = SDL_SCANCODE_A;
          ev.key.keysym.sym = SDLK_a;
          Window_InjectEvent(ev);
        } else {
          Window_PostMessage(0x0400 /* WM_USER */, 0, 0);
        }
      });
      EXPECT_LT(SecondsOf(Window_WaitForMessages, kMinute), 30.0) << (inject ? "injected" : "posted");
      poster.join();
      Window_ProcessMessages();
    }
    // Already queued: no wait at all.
    Window_PostMessage(0x0400, 0, 0);
    EXPECT_LT(SecondsOf(Window_WaitForMessages, kMinute), 30.0);
    Window_ProcessMessages();

    if (real) {
      // The pointer moved over the window by another client: the window's motion event ends it.
      int x = 0, y = 0;
      Window_GetPosition(&x, &y);
      XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, x + 40, y + 30);
      XSync(other, False);
      EXPECT_LT(SecondsOf(Window_WaitForMessages, kMinute), 30.0);
      Window_ProcessMessages();
    }
    Window_Destroy();
  }
  Window_SetHeadless(true);
  XCloseDisplay(other);
}
