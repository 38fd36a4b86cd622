/*
 * Builds points, lines, triangles, rectangles, ellipses, rounded rectangles, arrows, buttons,
 * health bars and user-defined primitives as vertices. Each shape reserves its vertices through
 * one replaceable allocator, fills them at the current drawing depth, and draws nothing when the
 * reservation returns null. Plain variants use the current colour word, while the colour variants
 * convert their arguments with the current alpha byte. Round shapes share a table of cosines and
 * sines that is filled on first use. User primitives are collected between begin and end in a
 * single shared buffer, so only one can be under construction at a time.
 */
#include "draw/primitives.h"

#include <algorithm>
#include <cmath>

#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/transform.h"
#include "world/error_report.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "assets/tpe_draw.h"
#include "draw/colour.h"
#include "draw/surface.h"

namespace {

// These numbers match the kinds a caller passes to GR_Draw_PrimitiveBegin, which
// GR_Draw_PrimitiveEnd hands to the allocator unchanged.
constexpr int kPointList = 1, kLineList = 2, kLineStrip = 3, kTriangleList = 4, kTriangleFan = 6;
constexpr uint32_t kFormatPC = 16, kFormatPCT = 24;
// Every shape primitive adds this to its coordinates (half-pixel rules of the renderer).
constexpr float kOffsetX = 1.0f, kOffsetY = 1.0f;

// The current colour as vertices take it, with alpha in the top byte and red above green and blue.
uint32_t g_Colour = 0xFF000000u;
// The current alpha on its own, kept because colours passed as arguments need it too.
uint32_t g_AlphaByte = 255;
Draw_AllocFn g_Alloc = GR_D3D_AllocVerts;

// One full turn in n steps. Entries 0 to n are filled, the last repeating the first angle, so
// loops may read i + 1 without wrapping; with n at most 64 that is 65 entries. An n of 0 means not
// filled yet.
struct CircleTables {
  int32_t n = 0;
  float cosT[66], sinT[66];
};
CircleTables g_Circle;

void EnsureCircle() {
  if (g_Circle.n == 0) GR_Draw_SetCirclePrecision(24);
}

// Untextured shapes are drawn with the white texture, so the vertex colour comes through
// unchanged; null when there is none.
CD3DTexture* White() { return g_D3D.whiteTexture >= 0 ? Texture_Get(g_D3D.whiteTexture) : nullptr; }
VertexPC* ReservePC(int kind, int n) {
  return reinterpret_cast<VertexPC*>(g_Alloc(kind, White(), kFormatPC, n));
}
VertexPCT* ReservePCT(int kind, int n) {
  return reinterpret_cast<VertexPCT*>(g_Alloc(kind, White(), kFormatPCT, n));
}
uint32_t Conv(uint32_t c) { return Colour_ToARGB(c, g_AlphaByte); }
void SetPCT(VertexPCT* v, float x, float y, float z, uint32_t c) { *v = {x, y, z, c, 0.0f, 0.0f}; }

// The user primitive being collected. The texture is -1 for none, and texW and texH are the page
// size in pixels, used only with a page entry.
struct UserPrimitive {
  VertexPCT verts[kUserPrimitiveMax];
  int32_t count = 0, kind = 0, texture = -1;
  // A copy of the page entry begun with: the entry itself may go (its background deleted) before
  // the vertices come.
  TPageEntry entry{};
  bool hasEntry = false;
  float texW = 1, texH = 1;
};
UserPrimitive g_Prim;

// A far edge on a whole pixel moves just inside the next one, so it is not lost to rasterisation rules.
float Nudge(float v) { return v == std::floor(v) ? v + 0.01f : v; }

}  // namespace

// Redirects the vertices of the shapes and of user primitives alike; null restores the batch's own
// allocator.
void Draw_SetVertexAllocator(Draw_AllocFn alloc) { g_Alloc = alloc ? alloc : GR_D3D_AllocVerts; }

// The top byte of the argument is dropped and the current alpha used instead, so colour and alpha
// can be set in either order.
void F_DrawSetColour(uint32_t c) { g_Colour = Colour_ToARGB(c & 0xFFFFFF, g_AlphaByte); }
void F_DrawSetAlpha(float a) {
  // The negated test also turns NaN into 0.
  if (!(a >= 0.0f)) a = 0.0f;
  if (a > 1.0f) a = 1.0f;
  // The fraction is cut off: 0.5 becomes 127, and GR_Draw_GetAlpha then gives about 0.498.
  g_AlphaByte = (uint32_t)(a * 255.0f);
  g_Colour = Colour_SetAlphaByte(g_Colour, g_AlphaByte);
}
// Swaps red and blue back to the order F_DrawSetColour takes and keeps alpha on top: a stored
// 0xFF112233 is returned as 0xFF332211.
uint32_t GR_Draw_GetColour() {
  return ((g_Colour & 0xFF) << 16) | (g_Colour & 0xFF00) | ((g_Colour >> 16) & 0xFF) |
         (g_Colour & 0xFF000000u);
}
float GR_Draw_GetAlpha() { return (float)g_AlphaByte / 255.0f; }
uint32_t GR_Draw_VertexColourNow() { return g_Colour; }
void GR_Draw_ResetColour() {
  g_Colour = 0xFF000000u;
  g_AlphaByte = 255;
}
// Sets the word alone. The separate alpha byte stays, so converted colours and the next
// F_DrawSetColour still use the earlier alpha.
void GR_Draw_SetColourWord(uint32_t argb) { g_Colour = argb; }

void GR_Draw_Clear(uint32_t word) {
  // Batched shapes must reach the target before the clear, or they would appear on top of it.
  GraphicsFlush();
  GR_D3D_Clear(word, 1.0f, 0, 1 | 2 | 4);
}
void GR_Draw_ClearAlpha(uint32_t c, float a) {
  GR_Draw_Clear((Colour_AlphaToByte(a) << 24) | (c & 0xFFFFFF));
}

static void PointImpl(float x, float y, uint32_t c) {
  if (VertexPC* v = ReservePC(kPointList, 1)) *v = {x + kOffsetX, y + kOffsetY, GR_GetDepth(), c};
}
void GR_Draw_Point(float x, float y) { PointImpl(x, y, g_Colour); }
void GR_Draw_PointColour(float x, float y, uint32_t c) { PointImpl(x, y, Conv(c)); }

static void LineImpl(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
  VertexPC* v = ReservePC(kLineList, 2);
  if (!v) return;
  float z = GR_GetDepth();
  v[0] = {x1 + kOffsetX, y1 + kOffsetY, z, c1};
  v[1] = {x2 + kOffsetX, y2 + kOffsetY, z, c2};
}
void GR_Draw_Line(float x1, float y1, float x2, float y2) { LineImpl(x1, y1, x2, y2, g_Colour, g_Colour); }
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
  LineImpl(x1, y1, x2, y2, Conv(c1), Conv(c2));
}

// A line with thickness, drawn as a quad whose corners lie half the width to either side of the
// ends.
static void WideLine(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2) {
  float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  // A line without length has no direction, and the division below would be by zero.
  if (len == 0.0f) return;
  double X1 = x1 + kOffsetX, Y1 = y1 + kOffsetY, X2 = x2 + kOffsetX, Y2 = y2 + kOffsetY;
  // (px, py) is the line's direction scaled to half the width; using it as (-py, px) turns it a
  // quarter. From (0, 0) to (10, 0) with width 4 it is (2, 0), so the corners lie 2 above and 2
  // below the line.
  double h = w * 0.5, px = (X2 - X1) * h / len, py = (Y2 - Y1) * h / len;
  VertexPC* v = ReservePC(kTriangleFan, 4);
  if (!v) return;
  float z = GR_GetDepth();
  v[0] = {(float)(X1 - py), (float)(Y1 + px), z, c1};
  v[1] = {(float)(X2 - py), (float)(Y2 + px), z, c2};
  v[2] = {(float)(X2 + py), (float)(Y2 - px), z, c2};
  v[3] = {(float)(X1 + py), (float)(Y1 - px), z, c1};
}
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float w) {
  WideLine(x1, y1, x2, y2, w, g_Colour, g_Colour);
}
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2) {
  WideLine(x1, y1, x2, y2, w, Conv(c1), Conv(c2));
}

static void TriangleImpl(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline) {
  float z = GR_GetDepth();
  float px[3] = {x1 + kOffsetX, x2 + kOffsetX, x3 + kOffsetX},
        py[3] = {y1 + kOffsetY, y2 + kOffsetY, y3 + kOffsetY};
  uint32_t col[3] = {c1, c2, c3};
  // An outline needs a fourth vertex to close the strip; the i % 3 below makes it the first corner
  // again.
  int n = outline ? 4 : 3;
  VertexPCT* v = ReservePCT(outline ? kLineStrip : kTriangleList, n);
  if (!v) return;
  for (int i = 0; i < n; i++) SetPCT(&v[i], px[i % 3], py[i % 3], z, col[i % 3]);
}
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
  TriangleImpl(x1, y1, x2, y2, x3, y3, g_Colour, g_Colour, g_Colour, outline);
}
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                            uint32_t c2, uint32_t c3, bool outline) {
  TriangleImpl(x1, y1, x2, y2, x3, y3, Conv(c1), Conv(c2), Conv(c3), outline);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
  // Sorted first because the filled form offsets only the far edges, which must be the larger
  // ones.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  float z = GR_GetDepth(), X1 = x1 + kOffsetX, Y1 = y1 + kOffsetY, X2 = x2 + kOffsetX, Y2 = y2 + kOffsetY;
  uint32_t c = g_Colour;
  if (outline) {
    if (VertexPCT* v = ReservePCT(kLineStrip, 5)) {
      SetPCT(&v[0], X1, Y1, z, c);
      SetPCT(&v[1], X2, Y1, z, c);
      SetPCT(&v[2], X2, Y2, z, c);
      SetPCT(&v[3], X1, Y2, z, c);
      SetPCT(&v[4], X1, Y1, z, c);
    }
    // The corner pixels, which a strip may leave out.
    if (VertexPCT* v = ReservePCT(kPointList, 4)) {
      SetPCT(&v[0], X1, Y1, z, c);
      SetPCT(&v[1], X2, Y1, z, c);
      SetPCT(&v[2], X2, Y2, z, c);
      SetPCT(&v[3], X1, Y2, z, c);
    }
    return;
  }
  // Near edges without the offset, far edges with it: the far row and column are covered.
  VertexPCT* v = ReservePCT(kTriangleList, 6);
  if (!v) return;
  // A rectangle from 10 to 19 is filled from 10 to 20, so ten pixels in each direction.
  SetPCT(&v[0], x1, y1, z, c);
  SetPCT(&v[1], X2, y1, z, c);
  SetPCT(&v[2], X2, Y2, z, c);
  SetPCT(&v[3], X2, Y2, z, c);
  SetPCT(&v[4], x1, Y2, z, c);
  SetPCT(&v[5], x1, y1, z, c);
}

// The colours go clockwise from the top-left corner of the sorted rectangle: swapping the edges
// does not swap the colours.
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline) {
  float left = x1, top = y1, right = x2 + kOffsetX, bottom = y2 + kOffsetY;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // With x2 at 19 the offset gives 20, a whole number, which becomes 20.01.
  right = Nudge(right);
  bottom = Nudge(bottom);
  // Five vertices serve both forms: the last closes the outline strip, and in the fan it only adds
  // a triangle without area.
  VertexPCT* v = ReservePCT(outline ? kLineStrip : kTriangleFan, 5);
  if (!v) return;
  float z = GR_GetDepth();
  SetPCT(&v[0], left, top, z, Conv(c1));
  SetPCT(&v[1], right, top, z, Conv(c2));
  SetPCT(&v[2], right, bottom, z, Conv(c3));
  SetPCT(&v[3], left, bottom, z, Conv(c4));
  SetPCT(&v[4], left, top, z, Conv(c1));
}

// The shared routine behind the ellipse and circle calls; both colours arrive already converted.
// The filled form blends from the centre colour to the edge colour.
void GR_Draw_EllipseExt(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                        bool outline) {
  EnsureCircle();
  double X1 = x1 + kOffsetX, Y1 = y1 + kOffsetY, X2 = x2 + kOffsetX, Y2 = y2 + kOffsetY;
  // The absolute values make the order of the two corners irrelevant.
  double cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2, rx = std::fabs(X1 - X2) / 2, ry = std::fabs(Y1 - Y2) / 2;
  int32_t n = g_Circle.n;
  float z = GR_GetDepth();
  auto px = [&](int i) { return (float)(g_Circle.cosT[i] * rx + cx); };
  auto py = [&](int i) { return (float)(g_Circle.sinT[i] * ry + cy); };
  if (outline) {
    // The extra vertex repeats the starting point and closes the outline.
    VertexPC* v = ReservePC(kLineStrip, n + 1);
    if (!v) return;
    for (int i = 0; i <= n; i++) v[i] = {px(i), py(i), z, edge};
    return;
  }
  // One wedge per step, each with its own copy of the centre: precision 24 takes 72 vertices.
  VertexPC* v = ReservePC(kTriangleList, 3 * n);
  if (!v) return;
  for (int i = 0; i < n; i++) {
    v[3 * i] = {(float)cx, (float)cy, z, centre};
    v[3 * i + 1] = {px(i), py(i), z, edge};
    v[3 * i + 2] = {px(i + 1), py(i + 1), z, edge};
  }
}
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
  GR_Draw_EllipseExt(x1, y1, x2, y2, g_Colour, g_Colour, outline);
}
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                           bool outline) {
  GR_Draw_EllipseExt(x1, y1, x2, y2, Conv(centre), Conv(edge), outline);
}
void GR_Draw_Circle(float x, float y, float r, bool outline) {
  // A circle is the ellipse in the square that reaches r to each side of the centre.
  GR_Draw_EllipseExt(x - r, y - r, x + r, y + r, g_Colour, g_Colour, outline);
}
void GR_Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline) {
  GR_Draw_EllipseExt(x - r, y - r, x + r, y + r, Conv(centre), Conv(edge), outline);
}

// Draws a centre vertex followed by four quarter arcs. The straight sides need no vertices of
// their own, as they arise between the end of one arc and the start of the next.
void GR_Draw_RoundRectExt(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre,
                          uint32_t edge, bool outline) {
  EnsureCircle();
  double X1 = x1 + kOffsetX, Y1 = y1 + kOffsetY, X2 = x2 + kOffsetX, Y2 = y2 + kOffsetY;
  double w = std::fabs(X2 - X1), h = std::fabs(Y2 - Y1);
  // cw and ch are the full width and height of the corner ellipse, limited to the rectangle so
  // that opposite corners cannot overlap.
  double cwd = std::min<double>(cw, w), chd = std::min<double>(ch, h);
  // ax and ay lead from the middle to the arc centres: width 100 with corners of 20 gives 50 - 10
  // = 40.
  double cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2, ax = w / 2 - cwd / 2, ay = h / 2 - chd / 2;
  int32_t n = g_Circle.n;
  // One centre, four arcs of n / 4 + 1 points and one closing vertex make n + 6: 30 for precision
  // 24.
  VertexPCT* v = ReservePCT(outline ? kLineStrip : kTriangleFan, n + 6);
  if (!v) return;
  float z = GR_GetDepth();
  SetPCT(&v[0], (float)cx, (float)cy, z, centre);
  int k = 1;
  const double ox[4] = {cx + ax, cx - ax, cx - ax, cx + ax}, oy[4] = {cy + ay, cy + ay, cy - ay, cy - ay};
  for (int q = 0; q < 4; q++) {
    // Both ends of a quarter are included, so a boundary angle is written twice, once for each
    // neighbouring corner. This relies on n being a multiple of 4.
    for (int i = q * n / 4; i <= (q + 1) * n / 4; i++) {
      SetPCT(&v[k++], (float)(g_Circle.cosT[i] * cwd / 2 + ox[q]),
             (float)(g_Circle.sinT[i] * chd / 2 + oy[q]), z, edge);
    }
  }
  v[k] = v[1];
  // An outline must not start at the centre, so that slot repeats the first arc point and adds a
  // segment of no length.
  if (outline) v[0] = v[1];
}
// Sorting comes before the nudge, so that the nudge lands on the far edges.
static void RoundRectSorted(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre,
                            uint32_t edge, bool outline) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  GR_Draw_RoundRectExt(x1, y1, Nudge(x2), Nudge(y2), cw, ch, centre, edge, outline);
}
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cw, float ch, bool outline) {
  RoundRectSorted(x1, y1, x2, y2, cw, ch, g_Colour, g_Colour, outline);
}
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre,
                             uint32_t edge, bool outline) {
  RoundRectSorted(x1, y1, x2, y2, cw, ch, Conv(centre), Conv(edge), outline);
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float s) {
  float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (len == 0.0f) return;
  // The head is never longer than the line itself.
  if (s > len) s = len;
  // The step back from the tip along the line. The head's base corners lie a third of that to each
  // side: from (0, 0) to (30, 0) with size 9 they are (21, 3) and (21, -3), before the offset.
  double dx = (double)s * (x2 - x1) / len, dy = (double)s * (y2 - y1) / len;
  LineImpl(x1, y1, x2, y2, g_Colour, g_Colour);
  VertexPCT* v = ReservePCT(kTriangleList, 3);
  if (!v) return;
  float z = GR_GetDepth();
  SetPCT(&v[0], (float)(x2 - dx - dy / 3 + kOffsetX), (float)(y2 - dy + dx / 3 + kOffsetY), z, g_Colour);
  SetPCT(&v[1], x2 + kOffsetX, y2 + kOffsetY, z, g_Colour);
  SetPCT(&v[2], (float)(x2 - dx + dy / 3 + kOffsetX), (float)(y2 - dy - dx / 3 + kOffsetY), z, g_Colour);
}

// Two triangles split the rectangle along its diagonal into a lit and a shaded half, exchanged
// when the button is down. The face, inset by 2 and in the current colour, is drawn last so that
// only a rim of them shows.
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up) {
  uint32_t light = Conv(0xFFFFFF), dark = Conv(0x808080);
  TriangleImpl(x1, y1, x2, y1, x1, y2, up ? light : dark, up ? light : dark, up ? light : dark, false);
  TriangleImpl(x1, y2, x2, y1, x2, y2, up ? dark : light, up ? dark : light, up ? dark : light, false);
  GR_Draw_Rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, false);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minC,
                       uint32_t midC, uint32_t maxC, int32_t direction, bool showBack, bool showBorder) {
  if (showBack) {
    GR_Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
    if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
  }
  // NaN counts as empty, like a negative amount.
  if (!(amount >= 0.0f)) amount = 0.0f;
  if (amount > 100.0f) amount = 100.0f;
  // An empty bar still shows the background drawn above.
  if (amount == 0.0f) return;
  float t = amount / 100.0f;
  float l = x1, r = x2, tp = y1, b = y2;
  // The direction picks the edge the bar is anchored to: 1 right, 2 top, 3 bottom, anything else
  // left. At 25 percent between 0 and 200, direction 1 fills from 150 to 200.
  switch (direction) {
    case 1: l = x2 - (x2 - x1) * t; break;
    case 2: b = y1 + (y2 - y1) * t; break;
    case 3: tp = y2 - (y2 - y1) * t; break;
    default: r = x1 + (x2 - x1) * t; break;
  }
  // Two blends that meet at the middle colour: 25 lies halfway between minC and midC, 75 halfway
  // between midC and maxC.
  uint32_t c = amount > 50.0f ? Colour_Merge(midC, maxC, (amount - 50.0f) / 50.0f)
                              : Colour_Merge(minC, midC, amount / 50.0f);
  GR_Draw_RectangleColour(l, tp, r, b, c, c, c, c, false);
  if (showBorder) GR_Draw_RectangleColour(l, tp, r, b, 0, 0, 0, 0, true);
}

void GR_Draw_SetCirclePrecision(int32_t p) {
  // Limits the steps to 4 to 64 and rounds down to a multiple of 4, so 30 becomes 28; the rounded
  // rectangle divides the table into quarters.
  p = std::clamp(p, 4, 64) & ~3;
  g_Circle.n = p;
  for (int i = 0; i <= p; i++) {
    float a = (float)(2 * i) * 3.1415927f / (float)p;
    g_Circle.cosT[i] = std::cos(a);
    g_Circle.sinT[i] = std::sin(a);
  }
}
int32_t GR_Draw_CirclePrecision() {
  // Fills the table if needed, so a caller that never set a precision gets 24 and not 0.
  EnsureCircle();
  return g_Circle.n;
}

// Starts a new user primitive and discards the vertices of the previous one. The state is reset
// before the texture is checked, so after a false return the primitive is empty and untextured.
bool GR_Draw_PrimitiveBegin(int32_t kind, int64_t texture) {
  g_Prim.count = 0;
  g_Prim.kind = kind;
  g_Prim.texture = -1;
  g_Prim.hasEntry = false;
  g_Prim.texW = g_Prim.texH = 1;
  if (texture == -1) return true;
  // Values in this range are texture numbers, whose coordinates are later used as given.
  if (texture >= 0 && texture <= 16384) {
    if (Texture_Exists((int32_t)texture)) {
      g_Prim.texture = (int32_t)texture;
      return true;
    }
    Error_Report("Illegal texture supplied.", true);
    return false;
  }
  // Anything larger must be a live page-entry handle; other values (negative ones too) are never followed.
  TPageEntry* e = TPage_FromHandle(texture);
  if (!e || !Texture_Exists(e->texture)) {
    Error_Report("Illegal texture supplied.", true);
    return false;
  }
  const TextureSlot* slot = Texture_Slot(e->texture);
  g_Prim.texture = e->texture;
  g_Prim.entry = *e;
  g_Prim.hasEntry = true;
  // The slot stores reciprocals, so they are inverted to get the page size in pixels; 1 stands in
  // when there is no usable value.
  g_Prim.texW = slot->recipWidth > 0 ? 1.0f / slot->recipWidth : 1.0f;
  g_Prim.texH = slot->recipHeight > 0 ? 1.0f / slot->recipHeight : 1.0f;
  return true;
}

static void AddVertex(float x, float y, uint32_t c, float u, float v, bool textured) {
  // Vertices beyond the buffer's capacity are dropped without an error.
  if (g_Prim.count >= kUserPrimitiveMax) return;
  if (textured && g_Prim.hasEntry) {
    // Maps 0 to 1 across the image onto its part of the page: with the entry at 100, 50 wide, on a
    // page of 1024, u = 0.5 becomes (25 + 100) / 1024.
    u = (g_Prim.entry.cropWidth * u + g_Prim.entry.x) / g_Prim.texW;
    v = (g_Prim.entry.cropHeight * v + g_Prim.entry.y) / g_Prim.texH;
  }
  // Depth is taken as each vertex is added, so a change between two vertices shows within one
  // primitive.
  g_Prim.verts[g_Prim.count++] = {x, y, GR_GetDepth(), c, u, v};
}
void GR_Draw_Vertex(float x, float y) { AddVertex(x, y, g_Colour, 0, 0, false); }
void GR_Draw_VertexColour(float x, float y, uint32_t c, float a) {
  // Uses the vertex's own alpha in place of the current one.
  AddVertex(x, y, Colour_ToARGB(c, Colour_AlphaToByte(a)), 0, 0, false);
}
void GR_Draw_VertexTexture(float x, float y, float u, float v) { AddVertex(x, y, g_Colour, u, v, true); }
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t c, float a) {
  AddVertex(x, y, Colour_ToARGB(c, Colour_AlphaToByte(a)), u, v, true);
}
int32_t GR_Draw_PrimitiveCount() { return g_Prim.count; }

void GR_Draw_PrimitiveEnd() {
  int32_t n = g_Prim.count, prims = 0;
  // Works out how many figures the vertices make, so that too few draw nothing: a fan of 2
  // vertices gives 0. Kind 5 counts like a fan, and an unknown kind draws nothing.
  switch (g_Prim.kind) {
    case 1: prims = n; break;
    case 2: prims = n / 2; break;
    case 3: prims = n - 1; break;
    case 4: prims = n / 3; break;
    case 5:
    case 6: prims = n - 2; break;
    default: return;
  }
  if (prims < 1) return;
  // Checked again because the texture may have been deleted since the primitive was begun.
  CD3DTexture* tex = Texture_Exists(g_Prim.texture) ? Texture_Get(g_Prim.texture) : nullptr;
  uint8_t* p = g_Alloc(g_Prim.kind, tex, kFormatPCT, n);
  if (!p) return;
  // The buffer is copied, not emptied: GR_Draw_PrimitiveCount keeps its value until the next
  // begin.
  std::copy(g_Prim.verts, g_Prim.verts + n, reinterpret_cast<VertexPCT*>(p));
}
