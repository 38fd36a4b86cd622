// Display, window and screen built-ins: thin layers over the renderer's display and window module,
// the GUI size the drawing pass uses, and PNG saves of the back buffer.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/saturate.h"
#include "core/timing.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/screen_copy.h"
#include "gfx/transform.h"
#include "world/program_state.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/png_write.h"
#include "assets/vector_draw.h"
#include "draw/builtins.h"
#include "draw/room_draw.h"
#include "input/io_state.h"

namespace {
int32_t s_timingMethod = 0;

#define KQ_FN(name) void F_##name(RValue* r, CInstance*, CInstance*, int32_t, RValue* a)
#define KQ_UNUSED (void)r, (void)a

KQ_FN(display_get_width) {
  KQ_UNUSED;
  ValueMakeReal(r, Display_GetWidth());
}
KQ_FN(display_get_height) {
  KQ_UNUSED;
  ValueMakeReal(r, Display_GetHeight());
}
KQ_FN(display_get_colordepth) {
  KQ_UNUSED;
  ValueMakeReal(r, Display_GetColourDepth());
}
KQ_FN(display_get_frequency) {
  KQ_UNUSED;
  ValueMakeReal(r, Display_GetFrequency());
}
// A desktop display is landscape (0) unless it is taller than it is wide (portrait, 1).
KQ_FN(display_get_orientation) {
  KQ_UNUSED;
  ValueMakeReal(r, Display_GetHeight() > Display_GetWidth() ? 1 : 0);
}
// Mode changes never touch the desktop: they succeed only when the display is already in that mode.
// Whether or not the change succeeded, the device is reset at once to take up the display's mode.
void ModeChanged(RValue* r, bool changed) {
  ValueMakeReal(r, changed ? 1 : 0);
  GR_D3D_ResetDevice();
}
KQ_FN(display_set_size) {
  const int32_t w = ArgInt32(a, 0), h = ArgInt32(a, 1);
  ModeChanged(r, Display_SetSize(w, h));
}
KQ_FN(display_set_colordepth) { ModeChanged(r, Display_SetColourDepth(ArgInt32(a, 0))); }
KQ_FN(display_set_frequency) { ModeChanged(r, Display_SetFrequency(ArgInt32(a, 0))); }
KQ_FN(display_set_all) {
  const int32_t w = ArgInt32(a, 0), h = ArgInt32(a, 1), frequency = ArgInt32(a, 2), bits = ArgInt32(a, 3);
  ModeChanged(r, GR_Display_SetMode(w, h, frequency, bits));
}
KQ_FN(display_test_all) {
  const int32_t w = ArgInt32(a, 0), h = ArgInt32(a, 1), frequency = ArgInt32(a, 2), bits = ArgInt32(a, 3);
  ValueMakeReal(r, Display_TestMode(w, h, frequency, bits) ? 1 : 0);
}
KQ_FN(display_reset) {
  KQ_UNUSED;
  const int32_t level = ArgInt32(a, 0);
  const bool vsync = ArgBool(a, 1);
  Display_SetMultisample(level, vsync);
}
KQ_FN(display_mouse_get_x) {
  KQ_UNUSED;
  ValueMakeReal(r, Display_GetMouseX());
}
KQ_FN(display_mouse_get_y) {
  KQ_UNUSED;
  ValueMakeReal(r, Display_GetMouseY());
}
// The point is read whatever the focus, so a bad argument is its reader's error even when the cursor
// stays put; the display moves the cursor only while the window has the focus.
KQ_FN(display_mouse_set) {
  KQ_UNUSED;
  const int32_t x = ArgInt32(a, 0), y = ArgInt32(a, 1);
  Display_SetMousePosition(x, y);
}
KQ_FN(display_get_windows_vertex_buffer_method) {
  KQ_UNUSED;
  ValueMakeReal(r, GR_D3D_GetVertexBufferMethod());
}
KQ_FN(display_set_windows_vertex_buffer_method) {
  GraphicsFlush();
  int32_t m = ArgInt32(a, 0);
  if (m >= 0 && m <= 2) GR_D3D_SetVertexBufferMethod(m);
  ValueMakeReal(r, 0);
}
KQ_FN(display_get_windows_alternate_sync) {
  KQ_UNUSED;
  ValueMakeReal(r, g_D3D.alternateSync ? 1 : 0);
}
KQ_FN(display_set_windows_alternate_sync) {
  bool on = ArgBool(a, 0);
  ValueMakeReal(r, 0);
  // Alternate sync needs the extended device interface; the plain device keeps the flag off.
  if (on && g_D3D.plainDevice) {
    if (ReleaseConsole) ReleaseConsole->Output("Alternate Vsync not supported on Windows XP\n");
    return;
  }
  if (on == g_D3D.alternateSync) return;
  g_D3D.alternateSync = on;
  g_D3D.resetCountdown = 1;
}
KQ_FN(display_set_timing_method) {
  KQ_UNUSED;
  int32_t m = ArgInt32(a, 0);
  if (m == 0 || m == 1) s_timingMethod = m;
}
KQ_FN(display_get_timing_method) {
  KQ_UNUSED;
  ValueMakeReal(r, s_timingMethod);
}
// The clock's own margin: the one the frame wait sleeps by.
KQ_FN(display_set_sleep_margin) {
  KQ_UNUSED;
  Timing_SetSleepMargin(ArgInt32(a, 0));
}
KQ_FN(display_get_sleep_margin) {
  KQ_UNUSED;
  ValueMakeReal(r, (uint32_t)Timing_GetSleepMargin());
}
KQ_FN(display_set_ui_visibility) {
  KQ_UNUSED;
  ValueMakeReal(r, 0);
}
KQ_FN(draw_enable_drawevent) {
  KQ_UNUSED;
  g_RunnerGlobals.drawEventsEnabled = ArgBool(a, 0);
}
KQ_FN(draw_enable_swf_aa) {
  KQ_UNUSED;
  Vector_SetAntiAlias(ArgBool(a, 0));
}
KQ_FN(draw_set_swf_aa_level) {
  KQ_UNUSED;
  Vector_SetAntiAliasLevel(ArgFloat(a, 0));  // held to 0..1 there
}
KQ_FN(draw_get_swf_aa_level) {
  KQ_UNUSED;
  ValueMakeReal(r, Vector_GetAntiAliasLevel());
}

// The GUI layer's size: a size given drops any maximise and its scales and offsets; a maximise
// drops the size (the GUI follows the display again) and reads as many of its four values as the
// call passes.
KQ_FN(display_set_gui_size) {
  g_Gui.width = ArgInt32(a, 0);
  g_Gui.height = ArgInt32(a, 1);
  g_Gui.offsetX = g_Gui.offsetY = 2147483648.0f;
  g_Gui.maximise = false;
  g_Gui.scaleX = g_Gui.scaleY = 1.0f;
  if (g_InGuiPass) GR_SetGuiViewMatrix();
  ValueMakeReal(r, 0);
}
void F_display_set_gui_maximise(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  KQ_UNUSED;
  g_Gui.offsetX = g_Gui.offsetY = 2147483648.0f;
  g_Gui.maximise = true;
  g_Gui.scaleX = g_Gui.scaleY = 1.0f;
  g_Gui.width = g_Gui.height = -1;
  if (argc >= 1) g_Gui.scaleX = ArgFloat(a, 0);
  if (argc >= 2) g_Gui.scaleY = ArgFloat(a, 1);
  if (argc >= 3) g_Gui.offsetX = ArgFloat(a, 2);
  if (argc >= 4) g_Gui.offsetY = ArgFloat(a, 3);
  if (g_InGuiPass) GR_SetGuiViewMatrix();
}
KQ_FN(display_get_gui_width) {
  KQ_UNUSED;
  ValueMakeReal(r, g_Gui.width >= 0 ? g_Gui.width : GR_BackBufferWidth());
}
KQ_FN(display_get_gui_height) {
  KQ_UNUSED;
  ValueMakeReal(r, g_Gui.height >= 0 ? g_Gui.height : GR_BackBufferHeight());
}

// Window.
KQ_FN(window_set_fullscreen) {
  KQ_UNUSED;
  GR_Window_SetFullscreen(ArgBool(a, 0));
}
KQ_FN(window_get_fullscreen) {
  KQ_UNUSED;
  ValueMakeReal(r, GR_Window_IsFullscreen() ? 1 : 0);
}
KQ_FN(window_get_visible) {
  KQ_UNUSED;
  ValueMakeReal(r, 1);
}
KQ_FN(window_nothing) { KQ_UNUSED; }
KQ_FN(window_zero) {
  KQ_UNUSED;
  ValueMakeReal(r, 0);
}
// The caption is always kept; the header's window style says whether the window shows it.
KQ_FN(window_set_caption) {
  KQ_UNUSED;
  CArgString text = ArgString(a, 0);
  int32_t style = g_GameHeader.windowStyle;
  GR_Window_SetCaption(text.c_str() ? text.c_str() : "", style == 2 || style == 3);
}
KQ_FN(window_get_caption) {
  KQ_UNUSED;
  ValueRelease(r);
  ValueMakeString(r, GR_Window_GetCaption() ? GR_Window_GetCaption() : "");
}
KQ_FN(window_set_min_width) {
  KQ_UNUSED;
  GR_Window_SetMinWidth(ArgInt32(a, 0));
}
KQ_FN(window_set_max_width) {
  KQ_UNUSED;
  GR_Window_SetMaxWidth(ArgInt32(a, 0));
}
KQ_FN(window_set_min_height) {
  KQ_UNUSED;
  GR_Window_SetMinHeight(ArgInt32(a, 0));
}
KQ_FN(window_set_max_height) {
  KQ_UNUSED;
  GR_Window_SetMaxHeight(ArgInt32(a, 0));
}
KQ_FN(window_set_cursor) {
  KQ_UNUSED;
  GR_Window_SetCursor(ArgInt32(a, 0));
}
KQ_FN(window_get_cursor) {
  KQ_UNUSED;
  ValueMakeReal(r, GR_Window_GetCursor());
}
KQ_FN(window_set_colour) {
  KQ_UNUSED;
  GR_Window_SetColour(uint32_t(ArgInt32(a, 0)));  // an integer argument, as every colour
}
KQ_FN(window_get_colour) {
  KQ_UNUSED;
  ValueMakeReal(r, GR_Window_GetColour() & 0xFFFFFF);
}
KQ_FN(window_set_position) {
  KQ_UNUSED;
  const int32_t x = ArgInt32(a, 0), y = ArgInt32(a, 1);
  GR_Window_SetPosition(x, y);
}
KQ_FN(window_set_size) {
  KQ_UNUSED;
  const int32_t w = ArgInt32(a, 0), h = ArgInt32(a, 1);
  GR_Window_SetSize(w, h);
}
KQ_FN(window_set_rectangle) {
  KQ_UNUSED;
  const int32_t x = ArgInt32(a, 0), y = ArgInt32(a, 1), w = ArgInt32(a, 2), h = ArgInt32(a, 3);
  GR_Window_SetRectangle(x, y, w, h);
}
KQ_FN(window_center) {
  KQ_UNUSED;
  GR_Window_Center();
}
KQ_FN(window_get_x) {
  KQ_UNUSED;
  ValueMakeReal(r, GR_Window_GetX());
}
KQ_FN(window_get_y) {
  KQ_UNUSED;
  ValueMakeReal(r, GR_Window_GetY());
}
KQ_FN(window_get_width) {
  KQ_UNUSED;
  ValueMakeReal(r, GR_Window_GetClientWidth());
}
KQ_FN(window_get_height) {
  KQ_UNUSED;
  ValueMakeReal(r, GR_Window_GetClientHeight());
}
KQ_FN(window_get_visible_rects) {
  const double x1 = ArgReal(a, 0), y1 = ArgReal(a, 1), x2 = ArgReal(a, 2), y2 = ArgReal(a, 3);
  double* rects = nullptr;
  int n = GR_Window_GetVisibleRects(x1, y1, x2, y2, &rects);
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  for (int i = n * 8 - 1; i >= 0; i--) {
    RValue v;
    ValueMakeReal(&v, rects[i]);
    ArraySetValue(r, &v, i);
  }
  delete[] rects;
}
// The mouse in window coordinates is device 0's in the frame's input state, the position mouse_x
// and the cursor sprite follow too (so played-back input moves them all).
int MouseWindowX() {
  int32_t x = 0, y = 0;
  IO_DeviceMouseWindow(0, &x, &y);
  return x;
}
int MouseWindowY() {
  int32_t x = 0, y = 0;
  IO_DeviceMouseWindow(0, &x, &y);
  return y;
}
KQ_FN(window_mouse_get_x) {
  KQ_UNUSED;
  ValueMakeReal(r, MouseWindowX());
}
KQ_FN(window_mouse_get_y) {
  KQ_UNUSED;
  ValueMakeReal(r, MouseWindowY());
}
// As display_mouse_set: the point is read whatever the focus; the window moves the cursor only while
// it has the focus.
KQ_FN(window_mouse_set) {
  KQ_UNUSED;
  const int32_t x = ArgInt32(a, 0), y = ArgInt32(a, 1);
  GR_Window_SetMousePosition(x, y);
}
void ViewMouse(RValue* r, int32_t slot, bool wantX) {
  const int wx = MouseWindowX(), wy = MouseWindowY();
  int rx = wx, ry = wy;
  if (slot >= 0) GR_Window_PointThroughView(slot, wx, wy, &rx, &ry);
  ValueMakeReal(r, wantX ? rx : ry);
}
KQ_FN(window_view_mouse_get_x) { ViewMouse(r, ArgInt32(a, 0), true); }
KQ_FN(window_view_mouse_get_y) { ViewMouse(r, ArgInt32(a, 0), false); }
void ViewsMouse(RValue* r, bool wantX) {
  int wx = MouseWindowX(), wy = MouseWindowY(), rx = wx, ry = wy;
  if (CurrentRoom) {
    int slot = CurrentRoom->viewsEnabled ? GR_Window_ViewUnderPoint(wx, wy) : -1;
    if (slot >= 0)
      GR_Window_PointThroughView(slot, wx, wy, &rx, &ry);
    else
      GR_Window_PointToRoom(wx, wy, CurrentRoom->width, CurrentRoom->height, &rx, &ry);
  }
  ValueMakeReal(r, wantX ? rx : ry);
}
KQ_FN(window_views_mouse_get_x) {
  KQ_UNUSED;
  ViewsMouse(r, true);
}
KQ_FN(window_views_mouse_get_y) {
  KQ_UNUSED;
  ViewsMouse(r, false);
}

// Screen.
bool SaveScreen(const char* name, int32_t x32, int32_t y32, int32_t w32, int32_t h32) {
  // Wide enough that no script-given corner or size wraps round while it is clipped.
  int64_t x = x32, y = y32, w = w32, h = h32;
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (w > g_D3D.backBufferWidth - x) w = g_D3D.backBufferWidth - x;
  if (h > g_D3D.backBufferHeight - y) h = g_D3D.backBufferHeight - y;
  if (w < 1 || h < 1) return false;
  GraphicsFlush();
  int gw = int(w), gh = int(h);
  uint8_t* px =
      GR_D3D_GetScreenPixels(g_D3D.backBufferWidth, g_D3D.backBufferHeight, int(x), int(y), &gw, &gh);
  if (!px) return false;
  const bool written = PNG_WriteArgbFile(name, reinterpret_cast<const uint32_t*>(px), gw, gh, true);
  KQ_FREE(px);
  return written;
}
KQ_FN(screen_save) {
  KQ_UNUSED;
  CArgString name = ArgString(a, 0);
  SaveScreen(name.c_str(), 0, 0, g_D3D.backBufferWidth, g_D3D.backBufferHeight);
}
KQ_FN(screen_save_part) {
  KQ_UNUSED;
  CArgString name = ArgString(a, 0);
  const int32_t x = ArgInt32(a, 1), y = ArgInt32(a, 2), w = ArgInt32(a, 3), h = ArgInt32(a, 4);
  SaveScreen(name.c_str(), x, y, w, h);
}
uint32_t PixelAtRoomPoint(float x, float y) {
  // Through the current view into target coordinates.
  const float* v = g_Transform.currentView;
  const int32_t* vp = g_Transform.viewport;
  float tx = x, ty = y;
  if (v[2] > 0 && v[3] > 0 && vp[2] > 0 && vp[3] > 0) {
    // Turned with the view about its centre, as the view matrix turns the room.
    float hw = v[2] * 0.5f, hh = v[3] * 0.5f;
    float dx = x - (v[0] + hw), dy = y - (v[1] + hh);
    if (v[4] != 0) {
      float a = -v[4] * 0.017453292f, c = std::cos(a), sn = std::sin(a);
      float rx = dx * c - dy * sn, ry = dx * sn + dy * c;
      dx = rx;
      dy = ry;
    }
    tx = vp[0] + (dx + hw) * vp[2] / v[2];
    ty = vp[1] + (dy + hh) * vp[3] / v[3];
  }
  // A point that names no pixel reads nothing; one beyond what an int holds stays beyond the
  // target on its own side rather than wrapping onto it.
  if (std::isnan(tx) || std::isnan(ty)) return 0;
  return GR_D3D_GetPixel(SaturateInt32(std::floor(double(tx))), SaturateInt32(std::floor(double(ty))));
}
KQ_FN(draw_getpixel_ext) {
  const float x = ArgFloat(a, 0), y = ArgFloat(a, 1);
  ValueMakeReal(r, PixelAtRoomPoint(x, y));
}
KQ_FN(draw_getpixel) {
  const float x = ArgFloat(a, 0), y = ArgFloat(a, 1);
  ValueMakeReal(r, PixelAtRoomPoint(x, y) & 0xFFFFFF);
}
}  // namespace

bool Draw_SaveScreen(const char* fileName) {
  return SaveScreen(fileName, 0, 0, g_D3D.backBufferWidth, g_D3D.backBufferHeight);
}

void Draw_RegisterDisplayBuiltins() {
  s_timingMethod = 0;
  Vector_SetAntiAlias(false);
  Vector_SetAntiAliasLevel(1.0f);
  struct Entry {
    const char* name;
    BuiltinFunction f;
    int32_t argc;
    bool pure;
  };
#define E(name, n, p) \
  { #name, F_##name, n, p }
#define N(name, n, fn) \
  { #name, F_##fn, n, false }
  static const Entry kEntries[] = {
      E(display_get_width, 0, false),
      E(display_get_height, 0, false),
      E(display_get_colordepth, 0, false),
      E(display_get_frequency, 0, false),
      E(display_get_orientation, 0, false),
      E(display_set_size, 2, true),
      E(display_set_colordepth, 1, true),
      E(display_set_frequency, 1, true),
      E(display_set_all, 4, true),
      E(display_test_all, 4, true),
      E(display_reset, 2, true),
      E(display_mouse_get_x, 0, false),
      E(display_mouse_get_y, 0, false),
      E(display_mouse_set, 2, false),
      E(display_get_windows_vertex_buffer_method, 0, false),
      E(display_set_windows_vertex_buffer_method, 1, false),
      E(display_get_windows_alternate_sync, 0, false),
      E(display_set_windows_alternate_sync, 1, false),
      E(display_set_timing_method, 1, false),
      E(display_get_timing_method, 0, false),
      E(display_set_sleep_margin, 1, false),
      E(display_get_sleep_margin, 0, false),
      E(display_set_ui_visibility, 1, false),
      E(draw_enable_drawevent, 1, false),
      E(draw_enable_swf_aa, 1, true),
      E(draw_set_swf_aa_level, 1, true),
      E(draw_get_swf_aa_level, 0, true),
      E(display_set_gui_size, 2, false),
      E(display_set_gui_maximise, 2, false),
      E(display_get_gui_width, 0, false),
      E(display_get_gui_height, 0, false),
      E(window_set_fullscreen, 1, false),
      E(window_get_fullscreen, 0, false),
      E(window_get_visible, 0, false),
      N(window_set_visible, 1, window_nothing),
      N(window_set_showborder, 1, window_nothing),
      N(window_set_showicons, 1, window_nothing),
      N(window_set_stayontop, 1, window_nothing),
      N(window_set_sizeable, 1, window_nothing),
      N(window_get_showborder, 0, window_zero),
      N(window_get_showicons, 0, window_zero),
      N(window_get_stayontop, 0, window_zero),
      N(window_get_sizeable, 0, window_zero),
      N(window_default, 0, window_nothing),
      E(window_set_caption, 1, false),
      E(window_get_caption, 0, false),
      E(window_set_min_width, 1, false),
      E(window_set_max_width, 1, false),
      E(window_set_min_height, 1, false),
      E(window_set_max_height, 1, false),
      E(window_set_cursor, 1, false),
      E(window_get_cursor, 0, false),
      E(window_set_colour, 1, false),
      N(window_set_color, 1, window_set_colour),
      E(window_get_colour, 0, false),
      N(window_get_color, 0, window_get_colour),
      E(window_set_position, 2, false),
      E(window_set_size, 2, false),
      E(window_set_rectangle, 4, false),
      E(window_center, 0, false),
      E(window_get_x, 0, false),
      E(window_get_y, 0, false),
      E(window_get_width, 0, false),
      E(window_get_height, 0, false),
      E(window_get_visible_rects, 4, false),
      E(window_mouse_get_x, 0, false),
      E(window_mouse_get_y, 0, false),
      E(window_mouse_set, 2, false),
      E(window_view_mouse_get_x, 1, false),
      E(window_view_mouse_get_y, 1, false),
      E(window_views_mouse_get_x, 0, false),
      E(window_views_mouse_get_y, 0, false),
      N(window_view_mouse_set, 3, window_nothing),
      N(window_views_mouse_set, 2, window_nothing),
      E(screen_save, 1, false),
      E(screen_save_part, 5, false),
      E(draw_getpixel_ext, 2, false),
      E(draw_getpixel, 2, false),
  };
#undef E
#undef N
  for (const Entry& e : kEntries) Function_Add(e.name, e.f, e.argc, e.pure);
}

// Every drawing built-in of this layer is entered where the runner registers the camera functions.
void RegisterCameraFunctions() {
  Draw_RegisterCameraBuiltins();
  Draw_RegisterSurfaceBuiltins();
  Draw_RegisterDisplayBuiltins();
}
