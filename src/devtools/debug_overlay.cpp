/*
 * Times the phases of a frame as nested bars and draws them, the frame rate and a click-operated
 * menu over the game's picture. The first timing call of a frame resets the counters and opens the
 * "Total" bar; later phases nest inside it on a small stack. The end-of-frame draw closes that
 * bar, derives the rates, handles the mouse, then draws between a begin and end pair that swaps in
 * a pixel-based 2D projection and restores the previous one. It finally marks the frame as not
 * started, so the next timing call begins afresh. Vertices go through one replaceable allocator,
 * and text through one glyph routine.
 */
#include "devtools/debug_overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/timing.h"
#include "gamedata/game_header.h"
#include "gamedata/options.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/command_line.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/library.h"
#include "assets/font.h"
#include "draw/text.h"
#include "input/io_state.h"

DebugOverlayState g_Overlay;

// Opening: the four corners clockwise from the top left, then the top left, the bottom right and the
// top left again; unlocking: each corner twice, top left, top right, bottom left, bottom right. Cells
// of a 10 x 10 grid over the window, no tolerance: clicks a player is unlikely to make by chance.
#define CELL(col, row, tol) (uint32_t(col) | (uint32_t(row) << 8) | (uint32_t(tol) << 16))
const uint32_t kOverlayOpenGesture[7] = {CELL(0, 0, 0), CELL(9, 0, 0), CELL(9, 9, 0), CELL(0, 9, 0),
                                         CELL(0, 0, 0), CELL(9, 9, 0), CELL(0, 0, 0)};
const uint32_t kOverlayUnlockGesture[8] = {CELL(0, 0, 0), CELL(0, 0, 0), CELL(9, 0, 0), CELL(9, 0, 0),
                                           CELL(0, 9, 0), CELL(0, 9, 0), CELL(9, 9, 0), CELL(9, 9, 0)};
#undef CELL

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kFormatPCT = sizeof(VertexPCT);
enum { kLineList = 2, kTriangleList = 4, kTriangleStrip = 5 };

// These two are never null, because the setter puts the batch functions back in place of a null,
// so callers need no check before the call.
OverlayAllocFn s_alloc = GR_D3D_AllocVerts;
OverlayReturnFn s_return = GR_D3D_ReturnVerts;
bool (*s_pausedQuery)() = nullptr;

// There is one slot only, so a begin and end pair of overlay drawing must not be nested in
// another: the inner one would overwrite what the outer one has to restore.
struct SavedStates {
  uint32_t zEnable = 0, cull = 0, lighting = 0, fog = 0;
  Matrix view{}, projection{};
} s_saved;

// Alpha and green stay in place. For example 0xFF000080, the red of the "Total" bar, becomes
// 0xFF800000. Applying it twice gives the first value back.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }

// May give null when the sink has no room to offer; the drawing functions test for that before
// they write a vertex.
VertexPCT* Alloc(int kind, CD3DTexture* texture, int n) {
  return reinterpret_cast<VertexPCT*>(s_alloc(kind, texture, kFormatPCT, n));
}

// A float made integral without undefined behaviour for values outside int32.
int32_t TruncInt(double v) {
  // Only a NaN differs from itself. The limits are tested before the cast because converting an
  // out-of-range double to int32 is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int32_t(v);
}

// The table starts at character 32, so a smaller code would index before it; callers check the
// range first. An entry holds the glyph's left, top, width and height in texture pixels.
const uint8_t* Glyph(uint32_t c) { return kDebugGlyphTable[c - 32]; }

}  // namespace

uint32_t& DebugOverlay_Flags() { return g_DebugSwitches.displayFlags; }

void DebugOverlay_SetVertexSink(OverlayAllocFn alloc, OverlayReturnFn giveBack) {
  s_alloc = alloc ? alloc : GR_D3D_AllocVerts;
  s_return = giveBack ? giveBack : GR_D3D_ReturnVerts;
}

void DebugOverlay_SetPausedQuery(bool (*paused)()) { s_pausedQuery = paused; }

void DebugOverlay_Init() {
  DebugOverlay_Flags() = g_RunnerFlags.debugFlags;
  g_Overlay.timeScale = 66666.664f;
  g_Overlay.depth = 0;
  // The renderer's textures went with the previous device: each device start makes its own.
  g_Overlay.texture = g_D3D.device ? GR_Texture_CreateBuiltinImage(15) : nullptr;
  // Makes the next timing call start a new frame instead of adding to bars left from before.
  g_Overlay.frameStarted = 0;
  g_Overlay.rowHeight = float(Glyph(64)[3]) + 2.0f;
}

void DebugOverlay_FrameReset() {
  g_Overlay.depth = 0;
  // Must be set before the "Total" bar is opened below: DebugOverlay_TimingBegin calls back here
  // while this is 0 and would recurse without end.
  g_Overlay.frameStarted = 1;
  g_Overlay.frameStart = uint64_t(Timing_Time());
  g_Overlay.barCount = 0;
  g_Overlay.switchesAtStart = GR_Texture_SwitchCount();
  g_Overlay.drawCallsAtStart = GR_Batch_DrawCalls();
  g_Overlay.textureSwitches = g_Overlay.drawCalls = 0;
  DebugOverlay_TimingBegin(0xFF000080u, "Total");
}

void DebugOverlay_TimingBegin(uint32_t colour, const char* name) {
  if (!g_Overlay.frameStarted) DebugOverlay_FrameReset();
  // Both arrays are fixed in size, so further bars are dropped. "Total" takes one of the 20 open
  // places, which leaves 19 levels for the phases inside it.
  if (g_Overlay.barCount >= kOverlayBars || g_Overlay.depth >= kOverlayOpenBars) return;
  TimingBar* bar = &g_Overlay.bars[g_Overlay.barCount++];
  bar->start = uint64_t(Timing_Time());
  // A bar that is never ended therefore has zero length rather than a stale end from an earlier
  // frame.
  bar->end = bar->start;
  bar->colour = colour;
  // Only the pointer is kept, so the text must outlive the bar; string literals do.
  bar->name = name;
  g_Overlay.open[g_Overlay.depth++] = bar;
}

void DebugOverlay_TimingEnd() {
  // An end with nothing open is ignored, so the depth cannot go below 0.
  if (g_Overlay.depth <= 0) return;
  g_Overlay.open[--g_Overlay.depth]->end = uint64_t(Timing_Time());
}

// A depth at or above the current one closes nothing, and a negative one closes all that is open.
void DebugOverlay_TimingCloseTo(int32_t depth) {
  while (g_Overlay.depth > depth && g_Overlay.depth > 0) DebugOverlay_TimingEnd();
}

namespace {
void (*s_audioSources)() = nullptr;
void (*s_audioSyncGroup)() = nullptr;
}  // namespace

void DebugOverlay_SetAudioViews(void (*sources)(), void (*syncGroup)()) {
  s_audioSources = sources;
  s_audioSyncGroup = syncGroup;
}
auto DebugOverlay_AudioSourcesView() -> void (*)() { return s_audioSources; }
auto DebugOverlay_AudioSyncGroupView() -> void (*)() { return s_audioSyncGroup; }

void DebugOverlay_Draw() {
  if (!g_Overlay.frameStarted) DebugOverlay_FrameReset();
  // Ends the innermost open bar only. Phases must have closed their own bars by now for that to be
  // "Total", whose length the rates below depend on.
  if (g_Overlay.depth > 0) g_Overlay.open[--g_Overlay.depth]->end = uint64_t(Timing_Time());
  g_Overlay.textureSwitches = uint32_t(GR_Texture_SwitchCount() - g_Overlay.switchesAtStart);
  g_Overlay.drawCalls = uint32_t(GR_Batch_DrawCalls() - g_Overlay.drawCallsAtStart);
  g_Overlay.presentTime = g_D3D.lastPresentDuration > 0 ? uint64_t(g_D3D.lastPresentDuration) : 0;
  // Bar 0 is "Total", since a frame reset opens it first. Times are in microseconds: with 12,000
  // of work and 4,000 of presenting, frameRate is 1,000,000 / 16,000 = 62.5, cut to 62, while
  // fpsReal leaves presenting out and gives about 83.3.
  uint64_t work = g_Overlay.bars[0].end - g_Overlay.bars[0].start;
  uint64_t total = work + g_Overlay.presentTime;
  // A frame measured as taking no time at all has no rate: 0 rather than an infinity.
  g_Overlay.frameRate = total > 0 ? TruncInt(double(float(1000000.0 / double(total)))) : 0;
  g_Overlay.fpsReal = work > 0 ? float(1000000.0 / double(work)) : 0.0f;
  g_Overlay.depth = 0;
  // The first 101 draws do not count towards the minimum, maximum and average.
  if (g_Overlay.frameCounter > 100) {
    if (g_Overlay.frameRate < g_Overlay.minRate) g_Overlay.minRate = g_Overlay.frameRate;
    if (g_Overlay.frameRate > g_Overlay.maxRate) g_Overlay.maxRate = g_Overlay.frameRate;
    // A running average in which the newest frame weighs one half: from 30, two frames at 60 give
    // 45 and then 52. The sum is 64-bit because frameRate can be as large as the int32 limit.
    g_Overlay.avgRate = int32_t((int64_t(g_Overlay.avgRate) + g_Overlay.frameRate) / 2);
  }
  g_Overlay.frameCounter++;
  // Runs before the switches are read, so a click that opens the menu or toggles an item shows in
  // this same frame.
  DebugOverlay_HandleMenuInput();
  DebugOverlay_BeginDraw();
  uint32_t flags = DebugOverlay_Flags();
  if (flags & 2) {
    DebugOverlay_DrawTimingBars();
    DebugOverlay_PrintShadowed(0, 0, 0xFF000000u, kWhite, "%dfps\t\t(%d)(%d)", g_Overlay.frameRate,
                               int32_t(g_Overlay.textureSwitches), int32_t(g_Overlay.drawCalls));
  }
  if (flags & 1) DebugOverlay_DrawMenu();
  if ((flags & 16) && s_audioSources) s_audioSources();
  if ((flags & 32) && s_audioSyncGroup) s_audioSyncGroup();
  DebugOverlay_EndDraw();
  g_Overlay.frameStarted = 0;
}

// Until the 102nd draw the minimum and maximum printed are still their starting limits, and the
// average is still 30.
void DebugOverlay_ReportFPS() {
  ReleaseConsole->Output("---------------------------------------------------------------\n");
  ReleaseConsole->Output("minFPS, maxFPS, avgFPS\n");
  ReleaseConsole->Output("%d, %d, %d\n", g_Overlay.minRate, g_Overlay.maxRate, g_Overlay.avgRate);
  ReleaseConsole->Output("---------------------------------------------------------------\n");
}

void DebugOverlay_BeginDraw() {
  int dw = g_D3D.backBufferWidth, dh = g_D3D.backBufferHeight;
  // The current values are read before any is changed, as DebugOverlay_EndDraw writes them back
  // one by one.
  g_States.PushState();
  s_saved.zEnable = g_States.GetRenderState(1);
  s_saved.cull = g_States.GetRenderState(8);
  s_saved.lighting = g_States.GetRenderState(21);
  s_saved.fog = g_States.GetRenderState(13);
  GR_D3D_GetMatrix(GR_MATRIX_VIEW, &s_saved.view);
  GR_D3D_GetMatrix(GR_MATRIX_PROJECTION, &s_saved.projection);
  Matrix m;
  Matrix_Identity(&m);
  // Guards the divisions below against a back buffer of no size.
  float fw = dw > 0 ? float(dw) : 1.0f, fh = dh > 0 ? float(dh) : 1.0f;
  // Moves the origin from the centre to the top left corner: for a width of 800 the shift is -400,
  // less a small fraction of a pixel. The 16000 puts the overlay's small depths well between the
  // near plane 1 and the far plane 32000.
  m.m[12] = float(-(dw / 2)) - 1.0f / fw;
  m.m[13] = float(-(dh / 2)) + 1.0f / fh;
  m.m[14] = 16000.0f;
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, m);
  GR_SetProjectionRecord(true, 1.0f, 32000.0f);
  // The negative height turns the y axis over, so y grows downwards as in window pixels.
  Matrix_BuildOrtho(&m, float(dw), -float(dh), 1.0f, 32000.0f);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, m);
  g_States.SetRenderState(8, 0);
  g_States.SetRenderState(1, 0);
  g_States.SetRenderState(21, 0);
  g_States.SetRenderState(13, 0);
  g_States.SetRenderState(12, 1);
  Matrix_Identity(&m);
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, m);
}

void DebugOverlay_EndDraw() {
  // The batched overlay vertices must be drawn while the overlay's states and matrices are still
  // set; flushing after the restore would draw them with the game's.
  GraphicsFlush();
  g_States.SetRenderState(8, s_saved.cull);
  g_States.SetRenderState(1, s_saved.zEnable);
  g_States.SetRenderState(21, s_saved.lighting);
  g_States.SetRenderState(13, s_saved.fog);
  g_States.SetRenderState(12, 1);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, s_saved.projection);
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, s_saved.view);
  g_States.PopState();
}

void DebugOverlay_DrawTimingBars() {
  if (s_pausedQuery && s_pausedQuery()) return;
  float w = float(GR_Window_GetWidth());
  uint32_t n = g_Overlay.barCount;
  if (n > 0) {
    if (VertexPCT* v = Alloc(kTriangleList, nullptr, int(n * 6))) {
      for (uint32_t i = 0; i < n; i++) {
        const TimingBar& b = g_Overlay.bars[i];
        // The window's width stands for timeScale microseconds, about four frames at 60 a second.
        // In a window 800 wide, a bar running from 0 to 16,667 microseconds reaches from x = 0 to
        // about 200.
        float x0 =
            float(double(int64_t(b.start - g_Overlay.frameStart)) / double(g_Overlay.timeScale) * double(w));
        float x1 =
            float(double(int64_t(b.end - g_Overlay.frameStart)) / double(g_Overlay.timeScale) * double(w));
        uint32_t c = SwapRedBlue(b.colour);
        const float xy[6][2] = {{x0, 10}, {x1, 10}, {x1, 20}, {x1, 20}, {x0, 20}, {x0, 10}};
        for (int k = 0; k < 6; k++) *v++ = VertexPCT{xy[k][0], xy[k][1], 0.5f, c, 0.0f, 0.0f};
      }
    }
  }
  // Five ticks at the quarters of the width, each quarter being about 1/60 second at the default
  // scale. They are drawn even when there are no bars.
  int32_t q = GR_Window_GetWidth() / 4;
  if (VertexPCT* v = Alloc(kLineList, nullptr, 10)) {
    for (int i = 0; i < 5; i++) {
      float x = float(q * i);
      *v++ = VertexPCT{x, 8, 0.4f, kWhite, 0.0f, 0.0f};
      *v++ = VertexPCT{x, 20, 0.4f, kWhite, 0.0f, 0.0f};
    }
  }
}

// Draws at most `maximum` characters (negative: the whole text) and returns how far the pen moved.
// The width is still worked out when no vertices could be allocated.
int32_t DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text,
                              int32_t maximum) {
  if (!text) return 0;
  uint32_t c = SwapRedBlue(colour);
  size_t length = std::strlen(text);
  int32_t n = maximum >= 0 && size_t(maximum) < length ? maximum : int32_t(length);
  if (n <= 0) return 0;
  // Reserves six vertices for every character, before it is known which ones have a visible glyph;
  // the surplus is given back at the end.
  VertexPCT* v = Alloc(kTriangleList, g_Overlay.texture, 6 * n);
  float pen = float(TruncInt(x));
  float top = float(TruncInt(y));
  int32_t unused = 0;
  for (int32_t i = 0; i < n; i++) {
    uint32_t ch = static_cast<unsigned char>(text[i]);
    if (ch == 9) {
      // Tab stops lie every 64 pixels from x = 0, not from the start of the text. A pen at 65
      // moves to 128, while one exactly at 64 stays there, so a second tab in a row adds nothing.
      pen = 64.0f * std::trunc((pen + 63.0f) / 64.0f);
      unused++;
    } else if (ch >= 33 && ch <= 136) {
      const uint8_t* g = Glyph(ch);
      float x0 = pen, x1 = pen + float(g[2]) * sx, y0 = top, y1 = top + float(g[3]) * sy;
      // The font texture is 256 x 128: a glyph at column 16 with width 8 has u from 0.0625 to
      // 0.09375.
      float u0 = float(g[0]) / 256.0f, v0 = float(g[1]) / 128.0f;
      float u1 = float(g[0] + g[2]) / 256.0f, v1 = float(g[1] + g[3]) / 128.0f;
      if (v) {
        *v++ = VertexPCT{x0, y0, 0.7f, c, u0, v0};
        *v++ = VertexPCT{x1, y0, 0.7f, c, u1, v0};
        *v++ = VertexPCT{x1, y1, 0.7f, c, u1, v1};
        *v++ = VertexPCT{x1, y1, 0.7f, c, u1, v1};
        *v++ = VertexPCT{x0, y1, 0.7f, c, u0, v1};
        *v++ = VertexPCT{x0, y0, 0.7f, c, u0, v0};
      }
      pen += float(g[2]) * sx;
    } else if (ch == 32) {
      pen += float(Glyph(32)[2]) * sx;
      unused++;
    } else {
      // Other control characters and codes above 136 draw nothing and take no space.
      unused++;
    }
  }
  // Visible glyphs were written without gaps, so the unused vertices are all at the end of the
  // reservation. "a b" reserves 18, fills 12 and returns 6.
  if (v && unused > 0) s_return(6 * unused);
  return TruncInt(double(pen - x));
}

// Measures at scale 1 and counts a tab as nothing, so for text with tabs the result differs from
// what DebugOverlay_DrawText returns.
int32_t DebugOverlay_TextWidth(const char* text, int32_t maximum) {
  if (!text) return 0;
  int32_t width = 0;
  for (int32_t i = 0; text[i] && (maximum < 0 || i < maximum); i++) {
    uint32_t ch = static_cast<unsigned char>(text[i]);
    if (ch >= 32 && ch <= 136) width += Glyph(ch)[2];
  }
  return width;
}

float DebugOverlay_RowHeight() { return g_Overlay.rowHeight; }

int32_t DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...) {
  if (!format) return 0;
  char text[2048];
  va_list ap;
  va_start(ap, format);
  // Longer output is cut to 2,047 characters and stays terminated.
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return DebugOverlay_DrawText(x, y, 1, 1, colour, text, -1);
}

int32_t DebugOverlay_PrintShadowed(float x, float y, uint32_t shadow, uint32_t colour, const char* format,
                                   ...) {
  if (!format) return 0;
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The four diagonal copies come first so that the text itself lands on top of them. The 2 added
  // to the result covers the extra pixel on either side.
  DebugOverlay_DrawText(x - 1, y - 1, 1, 1, shadow, text, -1);
  DebugOverlay_DrawText(x + 1, y - 1, 1, 1, shadow, text, -1);
  DebugOverlay_DrawText(x - 1, y + 1, 1, 1, shadow, text, -1);
  DebugOverlay_DrawText(x + 1, y + 1, 1, 1, shadow, text, -1);
  return DebugOverlay_DrawText(x, y, 1, 1, colour, text, -1) + 2;
}

int32_t DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...) {
  if (!format) return 0;
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // In a width of 800, text 100 wide starts at 350.5, which DebugOverlay_DrawText cuts to 350.
  float x = (width + 1.0f - float(DebugOverlay_TextWidth(text, -1))) * 0.5f;
  return DebugOverlay_DrawText(x, y, 1, 1, colour, text, -1);
}

void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour) {
  if (VertexPCT* v = Alloc(kTriangleStrip, nullptr, 4)) {
    // Strip order: bottom left, top left, bottom right, top right, so that the two triangles share
    // the diagonal.
    v[0] = VertexPCT{x, y + h, 0, colour, 0, 0};
    v[1] = VertexPCT{x, y, 0, colour, 0, 0};
    v[2] = VertexPCT{x + w, y + h, 0, colour, 0, 0};
    v[3] = VertexPCT{x + w, y, 0, colour, 0, 0};
  }
}

void DebugOverlay_DrawMenu() {
  float w = float(GR_Window_GetWidth());
  DebugOverlay_DrawRect(0, 0, w, 100, 0xC0000000u);
  char marker = (g_ObjectSpriteMarker != 0) ? '*' : ' ';
  DebugOverlay_PrintCentred(40, w, kWhite, "Tesk Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908", marker);
  if (g_GameHeader.formatGeneration != 0) {
    // A header without a name prints an empty one.
    DebugOverlay_PrintCentred(54, w, kWhite, "Game : %s v%d.%d", g_GameHeader.displayName.c_str(),
                              g_Options.versionMajor, g_Options.versionMinor);
  }
  // The place of this label and of the two items below is repeated as numbers in
  // DebugOverlay_HandleMenuInput; move both together.
  DebugOverlay_Print(w - 80, 80, kWhite, "CLOSE");
  uint32_t flags = DebugOverlay_Flags();
  if (flags & 8) {
    DebugOverlay_Print(10, 10, kWhite, "%s", (flags & 2) ? "FPS : ON" : "FPS : OFF");
    DebugOverlay_Print(10, 30, kWhite, "%s", (flags & 16) ? "AUDIO : ON" : "AUDIO : OFF");
  }
}

// The edges themselves are outside: x = 10 with w = 64 accepts 11 to 73.
bool DebugOverlay_MouseInRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  return x < g_Overlay.mouseX && g_Overlay.mouseX < x + w && y < g_Overlay.mouseY && g_Overlay.mouseY < y + h;
}

// Takes one click and compares its cell with the step the caller's counter stands at. Returns true
// only on the click that completes the sequence, and the counter is then back at 0.
bool DebugOverlay_MatchGesture(int32_t* step, const uint32_t* table, int32_t length) {
  int ww = GR_Window_GetWidth(), wh = GR_Window_GetHeight();
  if (ww <= 0 || wh <= 0) return false;
  // In a window 800 wide, x = 79 falls in column 0 and x = 80 in column 1.
  double col = std::trunc(double(g_Overlay.mouseX) / double(ww) * 10.0);
  double row = std::trunc(double(g_Overlay.mouseY) / double(wh) * 10.0);
  // A click outside the grid is ignored and leaves the progress as it was, unlike a click in a
  // wrong cell.
  if (col < 0 || col > 9 || row < 0 || row > 9) return false;
  if (*step < 0 || *step >= length) *step = 0;
  uint32_t e = table[*step];
  double ec = double(e & 0xFF), er = double((e >> 8) & 0xFF), tol = double((e >> 16) & 0xFF);
  if (std::fabs(col - ec) <= tol && std::fabs(row - er) <= tol) {
    if (++*step >= length) {
      *step = 0;
      return true;
    }
    return false;
  }
  *step = 0;
  // A wrong click starts the sequence over and is not itself tried as the first step.
  return false;
}

void DebugOverlay_HandleMenuInput() {
  int32_t areaW = g_D3D.backBufferWidth, areaH = g_D3D.backBufferHeight;
  if (CurrentRoom) {
    // The mouse is scaled to the first view's port when that view is in use, otherwise to the
    // room's size, and without a room to the back buffer.
    if (CurrentRoom->viewsEnabled && CurrentRoom->views[0] && CurrentRoom->views[0]->visible) {
      areaW = CurrentRoom->views[0]->wport;
      areaH = CurrentRoom->views[0]->hport;
    } else {
      areaW = CurrentRoom->width;
      areaH = CurrentRoom->height;
    }
  }
  int32_t dw = g_D3D.backBufferWidth > 0 ? g_D3D.backBufferWidth : 1;
  int32_t dh = g_D3D.backBufferHeight > 0 ? g_D3D.backBufferHeight : 1;
  // With a back buffer 800 wide and an area of 1600, a mouse at 400 becomes 800. The product is
  // 64-bit so that it cannot overflow before the division.
  g_Overlay.mouseX = int32_t(int64_t(g_IOFrame.mouseX) * areaW / dw);
  g_Overlay.mouseY = int32_t(int64_t(g_IOFrame.mouseY) * areaH / dh);
  bool click = IO_ButtonReleased(1, 0) != 0;
  uint32_t& flags = DebugOverlay_Flags();
  if (!(flags & 1)) {
    if (click && DebugOverlay_MatchGesture(&g_Overlay.gestureStep, kOverlayOpenGesture, 7)) flags |= 1;
    return;
  }
  int32_t w = GR_Window_GetWidth();
  // The area of the "CLOSE" label. Clearing 9 removes both bit 0 and bit 3, so a reopened menu has
  // to be unlocked again.
  if (click && w - 80 < g_Overlay.mouseX && g_Overlay.mouseX < w - 16 && 81 <= g_Overlay.mouseY &&
      g_Overlay.mouseY <= 95)
    flags &= ~9u;
  // While locked, clicks feed only the unlock gesture. Returning here keeps the click that
  // completes it from also toggling an item.
  if (!(flags & 8)) {
    if (click && DebugOverlay_MatchGesture(&g_Overlay.gestureStep, kOverlayUnlockGesture, 8)) flags |= 8;
    return;
  }
  if (!click) return;
  // The same area as DebugOverlay_MouseInRect(10, 10, 64, 16), written out with inclusive limits.
  if (11 <= g_Overlay.mouseX && g_Overlay.mouseX <= 73 && 11 <= g_Overlay.mouseY && g_Overlay.mouseY <= 25)
    flags ^= 2u;
  else if (DebugOverlay_MouseInRect(10, 30, 64, 16))
    flags ^= 16u;
}
