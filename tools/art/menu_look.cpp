/*
 * Paints the still backgrounds behind the menus and level-select pages with cairo and returns them
 * as Pictures. A public function opens a Canvas, lets a scene paint on its context from back to
 * front (sky, sun, clouds, far hills, ground, corner scenery) and ends with Take. Depth comes from
 * that painting order alone, so moving a call changes what covers what. Hills, ground and the
 * lines along them share the Ridge curve, and equal arguments give the same edge. The sky painter
 * works on a caller's context instead, so other screens can use it as a backdrop.
 */
#include "tools/art/menu_look.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "tools/art/level_look.h"

namespace {

// The scenes are drawn in this coordinate space. The canvases of the page pictures repeat the
// numbers 854 and 480 literally, so a change here has to be made there too.
constexpr double kW = 854, kH = 480;
const Rgb kInk = Hex(0x3B2A4D);
const Rgb kWhite = Hex(0xFFFFFF);
const Rgb kSkyTop = Hex(0xFFD37A), kSkyBottom = Hex(0xFF9E5E);
const Rgb kGold = Hex(0xF2C84B);

// Indexed by world - 1. The values equal the floor column of kWorlds in pictures.cpp, and a change
// to one needs the same change in the other to keep the two looks alike.
const Rgb kFloors[5] = {Hex(0x7CC35A), Hex(0xF0D59A), Hex(0xF7B7D2), Hex(0x9AC7E0), Hex(0x5D3FA8)};

Picture Take(Canvas& c) { return {c.w, c.h, c.Pixels()}; }

// A vertical colour band across the picture.
void Band(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
  cairo_new_path(cr);
  // The rectangle is kW wide whatever the canvas measures, so a picture of another size has to
  // scale its context first, as Look_PaintMenuSky does.
  cairo_rectangle(cr, 0, y0, kW, y1 - y0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  // cairo_set_source took its own reference to the gradient, so giving up ours here is right, and
  // leaving it out would leak the pattern.
  cairo_pattern_destroy(g);
}

// The top edge of rolling land: two waves over a base line.
double Ridge(double x, double base, double amp, double period, double phase) {
  // y grows downwards, so subtracting lifts the land. The weights 0.65 and 0.35 add up to 1, which
  // keeps the edge within base - amp and base + amp: base 92 with amp 14 stays between y 78 and
  // 106. The second wave's period is 0.47 of the first, so the hills do not repeat with each
  // period. The period must not be 0, since it is a divisor.
  return base - amp * (0.65 * std::sin(2 * M_PI * x / period + phase) +
                       0.35 * std::sin(2 * M_PI * x / (period * 0.47) + 1.9 * phase));
}

// Leaves a closed outline as the current path for the caller to fill or clip: up from the
// bottom-left corner, along the ridge, down to the bottom-right. Steps of 2 land exactly on kW
// (427 steps), so the right edge has no slanted gap.
void LandPath(cairo_t* cr, double base, double amp, double period, double phase) {
  cairo_new_path(cr);
  cairo_move_to(cr, 0, kH);
  for (double x = 0; x <= kW; x += 2) cairo_line_to(cr, x, Ridge(x, base, amp, period, phase));
  cairo_line_to(cr, kW, kH);
  cairo_close_path(cr);
}

void Land(cairo_t* cr, double base, double amp, double period, double phase, Rgb c, double alpha = 1) {
  LandPath(cr, base, amp, period, phase);
  SetColour(cr, c, alpha);
  cairo_fill(cr);
}

// The land's top edge alone, as a line.
void RidgeLine(cairo_t* cr, double base, double amp, double period, double phase, Rgb c, double width,
               double alpha = 1) {
  // With the path emptied there is no current point, so the first cairo_line_to below acts as a
  // move and the line starts on the ridge itself.
  cairo_new_path(cr);
  for (double x = 0; x <= kW; x += 2) cairo_line_to(cr, x, Ridge(x, base, amp, period, phase));
  SetColour(cr, c, alpha);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// The four ellipses form one path that is filled once, so a see-through cloud shows no darker
// patches where they overlap. The winding rule keeps those overlaps filled. s is the scale: the
// cloud reaches from about cx - 1.05 s to cx + s, and from about cy - 0.47 s to cy + 0.42 s.
void Cloud(cairo_t* cr, double cx, double cy, double s, Rgb c, double alpha) {
  cairo_new_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  EllipsePath(cr, cx - 0.55 * s, cy + 0.12 * s, 0.5 * s, 0.3 * s);
  EllipsePath(cr, cx + 0.55 * s, cy + 0.14 * s, 0.45 * s, 0.28 * s);
  EllipsePath(cr, cx - 0.1 * s, cy - 0.05 * s, 0.52 * s, 0.42 * s);
  EllipsePath(cr, cx + 0.38 * s, cy - 0.12 * s, 0.32 * s, 0.32 * s);
  SetColour(cr, c, alpha);
  cairo_fill(cr);
}

// The sun in the top-left corner, where the sun rays of the rooms start.
void Sun(cairo_t* cr, double cx, double cy, double r, Rgb c) {
  // The glow starts inside the disc's edge and fades to nothing at 2.6 radii, so no gap shows
  // round the disc: for r = 44 it runs from 35.2 to 114.4. Beyond that the gradient stays fully
  // clear, so the rectangle may cover the whole scene.
  cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, r * 0.8, cx, cy, r * 2.6);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.97, 0.82, 0.55);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.97, 0.82, 0);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, kW, kH);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  Flat(
      cr, [&](cairo_t* p) { EllipsePath(p, cx, cy, r, r); }, c);
  // The paler spot sits a quarter radius up and left. Its farthest point is about 0.35 r + 0.55 r
  // = 0.9 r from the middle, so it stays inside the disc.
  Flat(
      cr, [&](cairo_t* p) { EllipsePath(p, cx - r * 0.25, cy - r * 0.25, r * 0.55, r * 0.55); },
      Lighter(c, 0.35), 0.6);
}

// A straight-alpha picture as a premultiplied cairo surface.
cairo_surface_t* SurfaceOf(const Picture& p) {
  // The caller owns the returned surface and has to destroy it, as Ground does once the floor is
  // painted.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
  // Cairo asks for a flush before its pixels are touched directly and for cairo_surface_mark_dirty
  // afterwards; without the pair it may work from stale data.
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      uint32_t c = p.pixels[size_t(y) * size_t(p.width) + size_t(x)], a = c >> 24;
      // Scales a channel by alpha, rounding to nearest: 200 at alpha 128 gives (25600 + 127) / 255
      // = 100. At alpha 255 the channel is unchanged and at 0 it becomes 0, as premultiplied
      // pixels require.
      auto pm = [&](uint32_t v) { return (v * a + 127) / 255; };
      // The stride counts bytes and may be larger than 4 * width, so the row is found in bytes
      // first and only then read as 32-bit pixels.
      reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride))[x] =
          a << 24 | pm((c >> 16) & 255) << 16 | pm((c >> 8) & 255) << 8 | pm(c & 255);
    }
  cairo_surface_mark_dirty(s);
  return s;
}

// The world's ground: its level floor, tiled as the levels tile it, below a gently rolling edge.
void Ground(cairo_t* cr, int world, double base, double amp, double period, double phase) {
  // world has to be 1 to 5, because it also picks the veil's colour from kFloors further down.
  cairo_surface_t* floor = SurfaceOf(Look_FloorPicture(world));
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(floor);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  // Nearest filtering keeps the floor's pixels crisp instead of blending them where tiles meet.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  LandPath(cr, base, amp, period, phase);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(floor);
  // a veil of the floor's own colour: quieter than in a level, so the buttons and the trail stand out
  LandPath(cr, base, amp, period, phase);
  // cairo_fill used up the path, which is why the outline is built again before each of the three
  // layers.
  SetColour(cr, kFloors[world - 1], 0.4);
  cairo_fill(cr);
  // a soft shade along the horizon, so the ground lies back under the sky
  cairo_save(cr);
  LandPath(cr, base, amp, period, phase);
  cairo_clip(cr);
  // The shade starts at the highest point the ridge can reach and ends 40 below the base line: for
  // base 120 and amp 5 it fades from y 115 to 160. The clip holds it to the land, and the restore
  // below lifts that clip again.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, base - amp, 0, base + 40);
  cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0.16);
  cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_restore(cr);
}

// ---- world 1: grass ----

void Bush(cairo_t* cr, double cx, double cy, double r, Rgb c) {
  Blob(
      cr,
      [&](cairo_t* p) {
        // The three ellipses overlap; the winding rule joins them into one bush with no holes.
        cairo_set_fill_rule(p, CAIRO_FILL_RULE_WINDING);
        EllipsePath(p, cx - r * 0.6, cy, r * 0.6, r * 0.52);
        EllipsePath(p, cx + r * 0.6, cy, r * 0.6, r * 0.52);
        EllipsePath(p, cx, cy - r * 0.32, r * 0.7, r * 0.62);
      },
      c, 3);
}

void Flower(cairo_t* cr, double cx, double cy, double r, Rgb petal) {
  for (int k = 0; k < 5; k++) {
    // The first petal points straight up (-90 degrees) and the others follow at 72-degree steps.
    // The gold centre comes last, to cover the place where the petals meet.
    double a = k * 2 * M_PI / 5 - M_PI / 2;
    Flat(
        cr,
        [&](cairo_t* p) { EllipsePath(p, cx + r * std::cos(a), cy + r * std::sin(a), r * 0.75, r * 0.75); },
        petal);
  }
  Flat(
      cr, [&](cairo_t* p) { EllipsePath(p, cx, cy, r * 0.6, r * 0.6); }, kGold);
}

void GrassScene(cairo_t* cr) {
  // The sky stops at y 140. The ground's edge lies at base + amp = 125 at the lowest, so the
  // ground covers the end of the band. A scene with a lower horizon needs a taller band, or an
  // unpainted strip shows between them.
  Band(cr, 0, 140, Hex(0x8ED3F0), Hex(0xD8F1FB));
  Sun(cr, 34, 26, 44, kGold);
  Cloud(cr, 720, 40, 66, kWhite, 0.95);
  Cloud(cr, 812, 84, 38, kWhite, 0.85);
  Cloud(cr, 150, 74, 34, kWhite, 0.8);
  Land(cr, 92, 14, 430, 0.6, Hex(0xB4DE8E));
  Land(cr, 106, 9, 310, 2.1, Hex(0x95CF6E));
  Ground(cr, 1, 120, 5, 540, 1.0);
  // a hedge along the bottom, with flowers
  const Rgb leaf = Hex(0x4F9A3A);
  // Each entry is centre x, centre y and radius. The centres lie so low that the lower part of
  // each bush falls outside the picture, which makes the hedge grow out of the bottom edge.
  const double bushes[][3] = {{20, 470, 46},  {96, 482, 34},  {300, 492, 30},
                              {560, 490, 28}, {772, 484, 36}, {842, 468, 48}};
  for (auto& b : bushes) Bush(cr, b[0], b[1], b[2], leaf);
  const double flowers[][2] = {{60, 440}, {130, 458}, {796, 446}, {742, 462}, {330, 466}, {530, 468}};
  const Rgb petals[] = {Hex(0xFFFFFF), Hex(0xF7A8C8), Hex(0xFFFFFF),
                        Hex(0xF7A8C8), Hex(0xFFFFFF), Hex(0xFFFFFF)};
  // Flowers and petal colours are paired by index, so both lists need an entry for each of the 6
  // rounds.
  for (size_t i = 0; i < 6; i++) Flower(cr, flowers[i][0], flowers[i][1], 4.5, petals[i]);
}

// ---- world 2: sand ----

void Cactus(cairo_t* cr, double x, double base, double h, Rgb c) {
  Blob(
      cr,
      [&](cairo_t* p) {
        cairo_set_fill_rule(p, CAIRO_FILL_RULE_WINDING);
        // All measures follow from the height: h = 40 gives a trunk 9.6 wide. Each arm is an
        // upright piece and a level one that reaches into the trunk, and the winding rule merges
        // the five shapes into one outline.
        double w = h * 0.24;
        RoundRectPath(p, x - w / 2, base - h, w, h, w / 2);
        RoundRectPath(p, x - w * 1.6, base - h * 0.62, w * 0.7, h * 0.36, w * 0.35);
        RoundRectPath(p, x - w * 1.6, base - h * 0.34, w * 1.4, w * 0.6, w * 0.3);
        RoundRectPath(p, x + w * 0.9, base - h * 0.8, w * 0.7, h * 0.4, w * 0.35);
        RoundRectPath(p, x + w * 0.2, base - h * 0.48, w * 1.4, w * 0.6, w * 0.3);
      },
      c, 2.5);
}

// Sandstone blocks stacked in a corner: rows of blocks from the bottom edge.
void Blocks(cairo_t* cr, double x0, double w, const int* perRow, int rows, double bw, double bh, Rgb c,
            bool fromRight) {
  for (int r = 0; r < rows; r++)
    for (int k = 0; k < perRow[r]; k++) {
      // Odd rows move half a block inwards, so the joints do not line up. With blocks 44 wide from
      // the left, row 0 starts at 0, 44 and 88 and row 1 at 22 and 66. From the right the same is
      // mirrored at x0 + w. The width w serves just to find that right edge; it does not limit a
      // row.
      double x = fromRight ? x0 + w - (k + 1) * bw - (r % 2) * bw / 2 : x0 + k * bw + (r % 2) * bw / 2;
      double y = kH - (r + 1) * bh;
      Blob(
          cr, [&](cairo_t* p) { RoundRectPath(p, x + 1.5, y + 1.5, bw - 3, bh - 3, 4); }, c, 3);
    }
}

void SandScene(cairo_t* cr) {
  Band(cr, 0, 140, Hex(0x8ED3F0), Hex(0xE4F5FB));
  Sun(cr, 34, 26, 44, kGold);
  Cloud(cr, 744, 46, 54, kWhite, 0.9);
  Land(cr, 94, 13, 560, 0.3, Hex(0xF7E4B6));
  Cactus(cr, 118, 92, 40, Hex(0x7DB36A));
  Cactus(cr, 716, 88, 34, Hex(0x7DB36A));
  Land(cr, 104, 8, 390, 2.4, Hex(0xEDCF93));
  Cactus(cr, 812, 104, 46, Hex(0x6EA65C));
  Ground(cr, 2, 120, 4, 620, 1.2);
  const int left[] = {3, 2, 1}, right[] = {3, 2, 1};
  Blocks(cr, 0, 120, left, 3, 44, 22, Hex(0xC98E4F), false);
  Blocks(cr, kW - 120, 120, right, 3, 44, 22, Hex(0xC98E4F), true);
}

// ---- world 3: candy ----

void Lollipop(cairo_t* cr, double x, double base, double h, double r, Rgb c) {
  Blob(
      cr, [&](cairo_t* p) { RoundRectPath(p, x - 2.5, base - h, 5, h, 2.5); }, Hex(0xF5F0E6), 2);
  Blob(
      cr, [&](cairo_t* p) { EllipsePath(p, x, base - h, r, r); }, c, 3);
  cairo_new_path(cr);
  // The spiral makes two turns while its radius grows evenly to 0.85 r, so it ends inside the
  // disc's outline.
  for (double t = 0; t < 4 * M_PI; t += 0.1) {
    double rr = r * 0.85 * t / (4 * M_PI);
    cairo_line_to(cr, x + rr * std::cos(t), base - h + rr * std::sin(t));
  }
  SetColour(cr, kWhite, 0.9);
  cairo_set_line_width(cr, r * 0.22);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
}

// Candy bricks: white with pink stripes, stacked from the bottom edge.
void CandyBricks(cairo_t* cr, double x0, double w, bool fromRight) {
  const int perRow[] = {3, 2, 1};
  for (int r = 0; r < 3; r++)
    for (int k = 0; k < perRow[r]; k++) {
      double bw = 42, bh = 22;
      double x = fromRight ? x0 + w - (k + 1) * bw - (r % 2) * bw / 2 : x0 + k * bw + (r % 2) * bw / 2;
      double y = kH - (r + 1) * bh;
      auto brick = [&](cairo_t* p) { RoundRectPath(p, x + 1.5, y + 1.5, bw - 3, bh - 3, 5); };
      // Filled with no outline yet: the stripes come next, clipped to the brick, and the outline
      // goes on top at the end so that it covers their cut ends.
      Blob(cr, brick, kWhite, 0);
      cairo_save(cr);
      cairo_new_path(cr);
      brick(cr);
      cairo_clip(cr);
      // A stripe climbs 22 to the right over the brick's height, so the first has to start 22 left
      // of the brick to reach its top-left corner. Those that fall outside on the right are cut
      // away by the clip.
      for (double s = -bh; s < bw + bh; s += 12) {
        cairo_new_path(cr);
        cairo_move_to(cr, x + s, y + bh);
        cairo_line_to(cr, x + s + bh, y);
        SetColour(cr, Hex(0xE5457A));
        cairo_set_line_width(cr, 4.5);
        cairo_stroke(cr);
      }
      cairo_restore(cr);
      // The clip and the stripes' strokes used up the path, and cairo_restore does not bring a
      // path back, so the brick is traced again.
      cairo_new_path(cr);
      brick(cr);
      SetColour(cr, Hex(0x9C2650));
      cairo_set_line_width(cr, 2.5);
      cairo_stroke(cr);
    }
}

void CandyScene(cairo_t* cr) {
  Band(cr, 0, 140, Hex(0xE6D4FA), Hex(0xFFEEF6));
  Sun(cr, 34, 26, 44, Hex(0xFFE08A));
  Cloud(cr, 736, 42, 58, kWhite, 0.95);
  Cloud(cr, 160, 78, 32, kWhite, 0.85);
  // The lollipops are painted before the hill, which then hides the lower ends of their sticks.
  Lollipop(cr, 92, 104, 40, 17, Hex(0xE5457A));
  Lollipop(cr, 690, 100, 34, 14, Hex(0x7FC8F8));
  Lollipop(cr, 800, 106, 46, 19, Hex(0xFFB347));
  Land(cr, 98, 12, 330, 0.9, Hex(0xFAD0E3));
  RidgeLine(cr, 98, 12, 330, 0.9, kWhite, 6);  // frosting on the far hills
  Ground(cr, 3, 120, 5, 500, 0.4);
  RidgeLine(cr, 120, 5, 500, 0.4, kWhite, 4, 0.8);
  CandyBricks(cr, 0, 120, false);
  CandyBricks(cr, kW - 120, 120, true);
}

// ---- world 4: patchwork ----

void Stitches(cairo_t* cr, Rgb c, double alpha = 0.9) {
  const double dash[] = {6, 5};
  cairo_set_dash(cr, dash, 2, 0);
  SetColour(cr, c, alpha);
  cairo_set_line_width(cr, 2);
  // The stroke uses up the path that the caller has set. The dash pattern is context state, so it
  // is switched off afterwards; otherwise later outlines would come out dashed too.
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

void SewingButton(cairo_t* cr, double cx, double cy, double r, Rgb c) {
  Blob(
      cr, [&](cairo_t* p) { EllipsePath(p, cx, cy, r, r); }, c, 3);
  cairo_new_path(cr);
  EllipsePath(cr, cx, cy, r * 0.72, r * 0.72);
  SetColour(cr, Darker(c, 0.25), 0.6);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  for (int k = 0; k < 4; k++) {
    // Four holes at 45, 135, 225 and 315 degrees, 0.3 r from the middle: 7.8 pixels on a button of
    // radius 26.
    double a = M_PI / 4 + k * M_PI / 2;
    Flat(
        cr,
        [&](cairo_t* p) {
          EllipsePath(p, cx + r * 0.3 * std::cos(a), cy + r * 0.3 * std::sin(a), r * 0.12, r * 0.12);
        },
        Darker(c, 0.45));
  }
}

void PatchScene(cairo_t* cr) {
  Band(cr, 0, 140, Hex(0xC4E2F2), Hex(0xEAF5FB));
  Sun(cr, 34, 26, 44, kGold);
  // quilted hills: patches of fabric inside the hills' outline, stitched at their seams
  cairo_save(cr);
  LandPath(cr, 96, 14, 400, 1.5);
  cairo_clip(cr);
  const Rgb fabrics[] = {Hex(0xF3D9A4), Hex(0xE9A6B2), Hex(0xB7D7A8), Hex(0xC9B6E4), Hex(0xF6C7A0)};
  // 22 patches of 40 from x = -10 reach to 870, past the right edge at 854.
  for (int i = 0; i < 22; i++) {
    double x = i * 40.0 - 10;
    // Stepping by 3 through five fabrics gives 0, 3, 1, 4, 2 and starts again, so two neighbouring
    // patches do not share a colour.
    Rgb f = fabrics[(i * 3) % 5];
    cairo_new_path(cr);
    cairo_rectangle(cr, x, 60, 40, 80);
    SetColour(cr, f);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x + 4, 64, 32, 72);
    Stitches(cr, kWhite, 0.85);
  }
  cairo_restore(cr);
  // The hills' outline is stroked after the clip is gone, so the line keeps its full width. Its
  // Ridge arguments have to equal those of the LandPath above.
  cairo_new_path(cr);
  for (double x = 0; x <= kW; x += 2) cairo_line_to(cr, x, Ridge(x, 96, 14, 400, 1.5));
  SetColour(cr, Hex(0x3E5A7A), 0.5);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  // soft clouds stitched like the level's clouds
  for (auto& c : {std::array<double, 3>{724, 40, 58}, std::array<double, 3>{160, 62, 34}}) {
    Cloud(cr, c[0], c[1], c[2], kWhite, 0.95);
    cairo_new_path(cr);
    cairo_move_to(cr, c[0] - c[2] * 0.8, c[1] + c[2] * 0.18);
    cairo_line_to(cr, c[0] + c[2] * 0.85, c[1] + c[2] * 0.18);
    Stitches(cr, Hex(0x9AC7E0), 0.9);
  }
  Ground(cr, 4, 120, 3, 700, 0.2);
  cairo_new_path(cr);
  // The seam follows the ground's own edge 6 pixels lower, so these Ridge arguments have to match
  // the Ground call.
  for (double x = 0; x <= kW; x += 2) cairo_line_to(cr, x, Ridge(x, 120, 3, 700, 0.2) + 6);
  Stitches(cr, kWhite, 0.8);
  SewingButton(cr, 40, 446, 26, Hex(0xE9A6B2));
  SewingButton(cr, 94, 468, 17, kGold);
  SewingButton(cr, 812, 444, 28, kGold);
  SewingButton(cr, 756, 468, 16, Hex(0xB7D7A8));
}

// ---- world 5: pixels ----

// A square of the pixel world: bevelled light top-left and dark bottom-right.
void PixelBlock(cairo_t* cr, double x, double y, double s, Rgb c) {
  // Three squares laid over each other: the dark one leaves a strip of s / 8 showing at the right
  // and bottom, the light one a strip at the left and top. For s = 8 these edges are 1 pixel wide.
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, s, s);
  SetColour(cr, Darker(c, 0.35));
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, s - s / 8, s - s / 8);
  SetColour(cr, Lighter(c, 0.45));
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, x + s / 8, y + s / 8, s - s / 4, s - s / 4);
  SetColour(cr, c);
  cairo_fill(cr);
}

void PixelScene(cairo_t* cr) {
  Band(cr, 0, 140, Hex(0x22154A), Hex(0x40298A));
  // stars on the pixel grid
  const double stars[][3] = {{120, 20, 4}, {170, 52, 2}, {660, 18, 4}, {700, 60, 2}, {760, 30, 6},
                             {820, 70, 4}, {640, 84, 2}, {190, 88, 4}, {90, 64, 2},  {836, 16, 2}};
  for (auto& s : stars) {
    cairo_new_path(cr);
    cairo_rectangle(cr, s[0], s[1], s[2], s[2]);
    SetColour(cr, s[2] > 4 ? Hex(0x2BD1C4) : kWhite, 0.9);
    cairo_fill(cr);
  }
  // a pixel sun: a circle snapped to a grid of 6
  for (int gy = -8; gy <= 8; gy++)
    for (int gx = -8; gx <= 8; gx++)
      if (gx * gx + gy * gy <= 56) {
        // Cells within the square root of 56, about 7.5 cells or 45 pixels, belong to the disc,
        // close to the radius 44 of the other worlds' suns. The outermost ring of the loop, 8
        // cells out, stays empty.
        cairo_new_path(cr);
        cairo_rectangle(cr, 30 + gx * 6, 22 + gy * 6, 6, 6);
        SetColour(cr, (gx + gy) < -6 ? Hex(0xFFE79A) : kGold);
        cairo_fill(cr);
      }
  // stepped mountains
  auto mountains = [&](double base, double step, const double* heights, int n, double x0, Rgb c) {
    // Each height becomes a flat step: up or down to its level, then one step across. n must not
    // exceed the number of heights in the list.
    cairo_new_path(cr);
    cairo_move_to(cr, x0, base);
    for (int i = 0; i < n; i++) {
      cairo_line_to(cr, x0 + i * step, base - heights[i]);
      cairo_line_to(cr, x0 + (i + 1) * step, base - heights[i]);
    }
    cairo_line_to(cr, x0 + n * step, base);
    cairo_close_path(cr);
    SetColour(cr, c);
    cairo_fill(cr);
  };
  const double far[] = {8, 16, 24, 32, 40, 32, 24, 32, 40, 48, 40, 32, 24, 16, 24, 32, 24, 16,
                        8, 16, 24, 32, 40, 48, 56, 48, 40, 32, 24, 32, 24, 16, 8,  16, 24, 32};
  // 36 steps of 24 from x = -4 reach to 860 and so span the picture. The nearer range starts 10
  // pixels further right, which keeps the two sets of steps from lining up.
  mountains(120, 24, far, 36, -4, Hex(0x5B42B0));
  const double near[] = {0, 8, 16, 8, 0,  0,  8,  16, 24, 16, 8,  0, 0, 8, 0, 0,  8,  16,
                         8, 0, 0,  8, 16, 24, 16, 8,  0,  8,  16, 8, 0, 0, 8, 16, 24, 16};
  mountains(120, 24, near, 36, 6, Hex(0x3A2478));
  // An amp of 0 makes the horizon a straight line at y 120; the period has no effect then but
  // still has to be other than 0.
  Ground(cr, 5, 120, 0, 100, 0);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 118, kW, 4);
  SetColour(cr, Hex(0x2BD1C4), 0.8);
  cairo_fill(cr);
  const double left[][2] = {{0, 454}, {26, 454}, {52, 454}, {0, 428}, {26, 428}, {0, 402}};
  for (auto& b : left) PixelBlock(cr, b[0], b[1], 26, Hex(0x2BD1C4));
  const double right[][2] = {{828, 454}, {802, 454}, {776, 454}, {828, 428}, {802, 428}, {828, 402}};
  for (auto& b : right) PixelBlock(cr, b[0], b[1], 26, Hex(0x2BD1C4));
}

// ---- the trail ----

void TrailPiece(cairo_t* cr, int world, double length, double width) {
  const double mid = width / 2;
  // Marks sit in the middle of each step: a length of 96 gives t = 8, 24, 40, 56, 72 and 88.
  for (double t = kTrailStep / 2.0; t < length; t += kTrailStep) {
    switch (world) {
      case 1:  // stepping stones
        Flat(
            cr, [&](cairo_t* p) { EllipsePath(p, t + 0.8, mid + 1.8, 5.6, 4.6); }, Hex(0), 0.2);
        Blob(
            cr, [&](cairo_t* p) { EllipsePath(p, t, mid, 5.6, 4.6); }, Hex(0xF1E2B8), 1.6, nullptr);
        break;
      case 2:  // footprints in the sand, left and right
        // The sides alternate by step number: t = 8 is step 0 and goes below the middle, t = 24 is
        // step 1 and goes above it.
        Flat(
            cr, [&](cairo_t* p) { EllipsePath(p, t - 1, mid + (int(t / kTrailStep) % 2 ? -4 : 4), 5, 3.2); },
            Hex(0x9C6B2E), 0.85);
        break;
      case 3: {  // a candy stick: white with pink stripes
        auto piece = [&](cairo_t* p) { RoundRectPath(p, t - 6, mid - 4.5, 12, 9, 4.5); };
        Blob(cr, piece, kWhite, 0);
        cairo_save(cr);
        cairo_new_path(cr);
        piece(cr);
        cairo_clip(cr);
        for (double s = t - 12; s < t + 12; s += 6) {
          cairo_new_path(cr);
          cairo_move_to(cr, s, mid + 6);
          cairo_line_to(cr, s + 9, mid - 6);
          SetColour(cr, Hex(0xE5457A));
          cairo_set_line_width(cr, 2.4);
          cairo_stroke(cr);
        }
        cairo_restore(cr);
        cairo_new_path(cr);
        piece(cr);
        SetColour(cr, Hex(0x9C2650));
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
        break;
      }
      case 4:  // a running stitch of thick pink thread, across the fabric's own pale seams
        Flat(
            cr, [&](cairo_t* p) { RoundRectPath(p, t - 4.2, mid - 1.2, 10, 5, 2.5); }, Hex(0), 0.2);
        Blob(
            cr, [&](cairo_t* p) { RoundRectPath(p, t - 5, mid - 2.5, 10, 5, 2.5); }, Hex(0xE5457A), 1.4,
            nullptr);
        break;
      default:  // pixels
        PixelBlock(cr, t - 4, mid - 4, 8, Hex(0x2BD1C4));
        break;
    }
  }
}

}  // namespace

void Look_PaintMenuSky(cairo_t* cr, double w, double h) {
  cairo_save(cr);
  // The painting below uses 854 x 480 units whatever the target's size. A target of other
  // proportions gets a stretched sun and stretched clouds.
  cairo_scale(cr, w / kW, h / kH);
  Band(cr, 0, kH, kSkyTop, kSkyBottom);
  Sun(cr, 20, 14, 58, Hex(0xFFE9A6));
  const double clouds[][3] = {{690, 64, 74}, {812, 150, 44}, {128, 170, 56},
                              {420, 36, 40}, {40, 300, 40},  {818, 318, 50}};
  for (auto& c : clouds) Cloud(cr, c[0], c[1], c[2], kWhite, 0.42);
  // low hills along the bottom, dusky against the evening sky
  Land(cr, 418, 18, 520, 0.5, Mix(kSkyBottom, Hex(0xC0607A), 0.45));
  Land(cr, 448, 12, 370, 2.2, Mix(kSkyBottom, Hex(0x8A4A72), 0.5));
  cairo_restore(cr);
}

Picture Look_MenuSky() {
  Canvas c(854, 480);
  Look_PaintMenuSky(c.cr, kW, kH);
  return Take(c);
}

Picture Look_MenuPanel() {
  Canvas c(kMenuPanelWidth, kMenuPanelHeight);
  // The margin of 6 stays clear round the card and leaves room for the shadow, which lies 3 lower
  // and ends at y 261 of 264.
  const double m = 6, w = kMenuPanelWidth - 2 * m, h = kMenuPanelHeight - 2 * m;
  Flat(
      c.cr, [&](cairo_t* p) { RoundRectPath(p, m, m + 3, w, h, 28); }, Hex(0), 0.18);
  Flat(
      c.cr, [&](cairo_t* p) { RoundRectPath(p, m, m, w, h, 28); }, kInk, 0.82);
  cairo_new_path(c.cr);
  // A line is stroked half to each side of its path, so insetting by 1.5 puts the outside of a
  // 3-pixel line on the card's edge; the corner radius shrinks by the same 1.5.
  RoundRectPath(c.cr, m + 1.5, m + 1.5, w - 3, h - 3, 26.5);
  SetColour(c.cr, kWhite, 0.35);
  cairo_set_line_width(c.cr, 3);
  cairo_stroke(c.cr);
  return Take(c);
}

Picture Look_PagePicture(int world) {
  Canvas c(854, 480);
  switch (world) {
    case 2: SandScene(c.cr); break;
    case 3: CandyScene(c.cr); break;
    case 4: PatchScene(c.cr); break;
    case 5: PixelScene(c.cr); break;
    // World 1 arrives here, and so does a number outside 1 to 5.
    default: GrassScene(c.cr); break;
  }
  return Take(c);
}

Picture Look_PageTrails() {
  Canvas c(kTrailSetWidth, kTrailSetHeight);
  for (int world = 1; world <= 5; world++) {
    cairo_save(c.cr);
    cairo_translate(c.cr, (world - 1) * 104, 0);
    // The clip keeps marks at a piece's ends from spilling into the pieces beside it.
    cairo_rectangle(c.cr, 0, 0, kTrailLength, kTrailWidth);
    cairo_clip(c.cr);
    TrailPiece(c.cr, world, kTrailLength, kTrailWidth);
    cairo_restore(c.cr);
    // the vertical piece: the same pattern turned a quarter
    cairo_save(c.cr);
    cairo_translate(c.cr, (world - 1) * 104, kTrailWidth + 8);
    cairo_rectangle(c.cr, 0, 0, kTrailWidth, kTrailLength);
    cairo_clip(c.cr);
    // A point (8, 12) of the level piece lands on (12, 8), so the length now runs downwards. The
    // clip above was set before this swap and is therefore given as width x length.
    cairo_matrix_t m = {0, 1, 1, 0, 0, 0};  // swap x and y
    cairo_transform(c.cr, &m);
    TrailPiece(c.cr, world, kTrailLength, kTrailWidth);
    cairo_restore(c.cr);
  }
  return Take(c);
}
