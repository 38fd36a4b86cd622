// Pictures in a real X window: a virtual display (Xvfb), with no window manager and with a small one
// (evilwm), the software device presenting into the window through its sink, the back buffer read
// by the server where it lies (a shared-memory segment) or copied into the presenter's own image.
// After every frame the window must show the back buffer's pixels exactly: frames that changed
// only part of it (a clear, scattered locks), one changed where the device cannot say (Row), one
// after another window uncovered part of it, and after the window was resized (the picture fitted
// into it, then the device reset to its size). No step waits for a time: the display's answers are
// waited for, and before the window is read the presenter's requests and the window's events up to
// then are taken in (Window_FinishPresent).
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>

#include "platform/d3d9/d3d9.h"
#include "platform/window/picture_fit.h"
#include "platform/window/window.h"
#include "platform/window/window_present_sink.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace {

using namespace d3d9;
const char kTitle[] = "kq present test";

// The window whose name is the title, depth first from `from`.
Window FindByName(Display* d, Window from) {
  char* name = nullptr;
  if (XFetchName(d, from, &name) && name) {
    const bool match = std::strcmp(name, kTitle) == 0;
    XFree(name);
    if (match) return from;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, from, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; i++) found = FindByName(d, children[i]);
  if (children) XFree(children);
  return found;
}

// The device's sink, told to say the frames cannot be read where they lie: they are copied.
class CopiedSink : public TWindowPresentSink {
 public:
  bool ReadsSegments() override { return false; }
};

struct Case {
  const char* name;
  bool windowManager;
  bool segments;
};

class X11PresentTest : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    if (back) back->Release();
    if (dev) {
      dev->SetPresentSink(nullptr);
      dev->Release();
    }
    if (d3d) d3d->Release();
    Window_Destroy();
    Window_SetHeadless(true);
    if (x) XCloseDisplay(x);
    xvfb::Stop(wm);
  }

  // The window's pixels as the screen shows them, against `expected` (w x h, 0xAARRGGBB), colour
  // alone: the number that differ, and the first in *where.
  int64_t Differing(const std::vector<uint32_t>& expected, int w, int h, std::string* where) {
    XImage* shot = XGetImage(x, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!shot) {
      *where = "no capture";
      return int64_t(w) * h;
    }
    int64_t wrong = 0;
    for (int y = 0; y < h; y++)
      for (int i = 0; i < w; i++) {
        const uint32_t seen = uint32_t(XGetPixel(shot, i, y)) & 0xFFFFFF,
                       want = expected[size_t(y) * w + i] & 0xFFFFFF;
        if (seen != want && wrong++ == 0)
          *where = "(" + std::to_string(i) + ", " + std::to_string(y) + ") shows " + std::to_string(seen) +
                   " for " + std::to_string(want);
      }
    XDestroyImage(shot);
    return wrong;
  }

  std::vector<uint32_t> BackBuffer() const {
    std::vector<uint32_t> out(size_t(back->width) * back->height);
    for (UINT y = 0; y < back->height; y++)
      std::memcpy(&out[size_t(y) * back->width], back->ReadRow(int(y)), back->width * 4);
    return out;
  }

  // Presents, and returns how the window then differs from the back buffer fitted into it.
  int64_t PresentAndCompare(std::string* where) {
    EXPECT_EQ(D3D_OK, dev->Present(nullptr, nullptr, nullptr, nullptr));
    Window_FinishPresent();
    Window root = 0;
    int wx = 0, wy = 0;
    unsigned ww = 0, wh = 0, border = 0, depth = 0;
    XGetGeometry(x, window, &root, &wx, &wy, &ww, &wh, &border, &depth);
    std::vector<uint32_t> picture = BackBuffer(), expected(size_t(ww) * wh, 0);
    std::vector<int> columns;
    const TPictureFit fit = PictureFit_Compute(int(back->width), int(back->height), int(ww), int(wh));
    PictureFit_Draw(reinterpret_cast<const uint8_t*>(picture.data()), int(back->width), int(back->height),
                    int(back->width) * 4, reinterpret_cast<uint8_t*>(expected.data()), int(ww), int(wh),
                    int(ww) * 4, fit, true, &columns);
    return Differing(expected, int(ww), int(wh), where);
  }

  void Clear(RECT r, uint32_t colour) {
    EXPECT_EQ(D3D_OK, dev->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0));
  }

  void LockWrite(RECT r, uint32_t seed) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, back->LockRect(&lr, &r, 0));
    for (int y = 0; y < r.bottom - r.top; y++)
      for (int i = 0; i < r.right - r.left; i++) {
        const uint32_t v = 0xFF000000u | ((uint32_t(i) * 0x01F1E3u + uint32_t(y) * 0x3C0A05u) ^ seed);
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + 4 * i, &v, 4);
      }
    back->UnlockRect();
  }

  // A windowed w x h back buffer with alpha, for creation and reset alike.
  static D3DPRESENT_PARAMETERS Params(int w, int h) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = UINT(w);
    pp.BackBufferHeight = UINT(h);
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.Windowed = 1;
    return pp;
  }

  bool MakeDevice(int w, int h) {
    D3DPRESENT_PARAMETERS pp = Params(w, h);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    return d3d && d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev) == D3D_OK &&
           dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK;
  }

  xvfb::Server server;
  pid_t wm = -1;
  Display* x = nullptr;
  Window window = 0;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DSurface9* back = nullptr;
  TWindowPresentSink segmentSink;
  CopiedSink copiedSink;
};

TEST_P(X11PresentTest, TheWindowShowsEveryFrameExactly) {
  const Case& c = GetParam();
  ASSERT_TRUE(server.Start(800, 600)) << "no virtual X display (Xvfb: scripts/setup installs it)";
  x = XOpenDisplay(server.name.c_str());
  ASSERT_NE(x, nullptr);
  if (c.windowManager) {
    const std::string evilwm = xvfb::FindProgram("evilwm");
    ASSERT_FALSE(evilwm.empty()) << "no evilwm (scripts/setup installs it)";
    const std::string display = "DISPLAY=" + server.name;
    char* argv[] = {const_cast<char*>(evilwm.c_str()), const_cast<char*>("-fn"), const_cast<char*>("fixed"),
                    nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e; e++)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(display.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(0, posix_spawn(&wm, argv[0], &actions, nullptr, argv, envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(xvfb::WaitUntil([&] {
      XWindowAttributes a{};
      XGetWindowAttributes(x, DefaultRootWindow(x), &a);
      return (a.all_event_masks & SubstructureRedirectMask) != 0;
    })) << "the window manager did not take the screen";
  }
  setenv("DISPLAY", server.name.c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  Window_SetHeadless(false);
  TWindowDesc desc;
  desc.width = 320;
  desc.height = 200;
  desc.title = kTitle;
  desc.hidden = false;
  desc.resizable = true;  // a window manager keeps a fixed-size window's size
  ASSERT_TRUE(Window_Create(desc));
  ASSERT_FALSE(Window_IsInMemory());
  ASSERT_TRUE(xvfb::WaitUntil([&] {
    window = FindByName(x, DefaultRootWindow(x));
    XWindowAttributes a{};
    return window && XGetWindowAttributes(x, window, &a) && a.map_state == IsViewable;
  })) << "the window did not come up";
  XWindowAttributes a{};
  XGetWindowAttributes(x, window, &a);
  ASSERT_TRUE(MakeDevice(a.width, a.height));
  dev->SetPresentSink(c.segments ? static_cast<PresentSink*>(&segmentSink) : &copiedSink);
  int segment = -1;
  size_t offset = 0;
  EXPECT_EQ(PixelSegmentOf(back->ReadRow(0), &segment, &offset), c.segments);
  const int w = a.width, h = a.height;
  std::string where;
  int64_t copied = 0, sent = 0;

  // The first frame: all of it.
  LockWrite({0, 0, w, h}, 0x123456);
  EXPECT_EQ(PresentAndCompare(&where), 0) << "first frame: " << where;

  // A small clear: only its part is sent (and copied, when the frames are not read in place).
  Clear({40, 30, 70, 52}, 0xFF20C040u);
  EXPECT_EQ(PresentAndCompare(&where), 0) << "a clear: " << where;
  ASSERT_TRUE(Window_LastPresentCost(&copied, &sent));
  EXPECT_LT(sent, int64_t(w) * h / 8);
  EXPECT_LE(copied, c.segments ? 0 : sent);

  // Scattered changes, some in the same blocks, two frames in a row.
  std::mt19937 rng(20261216u);
  for (int frame = 0; frame < 2; frame++) {
    for (int i = 0; i < 30; i++) {
      const int l = int(rng() % unsigned(w - 8)), t = int(rng() % unsigned(h - 8));
      LockWrite({l, t, l + 1 + int(rng() % 7), t + 1 + int(rng() % 7)}, uint32_t(rng()));
    }
    EXPECT_EQ(PresentAndCompare(&where), 0) << "scattered changes: " << where;
  }
  // Nothing changed: nothing sent, the window as it was.
  EXPECT_EQ(PresentAndCompare(&where), 0) << "no change: " << where;
  Window_LastPresentCost(&copied, &sent);
  EXPECT_EQ(sent, 0);

  // Written where the device cannot tell: all of it.
  std::memset(back->Row(h / 2) + 40, 0x7E, 200);
  EXPECT_EQ(PresentAndCompare(&where), 0) << "Row: " << where;

  // Another window over part of it, gone again: the pixels it covered come back with the next
  // frame, which itself changed elsewhere.
  XSetWindowAttributes cover{};
  cover.override_redirect = True;
  cover.background_pixel = WhitePixel(x, DefaultScreen(x));
  int cx = 0, cy = 0;
  Window child = 0;
  XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &cx, &cy, &child);
  Window over =
      XCreateWindow(x, DefaultRootWindow(x), cx + 10, cy + 10, unsigned(w / 2), unsigned(h / 2), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &cover);
  XMapRaised(x, over);
  XSync(x, False);
  XUnmapWindow(x, over);
  XDestroyWindow(x, over);
  XSync(x, False);
  Window_FinishPresent();  // the window's expose events taken in
  Clear({w - 30, h - 20, w - 10, h - 5}, 0xFF4060A0u);
  EXPECT_EQ(PresentAndCompare(&where), 0) << "uncovered: " << where;

  // Resized: the picture fitted into the window, then the device at the window's size.
  const int w2 = w + 160, h2 = h + 40;
  XMoveResizeWindow(x, window, 10, 10, unsigned(w2), unsigned(h2));
  XSync(x, False);
  ASSERT_TRUE(xvfb::WaitUntil([&] {
    XWindowAttributes now{};
    return XGetWindowAttributes(x, window, &now) && now.width == w2 && now.height == h2;
  })) << "the window was not resized";
  Window_FinishPresent();  // its configure event taken in
  Clear({5, 5, 25, 15}, 0xFFC02020u);
  EXPECT_EQ(PresentAndCompare(&where), 0) << "fitted into the resized window: " << where;
  D3DPRESENT_PARAMETERS pp = Params(w2, h2);
  ASSERT_EQ(D3D_OK, dev->Reset(&pp));
  LockWrite({0, 0, w2, h2}, 0x654321);
  EXPECT_EQ(PresentAndCompare(&where), 0) << "the device at the new size: " << where;
  EXPECT_EQ(PixelSegmentOf(back->ReadRow(0), &segment, &offset), c.segments);
  Clear({w2 - 50, 10, w2 - 20, 40}, 0xFF00A0A0u);
  EXPECT_EQ(PresentAndCompare(&where), 0) << "a clear at the new size: " << where;
  Window_LastPresentCost(&copied, &sent);
  EXPECT_LT(sent, int64_t(w2) * h2 / 8);
}

INSTANTIATE_TEST_SUITE_P(Displays, X11PresentTest,
                         ::testing::Values(Case{"InPlace", false, true}, Case{"Copied", false, false},
                                           Case{"InPlaceWindowManager", true, true},
                                           Case{"CopiedWindowManager", true, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
