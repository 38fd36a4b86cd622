/*
 * Creates the game window, passes its messages on to the input layer, and converts points between
 * window, views and room. Size and fullscreen changes are mostly not made on the spot: they are
 * left in g_D3D as a pending size and a reset countdown, and GR_Window_ApplyPendingSize later
 * resizes the window. GR_Window_Create comes first, since it resets g_GameWindow. The point
 * conversions rely on the view slots and the application surface's size having been set
 * beforehand. The display functions at the end report on the display but never change its mode.
 */
#include "gfx/game_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/window/dialogs.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "gfx/d3d_device.h"
#include "gfx/transform.h"

using namespace win;

GR_GameWindow g_GameWindow;

namespace {

// Optional callbacks; each is tested for null before it is called.
GR_WindowInputHandlers s_input;
GR_InputMessageHandler s_messageHandler = nullptr;

// Hands an input message to the input area's handler; false when none is installed.
bool ToInput(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (!s_messageHandler) return false;
  // Stays 0 if the handler writes no result.
  intptr_t r = 0;
  s_messageHandler(message, wParam, lParam, &r);
  if (result) *result = r;
  return true;
}
std::string s_caption;
// The size the game asked for, which may be larger than the window that fitted the display.
int s_rememberedWidth = 0, s_rememberedHeight = 0;
// The cursor as scripts number it (0 down to -22), kept apart from the window layer's slot.
int32_t s_cursorKind = 0;
uint32_t s_background = 0xFF000000u;
// i may be 0 to 31, but the searches for the view under a point consider only slots 0 to 7.
ViewPortSlot s_slots[32];
int s_slotCount = 0;
int s_appW = 0, s_appH = 0;
bool s_appActive = false;

// Cursor slot by negated kind: kind -4 reads place 4 and gets slot 3. Slot 1, given for kinds -1
// and -5, means no cursor is shown.
const int kCursorSlots[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, 13, 10, 14};

// Keeps the sign of the upper 16 bits: a wheel turn stored there as 0xFF88 comes out as -120.
int HighWord(intptr_t v) { return int(int16_t(uint16_t((uintptr_t(v) >> 16) & 0xFFFF))); }

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

// Brings the window's cursor in line with the option and the current slot. It has to be called
// after either changes.
void ApplyCursor() {
  int slot = g_GameWindow.currentCursorSlot;
  bool show = g_GameWindow.showCursorOption && slot >= 0 && slot != 1;
  Window_ShowCursor(show);
  if (show) Window_SetCursorShape(slot);
}

// Any button holds the capture; which one is the input layer's business.
void MouseDown() {
  // captureCount is the number of buttons held, so only the first press takes the capture and only
  // the last release gives it up.
  if (++g_GameWindow.captureCount == 1) Window_SetCapture(true);
}

void MouseUp() {
  // A release whose press was never counted would leave -1, and the next press would then reach 0
  // and not take the capture; hence the reset to 0.
  if (--g_GameWindow.captureCount < 1) {
    g_GameWindow.captureCount = 0;
    Window_SetCapture(false);
  }
}

intptr_t MouseWheel(uintptr_t wParam, intptr_t lParam) {
  intptr_t r = 1;
  // A message without movement does not reach the input layer.
  if (HighWord(intptr_t(wParam)) == 0) return 1;
  ToInput(WM_MOUSEWHEEL, wParam, lParam, &r);  // without the input layer the wheel is not handled
  return r;
}

}  // namespace

void GR_Window_SetInputHandlers(const GR_WindowInputHandlers* h) {
  // Null puts every callback back to unset.
  s_input = h ? *h : GR_WindowInputHandlers();
}
const GR_WindowInputHandlers& GR_Window_InputHandlers() { return s_input; }
void GR_Window_SetInputMessageHandler(GR_InputMessageHandler handler) { s_messageHandler = handler; }
GR_InputMessageHandler GR_Window_InputMessageHandler() { return s_messageHandler; }

// Fits the asked size to the display, then makes the window, or resizes the one that already
// exists. It stays hidden until GR_Window_ShowPending. False means the window layer could not
// create one.
bool GR_Window_Create(int width, int height, uint32_t infoFlags, const char* caption) {
  GR_GameWindow& w = g_GameWindow;
  w = GR_GameWindow();
  s_background = 0xFF000000u;  // black until the game's options or a script set a colour
  int W = 0, H = 0;
  Window_GetDisplaySize(&W, &H);
  bool keepAspect = (infoFlags & GR_INFO_KEEP_ASPECT) != 0;
  bool borderless = (infoFlags & GR_INFO_BORDERLESS) != 0;
  int cw = width, ch = height;
  // Width is fitted first, then height. With the aspect kept, 2560 x 1440 on a 1920 x 1080 display
  // becomes 1920 x 1080 here.
  if (W > 0 && width > W) {
    if (keepAspect) ch = int(float(float(W) / float(width)) * float(height));
    cw = W;
  }
  // Height held back for the window's frame, none when borderless. With 40 held back, the example
  // above goes on to 1848 x 1040.
  int allowance = borderless ? 0 : Window_GetSystemMetric(4) + 2 * Window_GetSystemMetric(33);
  if (H > 0 && ch > H - allowance) {
    // The width must be worked out before ch is overwritten, as it needs the old height.
    if (keepAspect) cw = int(float(float(H - allowance) / float(ch)) * float(cw));
    ch = H - allowance;
  }
  if (cw < 1) cw = 1;
  if (ch < 1) ch = 1;
  w.infoFlags = infoFlags;
  w.clientWidth = w.outerWidth = cw;
  w.clientHeight = w.outerHeight = ch;
  w.windowedStyle = borderless ? 0x80000000u : (infoFlags & GR_INFO_SIZEABLE) ? 0xCF0000u : 0xCA0000u;
  if (infoFlags & GR_INFO_FULLSCREEN) {
    // Starting in fullscreen, the asked size is what a later return to a window has to go on.
    g_D3D.savedWindowedWidth = width;
    g_D3D.savedWindowedHeight = height;
  }
  s_rememberedWidth = width;
  s_rememberedHeight = height;
  // A new game's window has no size limits until the game sets them.
  Window_SetSizeLimits(0, 0, 0, 0);

  DebugConsole->Output("AdjustWindowRectEx\n");
  DebugConsole->Output("RegisterClassEx\n");
  DebugConsole->Output("CreateWindowEx\n");
  TWindowDesc desc;
  desc.width = cw;
  desc.height = ch;
  desc.title = "";
  desc.resizable = (infoFlags & GR_INFO_SIZEABLE) != 0;
  desc.borderless = borderless;
  desc.fullscreen = (infoFlags & GR_INFO_FULLSCREEN) != 0;
  desc.hidden = true;
  // A window left from before is kept and only resized below, so its description here is not used.
  if (!Window_Exists() && !Window_Create(desc)) {
    ErrorConsole->Output("Failed to create mainwindow\n");
    return false;
  }
  if (Window_Exists()) Window_SetClientSize(cw, ch);
  w.exists = true;
  Window_SetProc(GR_Window_Proc);
  GR_Window_SetCaption(caption);
  // Without the flag, or with the option off, slot -1 keeps the cursor hidden until a script sets
  // one.
  if ((infoFlags & GR_INFO_SHOW_CURSOR) && w.showCursorOption) {
    w.currentCursorSlot = 0;
    s_cursorKind = 0;
  } else {
    w.currentCursorSlot = -1;
    s_cursorKind = -1;
  }
  ApplyCursor();
  return true;
}

// Cases that return are finished with the message; those that break go on to the default handling
// at the end.
intptr_t GR_Window_Proc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  GR_GameWindow& w = g_GameWindow;
  switch (message) {
    case WM_DESTROY: Window_PostQuit(); break;
    case WM_SIZE:
      // Follows a resize from outside. It is ignored in fullscreen and while sizingNow is set.
      if (!w.sizingNow && !g_D3D.fullscreen && (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)) {
        w.movedByUser = true;
        int cw = GR_Window_GetClientWidth(), ch = GR_Window_GetClientHeight();
        // Noted before the clamp, since a minimum size could turn a zero into a usable number. An
        // empty client area stores -1, which GR_Window_ApplyPendingSize takes as nothing to do.
        bool none = cw == 0 || ch == 0;
        Window_ClampToSizeLimits(&cw, &ch);
        g_D3D.pendingWidth = none ? -1 : cw;
        g_D3D.pendingHeight = none ? -1 : ch;
        // Set afresh by each size message, so during a drag the countdown keeps starting over.
        g_D3D.resetCountdown = 10;
      }
      break;
    case WM_ACTIVATE:
      // Pauses only when the window loses activation and the message names no other window.
      if ((wParam & 0xFFFF) == WA_INACTIVE && lParam == 0 && s_input.pauseEvent) s_input.pauseEvent();
      break;
    case WM_SETFOCUS: w.hasFocus = true; return 0;
    case WM_KILLFOCUS: w.hasFocus = false; return 0;
    case WM_CLOSE: Window_PostQuit(); return 0;
    case WM_ACTIVATEAPP:
      ToInput(message, wParam, lParam, nullptr);
      w.hasFocus = wParam != 0;
      break;
    case 162:  // non-client button releases
    case 165:
    // A button pressed in the client area may be let go over the frame; the release still has to
    // be counted.
    case 168: MouseUp(); break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      int key = int(wParam & 0xFF);
      if (message == WM_SYSKEYDOWN && key == VK_F4) {
        // Alt+F4 in a game that was launched by another ends this game and still passes the key
        // on. Otherwise it goes to the default handling and the input layer does not see it.
        if (!(s_input.launchedGame && s_input.launchedGame())) return Window_DefProc(message, wParam, lParam);
        if (s_input.gameEnd) s_input.gameEnd();
      }
      ToInput(message, wParam, lParam, nullptr);
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: ToInput(message, wParam, lParam, nullptr); return 0;
    case WM_CHAR: ToInput(message, wParam, lParam, nullptr); return 0;
    case WM_SYSCOMMAND:
      // Alt+Enter: the key-menu command with character 13. The low four bits of the command belong
      // to the system and are masked off.
      if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 13 && w.fullscreenSwitchOption)
        GR_Window_SetFullscreen(!GR_Window_IsFullscreen());
      break;
    case WM_MOUSEMOVE:
      // The position is the input state's (device 0's mouse); the window keeps none of its own.
      ToInput(message, wParam, lParam, nullptr);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      MouseDown();
      ToInput(message, wParam, lParam, nullptr);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      MouseUp();
      ToInput(message, wParam, lParam, nullptr);
      break;
    // The wheel's result is returned directly, without the default handling.
    case WM_MOUSEWHEEL: return MouseWheel(wParam, lParam);
    case WM_DEVICECHANGE:
      if (s_input.devicesChanged) s_input.devicesChanged();
      break;
    default: break;
  }
  return Window_DefProc(message, wParam, lParam);
}

// Shows the window the first time it is asked and lets its messages be processed. Later calls
// return false until GR_Window_Destroy sets showPending again.
bool GR_Window_ShowPending() {
  if (!g_GameWindow.showPending) return false;
  Window_Show();
  if (GR_GetRunnerHooks().processMessages) GR_GetRunnerHooks().processMessages();
  g_GameWindow.showPending = false;
  return true;
}

// Resizes the window, then tells the device code the same size. -1 in either dimension means that
// no size is waiting.
void GR_Window_ApplyPendingSize() {
  if (g_D3D.fullscreen || g_D3D.pendingWidth == -1 || g_D3D.pendingHeight == -1 || !Window_Exists()) return;
  Window_SetClientSize(g_D3D.pendingWidth, g_D3D.pendingHeight);
  GR_D3D_SetScreenSize(g_D3D.pendingWidth, g_D3D.pendingHeight);
}

void GR_Window_BringToFront() {
  if (!Window_Exists()) return;
  Window_Show();
  Window_Raise();
}

void GR_Window_Destroy() {
  if (Window_Exists()) Window_Destroy();
  g_GameWindow.exists = false;
  g_GameWindow.showPending = true;
}

// ---- the window module ---------------------------------------------------------------------------

void GR_Window_SetCaption(const char* text, bool apply) {
  s_caption = text ? text : "";
  if (apply && Window_Exists()) Window_SetTitle(s_caption.c_str());
}
const char* GR_Window_GetCaption() { return s_caption.c_str(); }
bool GR_Window_IsFullscreen() { return g_D3D.fullscreen; }

void GR_Window_SetFullscreen(bool on) {
  if (on == g_D3D.fullscreen) return;
  if (on) {
    // Saved only on entering, because the back buffer's size is the windowed one just until the
    // reset. The change itself is left to the countdown.
    g_D3D.savedWindowedWidth = g_D3D.backBufferWidth;
    g_D3D.savedWindowedHeight = g_D3D.backBufferHeight;
  }
  g_D3D.fullscreen = on;
  g_D3D.resetCountdown = 1;
}

void GR_Window_Center() {
  int W = 0, H = 0, cw = 0, ch = 0;
  Window_GetDisplaySize(&W, &H);
  Window_GetClientSize(&cw, &ch);
  // A window larger than the display gets a negative position, so it hangs over equally on both
  // sides.
  Window_SetPosition((W - cw) / 2, (H - ch) / 2);
}

void GR_Window_SetPosition(int x, int y) { Window_SetPosition(x, y); }
int GR_Window_GetX() {
  int x = 0, y = 0;
  Window_GetPosition(&x, &y);
  return x;
}
int GR_Window_GetY() {
  int x = 0, y = 0;
  Window_GetPosition(&x, &y);
  return y;
}
int GR_Window_GetClientWidth() {
  int w = 0, h = 0;
  // Without a window the width is 0, which the WM_SIZE handling takes as no size.
  if (!Window_Exists()) {
    ReleaseConsole->Output("GetClientRect failed (%d)\n", 1400);
    return 0;
  }
  Window_GetClientSize(&w, &h);
  return w;
}
int GR_Window_GetClientHeight() {
  int w = 0, h = 0;
  Window_GetClientSize(&w, &h);
  return h;
}

// Asks for a new client size; sizes of zero or less are ignored.
void GR_Window_SetSize(int w, int h) {
  if (w <= 0 || h <= 0) return;
  // Stored even if the window already has this size, so that it replaces an older request still
  // waiting.
  g_D3D.pendingWidth = w;
  g_D3D.pendingHeight = h;
  int cw = 0, ch = 0;
  Window_GetClientSize(&cw, &ch);
  if (cw == w && ch == h) return;
  // A countdown at 1 is left alone so that a reset about to happen is not put off, and one above
  // 10 is not shortened. In fullscreen the size only waits.
  if (!g_D3D.fullscreen && g_D3D.resetCountdown < 11 && g_D3D.resetCountdown != 1) g_D3D.resetCountdown = 10;
}

void GR_Window_SetRectangle(int x, int y, int w, int h) {
  GR_Window_SetPosition(x, y);
  GR_Window_SetSize(w, h);
  g_GameWindow.movedByUser = true;
}

// The limits reach the window manager as size hints; a size it gives the window past them anyway is
// brought back within them by the resize handling. The window layer holds the four: one is changed,
// the others kept.
static void SetSizeLimit(int which, int v) {
  // Minimum width, minimum height, maximum width, maximum height: the order the four setters below
  // count on.
  int limits[4];
  Window_GetSizeLimits(&limits[0], &limits[1], &limits[2], &limits[3]);
  limits[which] = v;
  Window_SetSizeLimits(limits[0], limits[1], limits[2], limits[3]);
}
void GR_Window_SetMinWidth(int v) { SetSizeLimit(0, v); }
void GR_Window_SetMinHeight(int v) { SetSizeLimit(1, v); }
void GR_Window_SetMaxWidth(int v) { SetSizeLimit(2, v); }
void GR_Window_SetMaxHeight(int v) { SetSizeLimit(3, v); }
int GR_Window_GetWidth() { return s_rememberedWidth; }
int GR_Window_GetHeight() { return s_rememberedHeight; }
void GR_Window_SetRememberedSize(int w, int h) {
  s_rememberedWidth = w;
  s_rememberedHeight = h;
}
// The background is kept opaque; GR_Window_GetColour takes the alpha off again.
void GR_Window_SetColour(uint32_t c) { s_background = 0xFF000000u | (c & 0xFFFFFF); }
uint32_t GR_Window_GetColour() { return s_background & 0xFFFFFF; }
uint32_t GR_Window_GetColourARGB() { return s_background; }

// Kinds outside -22..0 have no slot and give -1.
int GR_Window_CursorSlot(int32_t kind) { return kind >= -22 && kind <= 0 ? kCursorSlots[-kind] : -1; }

void GR_Window_SetCursor(int32_t kind) {
  // Kept even if the kind has no slot or the cursor is switched off, so GR_Window_GetCursor
  // returns what was set.
  s_cursorKind = kind;
  int slot = GR_Window_CursorSlot(kind);
  if (slot < 0 || !g_GameWindow.showCursorOption) return;
  g_GameWindow.currentCursorSlot = slot;
  ApplyCursor();
}
int32_t GR_Window_GetCursor() { return s_cursorKind; }
// The slot is not changed, so switching the option back on brings back the former shape.
void GR_Window_SetShowCursorOption(bool show) {
  g_GameWindow.showCursorOption = show;
  ApplyCursor();
}

void GR_Window_SetMousePosition(int x, int y) {
  // Without focus the pointer is left alone, as the user may be working in another program.
  if (g_GameWindow.hasFocus) Window_SetCursorPos(x, y);
}

void GR_Window_SetViewPortSlot(int i, float portX, float portY, float portW, float portH, float viewX,
                               float viewY, float viewW, float viewH, float angle, int32_t surfaceId,
                               int32_t cameraId) {
  if (i < 0 || i >= 32) return;
  ViewPortSlot& s = s_slots[i];
  // Counted only if the slot was free; setting a used slot again must not raise the count.
  if (!s.inUse) s_slotCount++;
  // The fields take the view first and then the port, the reverse of the parameters.
  s = {1, viewX, viewY, viewW, viewH, portX, portY, portW, portH, angle, surfaceId, cameraId};
}
void GR_Window_ClearViewPortSlot(int i) {
  if (i < 0 || i >= 32) return;
  if (s_slots[i].inUse) s_slotCount--;
  s_slots[i].inUse = 0;
}
void GR_Window_ResetViewPorts() {
  for (ViewPortSlot& s : s_slots) s.inUse = 0;
  s_slotCount = 0;
}
// Also returns slots that are not in use, so callers have to look at inUse.
const ViewPortSlot* GR_Window_GetViewPortSlot(int i) { return i >= 0 && i < 32 ? &s_slots[i] : nullptr; }
int GR_Window_ViewPortCount() { return s_slotCount; }

void GR_AppSurface_SetInfo(int width, int height, bool active) {
  s_appW = width;
  s_appH = height;
  s_appActive = active;
}

// Where the application surface lies on the back buffer: all of it, or with the aspect kept, the
// largest centred rectangle of the surface's shape.
void GR_AppSurface_GetDisplayRect(int* left, int* top, int* right, int* bottom) {
  *left = *top = 0;
  int bw = g_D3D.backBufferWidth, bh = g_D3D.backBufferHeight;
  if (g_D3D.keepAspect && s_appActive && s_appW > 0 && s_appH > 0) {
    float A = float(s_appW) / float(s_appH);
    // Bars above and below if the back buffer is too tall, else at the sides. A 320 x 240 surface
    // on 800 x 800 gets top 100 and bottom 700; on 1920 x 1080 it gets left 240 and right 1680.
    if (float(bh) > float(bw) / A) {
      float imageH = float(float(s_appH) / float(s_appW)) * float(bw);
      *top = int((float(bh) - imageH) * 0.5f);
      *right = bw;
      *bottom = int(float(*top) + imageH);
    } else {
      float imageW = float(bh) * A;
      *left = int((float(bw) - imageW) * 0.5f);
      *right = int(float(*left) + imageW);
      *bottom = bh;
    }
    return;
  }
  *right = bw;
  *bottom = bh;
}

// Takes a window point to the room through one view: off the bars, to surface pixels, relative to
// the port, scaled to the view, then turned about its centre. With a client 1280 wide, a surface
// of 640, a port at 100 of width 400 and a view at 50 of width 200, x 600 becomes 300, then 200,
// then 100, then 150. False leaves the results unwritten.
bool GR_Window_PointThroughView(int slot, int wx, int wy, int* rx, int* ry) {
  if (slot < 0 || slot >= 32) return false;
  const ViewPortSlot& s = s_slots[slot];
  if (!s.inUse || s.portW == 0 || s.portH == 0) return false;
  int l, t, r, b;
  GR_AppSurface_GetDisplayRect(&l, &t, &r, &b);
  int cw = g_GameWindow.clientWidth > 0 ? g_GameWindow.clientWidth : g_D3D.backBufferWidth;
  int ch = g_GameWindow.clientHeight > 0 ? g_GameWindow.clientHeight : g_D3D.backBufferHeight;
  // The surface's size counts here even while it is marked inactive; only without one is the
  // client area used.
  float surfW = s_appW > 0 ? float(s_appW) : float(cw - 2 * l);
  float surfH = s_appH > 0 ? float(s_appH) : float(ch - 2 * t);
  float sx = std::trunc((surfW / float(cw - 2 * l)) * float(wx - l));
  float sy = std::trunc((surfH / float(ch - 2 * t)) * float(wy - t));
  sx -= std::trunc(s.portX);
  sy -= std::trunc(s.portY);
  float fx = sx * s.viewW / s.portW, fy = sy * s.viewH / s.portH;
  if (std::fabs(s.angle) < 0.0001f) {
    *rx = RoundHalfEven(s.viewX + fx);
    *ry = RoundHalfEven(s.viewY + fy);
    return true;
  }
  float hx = std::trunc(fx - s.viewW / 2), hy = std::trunc(fy - s.viewH / 2);
  // The negated angle undoes the view's turn. At 90 degrees, a point 10 right of the centre lies
  // 10 below it in the room.
  float a = -s.angle * 3.1415927f / 180.0f;
  *rx = RoundHalfEven(std::sin(a) * hy + s.viewX + s.viewW / 2 + std::cos(a) * hx);
  *ry = RoundHalfEven(std::cos(a) * hy + s.viewY + s.viewH / 2 - std::sin(a) * hx);
  return true;
}

// The way back through a view: x 150 in the example of GR_Window_PointThroughView gives (150 - 50)
// * 400 / 200 + 100 = 300. For a bad or unused slot the point is only rounded.
void GR_Window_RoomToWindow(int slot, float x, float y, int* wx, int* wy) {
  *wx = RoundHalfEven(x);
  *wy = RoundHalfEven(y);
  if (slot < 0 || slot >= 32) return;
  const ViewPortSlot& s = s_slots[slot];
  if (!s.inUse || s.viewW == 0 || s.viewH == 0) return;
  float fx = (x - s.viewX) * s.portW / s.viewW, fy = (y - s.viewY) * s.portH / s.viewH;
  if (std::fabs(s.angle) < 0.01f) {
    *wx = RoundHalfEven(s.portX + fx);
    *wy = RoundHalfEven(s.portY + fy);
    return;
  }
  float fx2 = fx - s.portW / 2, fy2 = fy - s.portH / 2;
  float a = s.angle * 3.1415927f / 180.0f;
  *wx = RoundHalfEven(std::sin(a) * fy2 + s.portX + s.portW / 2 + std::cos(a) * fx2);
  *wy = RoundHalfEven(std::cos(a) * fy2 + s.portY + s.portH / 2 - std::sin(a) * fx2);
}

// Searches from the highest slot down, so where views overlap the higher one wins. -1 means no
// view.
int GR_Window_ViewUnderPoint(int wx, int wy) {
  for (int i = 31; i >= 0; i--) {
    const ViewPortSlot& s = s_slots[i];
    // Views that draw to a surface of their own are not on the window and cannot be under a point.
    if (!s.inUse || i >= 8 || s.surfaceId != -1) continue;
    int x, y;
    if (!GR_Window_PointThroughView(i, wx, wy, &x, &y)) continue;
    if (x >= s.viewX && x < s.viewX + s.viewW && y >= s.viewY && y < s.viewY + s.viewH) return i;
  }
  return -1;
}

void GR_Window_PointToRoom(int wx, int wy, int roomWidth, int roomHeight, int* rx, int* ry) {
  int l, t, r, b;
  GR_AppSurface_GetDisplayRect(&l, &t, &r, &b);
  int cw = g_GameWindow.clientWidth > 0 ? g_GameWindow.clientWidth : 1;
  int ch = g_GameWindow.clientHeight > 0 ? g_GameWindow.clientHeight : 1;
  // Search the slots in use, highest first: the first containing the point wins, else the last tried.
  bool any = false;
  for (int i = 31; i >= 0; i--) {
    if (!s_slots[i].inUse || i >= 8 || s_slots[i].surfaceId != -1) continue;
    int x, y;
    if (!GR_Window_PointThroughView(i, wx, wy, &x, &y)) continue;
    any = true;
    *rx = x;
    *ry = y;
    const ViewPortSlot& s = s_slots[i];
    if (x >= s.viewX && x < s.viewX + s.viewW && y >= s.viewY && y < s.viewY + s.viewH) return;
  }
  if (any) return;
  // With no usable view the area between the bars is stretched over the room: 1280 pixels for a
  // room of 640 take x 600 to 300. An unknown room size leaves the scale at 1.
  double fx = roomWidth > 0 ? double(roomWidth) / double(cw - 2 * l) : 1.0;
  double fy = roomHeight > 0 ? double(roomHeight) / double(ch - 2 * t) : 1.0;
  *rx = int((wx - l) * fx);
  *ry = int((wy - t) * fy);
}

// For each display, the part of the rectangle it shows and then the display's own area, eight
// numbers in all. The array is new and the caller must delete[] it; it is null when the count is
// 0.
int GR_Window_GetVisibleRects(double x1, double y1, double x2, double y2, double** out) {
  *out = nullptr;
  if (g_D3D.adapterCount <= 0) return 0;
  // The empty brackets zero the array, so a display the rectangle misses keeps four zeros.
  double* r = new double[size_t(g_D3D.adapterCount) * 8]();
  for (int i = 0; i < g_D3D.adapterCount; i++) {
    const D3DAdapterInfo& a = g_D3D.adapters[i];
    double* e = r + size_t(i) * 8;
    // The display's whole area stands for its work area: the window layer knows no task bars.
    double left = a.positionX, top = a.positionY, right = a.positionX + a.width,
           bottom = a.positionY + a.height;
    e[4] = left;
    e[5] = top;
    e[6] = right;
    e[7] = bottom;
    // Touching edges do not count. A rectangle from 1800 to 2100 across two displays of 1920 gives
    // 1800 to 1920 and 1920 to 2100.
    if (x2 > left && right > x1 && y2 > top && bottom > y1) {
      e[0] = std::max(x1, left);
      e[1] = std::max(y1, top);
      e[2] = std::min(x2, right);
      e[3] = std::min(y2, bottom);
    }
  }
  *out = r;
  return g_D3D.adapterCount;
}

// ---- display -------------------------------------------------------------------------------------

int Display_GetWidth() {
  int w = 0, h = 0;
  Window_GetDisplaySize(&w, &h);
  return w;
}
int Display_GetHeight() {
  int w = 0, h = 0;
  Window_GetDisplaySize(&w, &h);
  return h;
}
// -1 when the depth is not known.
int Display_GetColourDepth() {
  int b = Window_GetDisplayBitsPerPixel();
  return b > 0 ? b : -1;
}
int Display_GetFrequency() {
  int f = Window_GetDisplayRefreshRate();
  return f > 0 ? f : -1;
}
// True if the display already runs as asked. Zero or less means any value will do, and an unknown
// depth or frequency, being -1, matches no definite request.
bool Display_TestMode(int w, int h, int frequency, int bits) {
  return (w <= 0 || w == Display_GetWidth()) && (h <= 0 || h == Display_GetHeight()) &&
         (frequency <= 0 || frequency == Display_GetFrequency()) &&
         (bits <= 0 || bits == Display_GetColourDepth());
}
bool GR_Display_SetMode(int w, int h, int frequency, int bits) {
  // Nothing is switched: asking for the current mode succeeds and asking for another fails.
  return Display_TestMode(w, h, frequency, bits);
}
bool Display_SetSize(int w, int h) { return GR_Display_SetMode(w, h, 0, 0); }
bool Display_SetFrequency(int frequency) { return GR_Display_SetMode(0, 0, frequency, 0); }
bool Display_SetColourDepth(int bits) { return GR_Display_SetMode(0, 0, 0, bits); }
int Display_GetMouseX() {
  int x = 0, y = 0;
  Window_GetCursorPos(&x, &y);
  // The pointer's position is relative to the window, so the window's own position is added to get
  // the display's.
  return x + GR_Window_GetX();
}
int Display_GetMouseY() {
  int x = 0, y = 0;
  Window_GetCursorPos(&x, &y);
  return y + GR_Window_GetY();
}
void Display_SetMousePosition(int x, int y) {
  // The display position is turned back into one relative to the window.
  if (g_GameWindow.hasFocus) Window_SetCursorPos(x - GR_Window_GetX(), y - GR_Window_GetY());
}
void Display_SetMultisample(int level, bool vsync) {
  // Other levels, such as 3, turn multisampling off. Either way a reset is asked for at once, as
  // vsync may have changed too.
  if (level == 2 || level == 4 || level == 8 || level == 16) {
    g_D3D.multisampleLevel = uint32_t(level);
    g_D3D.baseSwapEffect = 1;
  } else {
    g_D3D.multisampleLevel = 0;
    g_D3D.baseSwapEffect = 3;
  }
  g_D3D.vsync = vsync;
  g_D3D.resetCountdown = 1;
}
void Display_MessageBox(const char* text) { Window_MessageBox(text, s_caption.c_str()); }
