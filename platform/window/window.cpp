#include "platform/window/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/window/event_translate.h"
#include "platform/window/key_state.h"
#include "platform/window/message_queue.h"
#include "platform/window/picture_fit.h"
#include "platform/window/x11_errors.h"
#include "platform/window/x11_present.h"

using namespace win;

namespace {

const int CURSOR_SLOTS = 15;
const int CURSOR_NONE = 1;

struct TWindowGlobals {
  bool headless = false;
  bool hasMainThread = false;
  std::thread::id mainThread;

  // SDL video: tried at most once until the window is destroyed again.
  bool videoTried = false;
  bool videoUp = false;

  bool exists = false;
  SDL_Window* sdlWindow = nullptr;
  // Pictures go straight to the X window where there is one (x11), else through an SDL renderer.
  TX11Presenter* x11 = nullptr;
  // SDL's own connection to the X server, whose socket the frame wait blocks on.
  Display* sdlDisplay = nullptr;
  ::Window x11Window = 0;  // the X window, 0 on any other display
  // Wakes a frame wait blocked on the window when another thread posts or injects; made with the
  // first window and kept for the process, since posters may hold it at any time.
  std::atomic<int> wakeFd{-1};
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  // Where the last picture went in the window as it really was then: pointer positions are mapped
  // back through it while the window is not the size SDL believes it is.
  TPictureFit shownFit;
  int shownWindowWidth = 0, shownWindowHeight = 0;

  TWindowProc proc = nullptr;
  std::mutex queueMutex;  // posting is allowed from any thread
  TMessageQueue queue;
  std::deque<SDL_Event> injected;
  TEventTranslator translator;
  TKeyState keyState;

  std::string title;
  int clientWidth = 0, clientHeight = 0;
  // The in-memory window's size when it is not full screen (full screen, it is the display's).
  int windowedWidth = 0, windowedHeight = 0;
  int posX = 0, posY = 0;
  bool visible = false, fullscreen = false;
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;  // client size limits, 0: none
  bool cursorShown = true;
  int cursorShape = 0;
  SDL_Cursor* cursors[CURSOR_SLOTS] = {};

  int memDisplayWidth = 1920, memDisplayHeight = 1080;
  float memDpiX = 0, memDpiY = 0;  // none until a test sets them
  std::string memClipboard;

  bool keepFrames = true;
  bool presentVsync = false;  // presents wait for the vertical blank where the renderer can
  std::vector<uint8_t> frame;
  int frameWidth = 0, frameHeight = 0;
  int presentCount = 0;
};

TWindowGlobals g;

bool OnMainThread() { return !g.hasMainThread || std::this_thread::get_id() == g.mainThread; }

void WakeMainThread() {
  const int fd = g.wakeFd.load();
  if (fd < 0 || OnMainThread()) return;
  const uint64_t one = 1;
  if (write(fd, &one, sizeof one) < 0) {
    // Only a full counter fails, and that already wakes the wait.
  }
}

// A full-screen window covers the display, as an SDL window made full screen does: the in-memory
// window's client area is the display's size while full screen, and its own size otherwise (so
// pointer positions, the back buffer and the GUI all agree on what a window pixel is).
// The size limits as the window manager's size hints (SDL sets WM_NORMAL_HINTS on X11). SDL wants
// positive values; a missing limit is 1 at least and 16,384 at most.
// The limits bind only the user's resizing: they go to the window manager as size hints and leave
// the window's size alone. The toolkit's own setters would resize the window to fit them at once.
// A window the user cannot resize keeps the toolkit's fixed-size hints; on a display other than X
// there are no hints, and the resize handling brings a size past a limit back within it.
void ApplySizeLimits() {
  if (!g.sdlWindow || !g.sdlDisplay || !g.x11Window) return;
  if (!(SDL_GetWindowFlags(g.sdlWindow) & SDL_WINDOW_RESIZABLE)) return;
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  long supplied = 0;
  if (!XGetWMNormalHints(g.sdlDisplay, g.x11Window, hints, &supplied)) hints->flags = 0;
  hints->flags &= ~(PMinSize | PMaxSize);
  if (g.minWidth > 0 || g.minHeight > 0) {
    hints->flags |= PMinSize;
    hints->min_width = g.minWidth > 0 ? g.minWidth : 1;
    hints->min_height = g.minHeight > 0 ? g.minHeight : 1;
  }
  if (g.maxWidth > 0 || g.maxHeight > 0) {
    hints->flags |= PMaxSize;
    hints->max_width = g.maxWidth > 0 ? g.maxWidth : 32767;
    hints->max_height = g.maxHeight > 0 ? g.maxHeight : 32767;
  }
  XSetWMNormalHints(g.sdlDisplay, g.x11Window, hints);
  XFree(hints);
  XFlush(g.sdlDisplay);
}

void ApplyMemorySize() {
  if (g.sdlWindow) return;
  g.clientWidth = g.fullscreen ? g.memDisplayWidth : g.windowedWidth;
  g.clientHeight = g.fullscreen ? g.memDisplayHeight : g.windowedHeight;
  g.translator.clientWidth = g.clientWidth;
  g.translator.clientHeight = g.clientHeight;
}

bool NamedDriverIsHeadless(const char* driver) {
  return driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

bool EnsureVideo() {
  if (g.headless) return false;
  if (g.videoTried) return g.videoUp;
  g.videoTried = true;
  // A driver chosen through SDL_VIDEODRIVER is taken as asked. Otherwise a session without a
  // display server gets the in-memory window: SDL would fall back to a display-less driver, or
  // take over the console.
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  bool explicitDriver = asked && asked[0];
  if (!explicitDriver && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
    SDL_SetError("no DISPLAY or WAYLAND_DISPLAY");
    return false;
  }
  // Closing the last window is a close request like any other, not an extra quit event; and the
  // game's pixels are stretched without smoothing.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  g.videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (g.videoUp && !explicitDriver && NamedDriverIsHeadless(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetError("no display server answered");
    g.videoUp = false;
  }
  // In front of SDL's own handler, which it installs as its video starts.
  if (g.videoUp && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) X11Errors_Install();
  return g.videoUp;
}

void ReleaseVideo() {
  if (g.videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g.videoUp = false;
  g.videoTried = false;
}

void ApplyCursor() {
  if (!g.sdlWindow) return;
  bool show = g.cursorShown && g.cursorShape != CURSOR_NONE;
  if (show) {
    int slot = g.cursorShape;
    if (!g.cursors[slot]) {
      static const SDL_SystemCursor kShapes[CURSOR_SLOTS] = {
          SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR,
          SDL_SYSTEM_CURSOR_IBEAM,     SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,
          SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_ARROW,
          SDL_SYSTEM_CURSOR_WAIT,      SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,
          SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL};
      g.cursors[slot] = SDL_CreateSystemCursor(kShapes[slot]);
    }
    if (g.cursors[slot]) SDL_SetCursor(g.cursors[slot]);
  }
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void PostLocked(const TMsg& msg) {
  std::lock_guard<std::mutex> lock(g.queueMutex);
  g.queue.Post(msg);
}

// A position in the real window as a position in the client area the program draws for: the
// same unless the window is not the size SDL believes (a full-screen request no window manager
// carried out), where the picture was fitted into the real window.
void RealToClient(int* x, int* y) {
  if (!g.sdlWindow || g.shownFit.width <= 0) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(g.sdlWindow, &w, &h);
  if (w == g.shownWindowWidth && h == g.shownWindowHeight) return;
  PictureFit_WindowToPicture(g.shownFit, w, h, *x, *y, x, y);
}

void TranslateAndPost(SDL_Event ev, bool fromDisplay) {
  if (fromDisplay && ev.type == SDL_MOUSEMOTION) RealToClient(&ev.motion.x, &ev.motion.y);
  if (fromDisplay && (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP))
    RealToClient(&ev.button.x, &ev.button.y);
  TMsg msgs[EVENT_TRANSLATE_MAX];
  int n = EventTranslate(&g.translator, ev, msgs);
  std::lock_guard<std::mutex> lock(g.queueMutex);
  for (int i = 0; i < n; i++) g.queue.Post(msgs[i]);
}

}  // namespace

void Window_SetHeadless(bool on) { g.headless = on; }
bool Window_IsHeadless() { return g.headless; }

void Window_SetMainThread() {
  g.mainThread = std::this_thread::get_id();
  g.hasMainThread = true;
}

bool Window_OnMainThread() { return OnMainThread(); }

bool Window_Create(const TWindowDesc& desc) {
  if (g.exists) return false;
  if (!g.hasMainThread) Window_SetMainThread();
  if (g.wakeFd.load() < 0) g.wakeFd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  g.title = desc.title ? desc.title : "";
  g.clientWidth = g.windowedWidth = desc.width > 0 ? desc.width : 1;
  g.clientHeight = g.windowedHeight = desc.height > 0 ? desc.height : 1;
  g.posX = g.posY = 0;
  g.visible = !desc.hidden;
  g.fullscreen = desc.fullscreen;
  g.frame.clear();
  g.frameWidth = g.frameHeight = 0;
  g.presentCount = 0;
  EventTranslator_Init(&g.translator, g.clientWidth, g.clientHeight);
  KeyState_Reset(&g.keyState);

  if (EnsureVideo()) {
    uint32_t flags = desc.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g.sdlWindow = SDL_CreateWindow(g.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   g.clientWidth, g.clientHeight, flags);
    if (!g.sdlWindow) {
      std::fprintf(stderr, "window: cannot open a window (%s); the window stays in memory\n", SDL_GetError());
      ReleaseVideo();
      g.videoTried = true;  // do not try again while this window lives
    }
  } else if (!g.headless) {
    std::fprintf(stderr, "window: no display (%s); the window stays in memory\n", SDL_GetError());
  }
  if (g.sdlWindow) {
    SDL_GetWindowPosition(g.sdlWindow, &g.posX, &g.posY);
    g.translator.windowX = g.posX;
    g.translator.windowY = g.posY;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(g.sdlWindow, &info) && info.subsystem == SDL_SYSWM_X11) {
      g.x11 = X11Present_Open(info.info.x11.display, info.info.x11.window);
      g.sdlDisplay = info.info.x11.display;
      g.x11Window = info.info.x11.window;
    }
    if (g.fullscreen) X11Present_CoverScreenIfUnmanaged(g.x11);
    ApplyCursor();
    ApplySizeLimits();
  } else {
    // An in-memory window is the only window there is, so it has the focus.
    g.translator.hasFocus = true;
    ApplyMemorySize();
  }
  g.exists = true;
  return true;
}

void Window_Destroy() {
  if (!g.exists) return;
  for (SDL_Cursor*& c : g.cursors) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  X11Present_Close(g.x11);
  g.x11 = nullptr;
  g.sdlDisplay = nullptr;
  g.x11Window = 0;
  if (g.texture) SDL_DestroyTexture(g.texture);
  if (g.renderer) SDL_DestroyRenderer(g.renderer);
  if (g.sdlWindow) SDL_DestroyWindow(g.sdlWindow);
  g.texture = nullptr;
  g.renderer = nullptr;
  g.sdlWindow = nullptr;
  g.textureWidth = g.textureHeight = 0;
  g.shownFit = TPictureFit();
  g.shownWindowWidth = g.shownWindowHeight = 0;
  ReleaseVideo();
  {
    std::lock_guard<std::mutex> lock(g.queueMutex);
    g.queue.Clear();
    g.injected.clear();
  }
  KeyState_Reset(&g.keyState);
  g.exists = false;
  g.visible = false;
}

bool Window_Exists() { return g.exists; }
bool Window_IsInMemory() { return g.exists && !g.sdlWindow; }

void Window_SetProc(TWindowProc proc) { g.proc = proc; }

intptr_t Window_DefProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & KF_ALTDOWN)) Window_PostMessage(WM_CLOSE, 0, 0);
      return 0;
    case WM_SYSCHAR:
      if (wParam == 13) Window_PostMessage(WM_SYSCOMMAND, SC_KEYMENU, 13);
      return 0;
    case WM_CLOSE: Window_PostQuit(); return 0;
    default: return 0;
  }
}

bool Window_ProcessMessages() {
  if (!OnMainThread()) return false;
  if (g.sdlWindow) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) TranslateAndPost(ev, true);
  }
  for (;;) {
    SDL_Event ev;
    {
      std::lock_guard<std::mutex> lock(g.queueMutex);
      if (g.injected.empty()) break;
      ev = g.injected.front();
      g.injected.pop_front();
    }
    // The in-memory window stands in for a window manager that honours the size limits.
    if (!g.sdlWindow && ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      Window_ClampToSizeLimits(&ev.window.data1, &ev.window.data2);
    TranslateAndPost(ev, false);
  }
  if (!g.sdlWindow) {
    g.clientWidth = g.translator.clientWidth;
    g.clientHeight = g.translator.clientHeight;
  }
  for (;;) {
    TMsg msg;
    {
      std::lock_guard<std::mutex> lock(g.queueMutex);
      if (!g.queue.Take(&msg)) break;
    }
    if (msg.message == WM_QUIT) return true;
    KeyState_OnMessage(&g.keyState, msg);
    if (g.proc)
      g.proc(msg.message, msg.wParam, msg.lParam);
    else
      Window_DefProc(msg.message, msg.wParam, msg.lParam);
  }
  return false;
}

void Window_PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PostLocked({message, wParam, lParam});
  WakeMainThread();
}

void Window_WaitForMessages(int64_t microseconds) {
  if (microseconds <= 0 || !OnMainThread()) return;
  pollfd fds[2];
  nfds_t count = 0;
  if (g.sdlWindow) {
    // A window on another kind of display cannot be watched here: the caller spins instead.
    if (!g.sdlDisplay) return;
    if (XEventsQueued(g.sdlDisplay, QueuedAlready) > 0) return;
    fds[count++] = {ConnectionNumber(g.sdlDisplay), POLLIN, 0};
  }
  {
    std::lock_guard<std::mutex> lock(g.queueMutex);
    if (!g.queue.Empty() || !g.injected.empty()) return;
  }
  // A post after the check above leaves the counter set, so the poll returns at once.
  const int wake = g.wakeFd.load();
  if (wake >= 0) fds[count++] = {wake, POLLIN, 0};
  const timespec limit = {time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
  if (ppoll(fds, count, &limit, nullptr) > 0 && wake >= 0 && (fds[count - 1].revents & POLLIN)) {
    uint64_t posts;
    if (read(wake, &posts, sizeof posts) < 0) {
      // Nothing to take: another read emptied it.
    }
  }
}

void Window_PostQuit() { Window_PostMessage(WM_QUIT, 0, 0); }

void Window_SetPresentVsync(bool on) {
  if (on == g.presentVsync) return;
  g.presentVsync = on;
  if (g.renderer) SDL_RenderSetVSync(g.renderer, on ? 1 : 0);
}

bool Window_PresentVsync() { return g.presentVsync; }

bool Window_PresentWaitsForDisplay() {
  SDL_RendererInfo info;
  return g.renderer && SDL_GetRendererInfo(g.renderer, &info) == 0 &&
         (info.flags & SDL_RENDERER_PRESENTVSYNC);
}

void Window_InjectEvent(const SDL_Event& ev) {
  {
    std::lock_guard<std::mutex> lock(g.queueMutex);
    g.injected.push_back(ev);
  }
  WakeMainThread();
}

int16_t Window_GetKeyState(int vk) { return KeyState_Get(&g.keyState, vk); }

void Window_GetClientSize(int* width, int* height) {
  int w = g.clientWidth, h = g.clientHeight;
  if (g.sdlWindow) SDL_GetWindowSize(g.sdlWindow, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void Window_SetClientSize(int width, int height) {
  if (width < 1 || height < 1) return;
  g.windowedWidth = width;
  g.windowedHeight = height;
  if (g.sdlWindow) {
    g.clientWidth = width;
    g.clientHeight = height;
    g.translator.clientWidth = width;
    g.translator.clientHeight = height;
    SDL_SetWindowSize(g.sdlWindow, width, height);
    return;
  }
  // Full screen, the size is the window's next windowed size.
  ApplyMemorySize();
}

void Window_GetPosition(int* x, int* y) {
  if (g.sdlWindow) SDL_GetWindowPosition(g.sdlWindow, &g.posX, &g.posY);
  if (x) *x = g.posX;
  if (y) *y = g.posY;
}

void Window_SetPosition(int x, int y) {
  g.posX = x;
  g.posY = y;
  g.translator.windowX = x;
  g.translator.windowY = y;
  if (g.sdlWindow) SDL_SetWindowPosition(g.sdlWindow, x, y);
}

void Window_SetTitle(const char* utf8) {
  g.title = utf8 ? utf8 : "";
  if (g.sdlWindow) SDL_SetWindowTitle(g.sdlWindow, g.title.c_str());
}

std::string Window_GetTitle() { return g.title; }

void Window_Show() {
  if (!g.exists) return;
  g.visible = true;
  if (g.sdlWindow) SDL_ShowWindow(g.sdlWindow);
}

bool Window_IsVisible() { return g.exists && g.visible; }

void Window_SetFullscreen(bool on) {
  g.fullscreen = on;
  if (g.sdlWindow) {
    SDL_SetWindowFullscreen(g.sdlWindow, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (on) X11Present_CoverScreenIfUnmanaged(g.x11);
  } else if (g.exists) {
    ApplyMemorySize();
  }
}

bool Window_IsFullscreen() { return g.fullscreen; }

void Window_SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  g.minWidth = std::max(minWidth, 0);
  g.minHeight = std::max(minHeight, 0);
  g.maxWidth = std::max(maxWidth, 0);
  g.maxHeight = std::max(maxHeight, 0);
  ApplySizeLimits();
}

void Window_GetSizeLimits(int* minWidth, int* minHeight, int* maxWidth, int* maxHeight) {
  *minWidth = g.minWidth;
  *minHeight = g.minHeight;
  *maxWidth = g.maxWidth;
  *maxHeight = g.maxHeight;
}

void Window_ClampToSizeLimits(int* width, int* height) {
  if (g.maxWidth > 0 && *width > g.maxWidth) *width = g.maxWidth;
  if (g.minWidth > 0 && *width < g.minWidth) *width = g.minWidth;
  if (g.maxHeight > 0 && *height > g.maxHeight) *height = g.maxHeight;
  if (g.minHeight > 0 && *height < g.minHeight) *height = g.minHeight;
}

bool Window_HasFocus() { return g.exists && g.translator.hasFocus; }

void Window_Raise() {
  if (!g.sdlWindow) return;
  SDL_ShowWindow(g.sdlWindow);
  SDL_RaiseWindow(g.sdlWindow);
  g.visible = true;
}

void Window_ShowCursor(bool show) {
  g.cursorShown = show;
  ApplyCursor();
}

bool Window_IsCursorShown() { return g.cursorShown && g.cursorShape != CURSOR_NONE; }

void Window_SetCursorShape(int slot) {
  if (slot < 0 || slot >= CURSOR_SLOTS) return;
  g.cursorShape = slot;
  ApplyCursor();
}

int Window_GetCursorShape() { return g.cursorShape; }

bool Window_GetCursorPos(int* x, int* y) {
  int mx = g.translator.mouseX, my = g.translator.mouseY;
  if (g.sdlWindow && SDL_GetMouseFocus() == g.sdlWindow) {
    SDL_GetMouseState(&mx, &my);
    RealToClient(&mx, &my);
  }
  if (x) *x = mx;
  if (y) *y = my;
  return g.exists;
}

void Window_SetCursorPos(int x, int y) {
  g.translator.mouseX = x;
  g.translator.mouseY = y;
  if (g.sdlWindow) SDL_WarpMouseInWindow(g.sdlWindow, x, y);
}

void Window_SetCapture(bool on) {
  if (g.sdlWindow) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void Window_GetDisplaySize(int* width, int* height) {
  int w = g.memDisplayWidth, h = g.memDisplayHeight;
  SDL_DisplayMode mode;
  if (EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    w = mode.w;
    h = mode.h;
  }
  if (width) *width = w;
  if (height) *height = h;
}

bool Window_GetDisplayDpi(float* x, float* y) {
  float h = 0, v = 0;
  if (g.headless || !EnsureVideo()) {
    h = g.memDpiX;
    v = g.memDpiY;
  } else if (SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0) {
    return false;
  }
  if (!(h > 0) || !(v > 0) || !std::isfinite(h) || !std::isfinite(v)) return false;
  *x = h;
  *y = v;
  return true;
}

int Window_GetDisplayRefreshRate() {
  SDL_DisplayMode mode;
  if (EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
    return mode.refresh_rate;
  }
  return 60;
}

// The runner refuses depths other than 16 and 32, and every desktop it meets draws 32.
int Window_GetDisplayBitsPerPixel() { return 32; }

void Window_SetMemoryDisplaySize(int width, int height) {
  if (width > 0 && height > 0) {
    g.memDisplayWidth = width;
    g.memDisplayHeight = height;
    if (g.exists) ApplyMemorySize();
  }
}

void Window_SetMemoryDisplayDpi(float x, float y) {
  g.memDpiX = x;
  g.memDpiY = y;
}

int Window_GetSystemMetric(int index) {
  int w, h;
  switch (index) {
    case 0: Window_GetDisplaySize(&w, &h); return w;  // SM_CXSCREEN
    case 1:
      Window_GetDisplaySize(&w, &h);
      return h;  // SM_CYSCREEN
    // The window manager draws the frame outside our client area; these sizes only keep room
    // for it when a window is fitted to the screen.
    case 4: return 23;  // SM_CYCAPTION
    case 33: return 4;  // SM_CYFRAME
    case 11:
    case 12: return 32;  // SM_CXICON, SM_CYICON
    case 49:
    case 50: return 16;  // SM_CXSMICON, SM_CYSMICON
    default: return 0;
  }
}

bool Window_SetClipboardText(const char* utf8) {
  std::string text = utf8 ? utf8 : "";
  if (g.videoUp) return SDL_SetClipboardText(text.c_str()) == 0;
  g.memClipboard = text;
  return true;
}

std::string Window_GetClipboardText() {
  if (g.videoUp) {
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
  }
  return g.memClipboard;
}

void Window_Present(const void* bgra, int width, int height, int pitch) {
  Window_PresentChanges(bgra, width, height, pitch, nullptr);
}

bool Window_PresentChanges(const void* bgra, int width, int height, int pitch,
                           const TPictureChanges* changes) {
  if (!g.exists || !bgra || width <= 0 || height <= 0 || pitch < width * 4) return false;
  if (!g.visible) Window_Show();
  g.presentCount++;
  if (!g.sdlWindow) {
    if (!g.keepFrames) return false;
    g.frame.resize((size_t)width * height * 4);
    for (int y = 0; y < height; y++) {
      std::memcpy(&g.frame[(size_t)y * width * 4], (const uint8_t*)bgra + (size_t)y * pitch,
                  (size_t)width * 4);
    }
    g.frameWidth = width;
    g.frameHeight = height;
    return false;
  }
  if (g.x11)
    return X11Present_Show(g.x11, static_cast<const uint8_t*>(bgra), width, height, pitch, changes,
                           &g.shownFit, &g.shownWindowWidth, &g.shownWindowHeight);
  if (!g.renderer) {
    g.renderer = SDL_CreateRenderer(g.sdlWindow, -1, 0);
    if (!g.renderer) g.renderer = SDL_CreateRenderer(g.sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!g.renderer) return false;
    if (g.presentVsync) SDL_RenderSetVSync(g.renderer, 1);
  }
  if (!g.texture || g.textureWidth != width || g.textureHeight != height) {
    if (g.texture) SDL_DestroyTexture(g.texture);
    // ARGB8888 is the 32-bit word 0xAARRGGBB: bytes B, G, R, A in memory on this machine.
    g.texture =
        SDL_CreateTexture(g.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    g.textureWidth = g.texture ? width : 0;
    g.textureHeight = g.texture ? height : 0;
    if (!g.texture) return false;
  }
  SDL_UpdateTexture(g.texture, nullptr, bgra, pitch);
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(g.renderer, &ow, &oh) != 0) SDL_GetWindowSize(g.sdlWindow, &ow, &oh);
  g.shownFit = PictureFit_Compute(width, height, ow, oh);
  g.shownWindowWidth = ow;
  g.shownWindowHeight = oh;
  SDL_Rect to{g.shownFit.x, g.shownFit.y, g.shownFit.width, g.shownFit.height};
  SDL_SetRenderDrawColor(g.renderer, 0, 0, 0, 255);
  SDL_RenderClear(g.renderer);
  SDL_RenderCopy(g.renderer, g.texture, nullptr, &to);
  SDL_RenderPresent(g.renderer);
  return false;
}

bool Window_TakesPictureChanges() { return g.x11 != nullptr; }

bool Window_ReadsSegments() { return X11Present_ReadsSegments(g.x11); }

void Window_FinishReading() { X11Present_FinishReading(g.x11); }

void Window_FinishPresent() { X11Present_Finish(g.x11); }

bool Window_LastPresentCost(int64_t* pixelsCopied, int64_t* pixelsSent) {
  if (!g.x11) return false;
  const TX11PresentCost cost = X11Present_LastCost(g.x11);
  *pixelsCopied = cost.pixelsCopied;
  *pixelsSent = cost.pixelsSent;
  return true;
}

void Window_KeepPresentedFrames(bool on) {
  g.keepFrames = on;
  if (!on) {
    std::vector<uint8_t>().swap(g.frame);
    g.frameWidth = g.frameHeight = 0;
  }
}

const uint8_t* Window_GetPresentedFrame(int* width, int* height) {
  if (width) *width = g.frameWidth;
  if (height) *height = g.frameHeight;
  return g.frame.empty() ? nullptr : g.frame.data();
}

int Window_GetPresentCount() { return g.presentCount; }

bool Window_NamedDisplaySilent(std::string* why) {
  if (g.headless) return false;
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked && asked[0]) return false;
  if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) return false;
  if (EnsureVideo()) return false;
  if (why) *why = SDL_GetError();
  return true;
}

bool Window_DisplayAvailable() {
  if (!EnsureVideo()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && !NamedDriverIsHeadless(driver);
}
