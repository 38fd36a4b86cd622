// The game program in a real window: a virtual X display (Xvfb, on a display number it picks
// itself), with no window manager and with a small one (evilwm), the game full screen as it starts.
// The program holds its picture of a chosen frame (-hold: the device's back buffer written to a
// file, then shown again as the window changes), and a capture of the X screen must show that
// whole picture in the window, scaled with its aspect kept and black bars around it: full screen,
// and in windows of other sizes and shapes the test gives it (as a user resizing the window does).
// Nothing waits for a time: each step waits for what it needs (the server's display number, the
// window manager taking the screen, the program's line, the screen showing the picture), each with
// a generous bound.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/xvfb.h"
#include "tools/gamedata_builder/game_description.h"
#include "tools/gamedata_builder/texture_packer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(90);  // for anything a loaded machine may be slow at

std::string TempDir(const std::string& name) {
  const char* t = std::getenv("TEST_TMPDIR");
  std::string dir = std::string(t ? t : "/tmp") + "/" + name + "_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A child process, ended (SIGTERM, then SIGKILL if it lingers) and reaped when it goes.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output, when asked for

  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
             bool readOutput) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
      std::string entry = *e;
      bool replaced = false;
      for (const std::string& x : extraEnv)
        if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args, e = env;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (readOutput) {
      if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (readOutput) {
      close(pipeFds[1]);
      out = pipeFds[0];
    }
    if (rc != 0) pid = -1;
    return rc == 0;
  }

  // The next line of its output that contains `what`, within the bound; "" when none came.
  std::string WaitForLine(const std::string& what) {
    std::string text;
    const auto end = Clock::now() + kBound;
    while (Clock::now() < end) {
      pollfd p{out, POLLIN, 0};
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (poll(&p, 1, left > 0 ? left : 0) <= 0) break;
      char buffer[512];
      ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
      size_t at = text.find(what);
      if (at != std::string::npos && text.find('\n', at) != std::string::npos)
        return text.substr(at, text.find('\n', at) - at);
    }
    return "";
  }

  ~Child() {
    if (out >= 0) close(out);
    xvfb::Stop(pid);
  }
};

// The X display and our connection to it.
struct VirtualDisplay {
  xvfb::Server server;
  Display* display = nullptr;

  bool Start(int width, int height) {
    if (!server.Start(width, height)) return false;
    display = XOpenDisplay(server.name.c_str());
    return display != nullptr;
  }

  Window Root() const { return DefaultRootWindow(display); }

  bool Managed() const {
    XWindowAttributes a{};
    XGetWindowAttributes(display, Root(), &a);
    return (a.all_event_masks & SubstructureRedirectMask) != 0;
  }

  // The first window, depth first, whose class names the program.
  Window FindByClass(Window from, const char* resName) const {
    XClassHint hint{};
    if (XGetClassHint(display, from, &hint)) {
      bool match = hint.res_name && std::strcmp(hint.res_name, resName) == 0;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (match) return from;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, from, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++) found = FindByClass(children[i], resName);
    if (children) XFree(children);
    return found;
  }

  ~VirtualDisplay() {
    if (display) XCloseDisplay(display);
  }
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The window's client area on the screen.
bool OnScreen(Display* d, Window w, Rect* r) {
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) return false;
  if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) return false;
  *r = {x, y, int(width), int(height)};
  return true;
}

uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Whether the screen shows the picture fitted into the window's client area: every sampled window
// pixel whose centre falls inside the picture (away from its edge, where rounding may pick either
// neighbour) is one of the picture's pixels around that spot (within a window pixel), and every one
// clearly outside it is black. "" when so, else the first differences.
std::string CompareScreen(Display* d, Window game, const Picture& picture) {
  Rect r;
  if (!OnScreen(d, game, &r)) return "the game window is gone";
  XWindowAttributes root{};
  XGetWindowAttributes(d, DefaultRootWindow(d), &root);
  if (r.x < 0 || r.y < 0 || r.x + r.width > root.width || r.y + r.height > root.height)
    return "the window lies partly off the screen";
  XImage* shot =
      XGetImage(d, DefaultRootWindow(d), r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes, ZPixmap);
  if (!shot) return "no capture";
  const double scale = std::min(double(r.width) / picture.width, double(r.height) / picture.height);
  const double left = (r.width - picture.width * scale) / 2, top = (r.height - picture.height * scale) / 2;
  // The picture's place is whole window pixels: a window pixel off either way is this many picture pixels.
  const int reach = int(std::ceil(1.0 / scale)) + 1;
  std::string why;
  int wrong = 0;
  const int step = 5;
  for (int y = step / 2; y < r.height; y += step) {
    for (int x = step / 2; x < r.width; x += step) {
      const uint32_t seen = Rgb(uint32_t(XGetPixel(shot, x, y)));
      const double u = (x + 0.5 - left) / scale, v = (y + 0.5 - top) / scale;
      bool good = true;
      if (u < -reach || v < -reach || u > picture.width + reach || v > picture.height + reach) {
        good = seen == 0;
      } else if (u >= reach && v >= reach && u < picture.width - reach && v < picture.height - reach) {
        good = false;
        for (int dy = -reach; dy <= reach && !good; dy++)
          for (int dx = -reach; dx <= reach && !good; dx++)
            good = Rgb(picture.pixels[size_t(int(v) + dy) * size_t(picture.width) + size_t(int(u) + dx)]) ==
                   seen;
      }
      if (!good && ++wrong <= 3) {
        char line[160];
        std::snprintf(line, sizeof line, "window pixel (%d, %d) is %06X, picture point (%.1f, %.1f); ", x, y,
                      seen, u, v);
        why += line;
      }
    }
  }
  XDestroyImage(shot);
  if (wrong == 0) return "";
  return std::to_string(wrong) + " sampled pixels differ in the " + std::to_string(r.width) + " x " +
         std::to_string(r.height) + " window: " + why;
}

// Waits until the screen shows the picture in the window (the program presents again at its frame
// rate, so a window just resized shows it within a frame or two of the server's own pace).
std::string WaitForPicture(Display* d, Window game, const Picture& picture) {
  std::string why;
  xvfb::WaitUntil([&] {
    why = CompareScreen(d, game, picture);
    return why.empty();
  });
  return why;
}

bool LoadPicture(const std::string& path, Picture* picture) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  return !bytes.empty() && Picture_DecodePng(bytes.data(), bytes.size(), picture, &error);
}

// Sizes a user gives the window: narrower than the picture's shape (bars above and below), wider
// (bars at the sides), and smaller than the game's own window; all within the smaller screen.
struct Resize {
  int width, height;
};
const Resize kResizes[] = {{1000, 700}, {1200, 400}, {640, 360}};

struct Case {
  const char* name;
  int screenWidth, screenHeight;
  bool windowManager;
};

class GameWindowTest : public ::testing::TestWithParam<Case> {};

TEST_P(GameWindowTest, ScreenShowsTheWholePicture) {
  const Case& c = GetParam();
  VirtualDisplay x;
  ASSERT_TRUE(x.Start(c.screenWidth, c.screenHeight))
      << "no virtual X display (Xvfb: scripts/setup installs it)";
  Child wm;
  if (c.windowManager) {
    std::string evilwm = xvfb::FindProgram("evilwm");
    ASSERT_FALSE(evilwm.empty()) << "no evilwm (scripts/setup installs it)";
    ASSERT_TRUE(wm.Start({evilwm, "-fn", "fixed"}, {"DISPLAY=" + x.server.name}, false));
    ASSERT_TRUE(xvfb::WaitUntil([&] { return x.Managed(); })) << "the window manager did not take the screen";
  }
  const std::string dir = TempDir(std::string("game_window_") + c.name);
  const std::string held = dir + "/held.png";
  Child game;
  // Frame 240: the language room of a first start, its flags, words and clouds.
  ASSERT_TRUE(game.Start(
      {std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/pelmora", "-noaudio", "-hold", "240", held},
      {"DISPLAY=" + x.server.name, "XDG_DATA_HOME=" + dir + "/save"}, true));
  ASSERT_NE(game.WaitForLine("held frame"), "") << "the program did not hold its picture";
  Picture picture;
  ASSERT_TRUE(LoadPicture(held, &picture));
  // Full screen: the device draws at the display's size.
  EXPECT_EQ(picture.width, c.screenWidth);
  EXPECT_EQ(picture.height, c.screenHeight);
  Window window = 0;
  ASSERT_TRUE(xvfb::WaitUntil([&] { return (window = x.FindByClass(x.Root(), "pelmora")) != 0; }));

  // Full screen, whoever made it so: the window covers the screen and shows the picture.
  Rect r;
  EXPECT_TRUE(xvfb::WaitUntil([&] {
    return OnScreen(x.display, window, &r) && r.width == c.screenWidth && r.height == c.screenHeight;
  })) << "the window is "
      << r.width << " x " << r.height << " at " << r.x << ", " << r.y;
  EXPECT_EQ(WaitForPicture(x.display, window, picture), "") << "full screen";

  // Other sizes, as a user gives them: a window manager first lets the window out of full screen.
  if (c.windowManager) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x.display, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0;  // remove
    e.xclient.data.l[1] = long(XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False));
    XSendEvent(x.display, x.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  for (const Resize& size : kResizes) {
    XMoveResizeWindow(x.display, window, 10, 10, unsigned(size.width), unsigned(size.height));
    XSync(x.display, False);
    EXPECT_TRUE(xvfb::WaitUntil([&] {
      return OnScreen(x.display, window, &r) && r.width == size.width && r.height == size.height;
    })) << "asked "
        << size.width << " x " << size.height << ", the window is " << r.width << " x " << r.height;
    EXPECT_EQ(WaitForPicture(x.display, window, picture), "") << size.width << " x " << size.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, GameWindowTest,
                         ::testing::Values(Case{"NoWindowManager1080", 1920, 1080, false},
                                           Case{"NoWindowManager720", 1280, 720, false},
                                           Case{"WindowManager1080", 1920, 1080, true},
                                           Case{"WindowManager720", 1280, 720, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
