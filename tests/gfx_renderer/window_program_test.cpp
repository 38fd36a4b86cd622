// The game window's settings as a game meets them in a real window: small byte-code games run by the
// program itself on a virtual X display (Xvfb).
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_game.h"
#include "tests/support/xvfb.h"

namespace {

// Calls a built-in with one integer and drops what it gives.
std::string Set(const char* builtin, int value) {
  return "  push.i.e " + std::to_string(value) + "\n  conv.i.v\n  call.i " + builtin + " 1\n  popz.v\n";
}
std::string Print(const char* builtin) {
  return std::string("  call.i ") + builtin + " 0\n  call.i show_debug_message 1\n  popz.v\n";
}

// Points the program at the display for the life of this, and back after.
struct OnDisplay {
  std::string keptDisplay, keptDriver;
  bool hadDisplay, hadDriver;
  explicit OnDisplay(const std::string& display) {
    const char* d = std::getenv("DISPLAY");
    const char* v = std::getenv("SDL_VIDEODRIVER");
    hadDisplay = d != nullptr, hadDriver = v != nullptr;
    keptDisplay = d ? d : "", keptDriver = v ? v : "";
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
  }
  ~OnDisplay() {
    if (hadDisplay)
      setenv("DISPLAY", keptDisplay.c_str(), 1);
    else
      unsetenv("DISPLAY");
    if (hadDriver) setenv("SDL_VIDEODRIVER", keptDriver.c_str(), 1);
  }
};

}  // namespace

// A size limit only binds the user's next resize of the window: setting one, also past the window's
// size, leaves the window as it is, whether the window can be resized or not.
TEST(WindowFromTheProgram, SizeLimitsLeaveTheWindowsSizeAlone) {
  xvfb::Server server;
  ASSERT_TRUE(server.Start(1280, 720)) << "no virtual X display (Xvfb: scripts/setup installs it)";
  OnDisplay on(server.name);
  for (uint32_t flags : {0u, 0x40u}) {
    SCOPED_TRACE(flags ? "a window the user can resize" : "a window of a fixed size");
    const std::string home = Home("kq_window_limits_");
    const std::string code = "  push.s \"sizes\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n" +
                             Print("window_get_width") + Print("window_get_height") +
                             Set("window_set_min_width", 400) + Set("window_set_min_height", 300) +
                             Print("window_get_width") + Print("window_get_height") +
                             Set("window_set_max_width", 100) + Set("window_set_max_height", 50) +
                             Print("window_get_width") + Print("window_get_height") +
                             "  push.s \"end\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n";
    GameDescription g = ScriptGame("kqwindowlimits", code);
    g.header.width = 320;
    g.header.height = 240;
    g.header.infoFlags = flags;
    ProgramRun r = RunGame(g, home);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("sizes\n320\n240\n320\n240\n320\n240\nend\n"), std::string::npos) << r.out;
    std::filesystem::remove_all(home);
  }
}
