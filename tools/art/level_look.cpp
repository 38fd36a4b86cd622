#include "tools/art/level_look.h"

#include <cmath>
#include <cstdint>

#include "tools/level_solver/room_tiles.h"

using namespace level;

namespace {

constexpr double kCell = kCellSize;

struct Style {
  Rgb floor, floor2, wall, ink, accent;
  double radius;  // rounding of a wall mass's outer corners
};

Style StyleOf(int world) {
  switch (world) {
    case 2: return {Hex(0xF0D59A), Hex(0xDDBB74), Hex(0xC98E4F), Hex(0x6E4522), Hex(0x8ED3F0), 8};
    case 3: return {Hex(0xF7B7D2), Hex(0xEE98BF), Hex(0xFFFFFF), Hex(0x9C2650), Hex(0xE5457A), 12};
    case 4: return {Hex(0x9AC7E0), Hex(0x7FB2D1), Hex(0xF5F0E6), Hex(0x3E5A7A), Hex(0xE9A6B2), 10};
    case 5: return {Hex(0x5D3FA8), Hex(0x4A3190), Hex(0x2BD1C4), Hex(0x0E5A55), Hex(0xFF5FA2), 0};
    default: return {Hex(0x7CC35A), Hex(0x5FA843), Hex(0xB7A58A), Hex(0x66563F), Hex(0xF2C84B), 9};
  }
}

// A small stable hash for the details that vary from place to place within the pattern.
uint32_t Mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}
double Unit(uint32_t h) { return (h & 0xFFFF) / 65535.0; }

// The pattern is drawn in the coordinates of the two-by-two block of cells, so it runs on from cell
// to cell: the cell at `variant` sits at ((variant & 1) * 52, (variant >> 1) * 52) of it.
void EnterPattern(cairo_t* cr, int variant) {
  cairo_translate(cr, -(variant & 1) * kCell, -(variant >> 1) * kCell);
}

// ---- floors ----

void FloorPattern(cairo_t* cr, int world) {
  const Style st = StyleOf(world);
  const double W = 2 * kCell;
  cairo_rectangle(cr, 0, 0, W, W);
  SetColour(cr, st.floor);
  cairo_fill(cr);
  switch (world) {
    case 1: {  // grass: tufts of blades and a few small flowers
      for (int i = 0; i < 14; i++) {
        uint32_t h = Mix32(1000 + i);
        double x = 4 + Unit(h) * (W - 8), y = 6 + Unit(h >> 7 ^ Mix32(i)) * (W - 10);
        cairo_new_path(cr);
        cairo_move_to(cr, x - 3, y + 3);
        cairo_line_to(cr, x - 1.5, y - 2.5);
        cairo_move_to(cr, x, y + 3);
        cairo_line_to(cr, x + 0.5, y - 3.5);
        cairo_move_to(cr, x + 3, y + 3);
        cairo_line_to(cr, x + 2.5, y - 2);
        SetColour(cr, st.floor2);
        cairo_set_line_width(cr, 1.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
      }
      const double flowers[][2] = {{22, 80}, {78, 30}, {90, 92}};
      for (auto& f : flowers) {
        for (int k = 0; k < 5; k++) {
          double a = k * 2 * M_PI / 5;
          Flat(
              cr,
              [&](cairo_t* p) {
                EllipsePath(p, f[0] + 2.2 * std::cos(a), f[1] + 2.2 * std::sin(a), 1.7, 1.7);
              },
              Hex(0xFFFFFF), 0.9);
        }
        Flat(
            cr, [&](cairo_t* p) { EllipsePath(p, f[0], f[1], 1.4, 1.4); }, st.accent);
      }
      break;
    }
    case 2: {  // sand: ripples and pebbles
      cairo_set_line_width(cr, 1.6);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      for (int i = 0; i < 6; i++) {
        double y = 9 + i * 17.3;
        double x0 = (i % 2) * 20 + 4;
        cairo_new_path(cr);
        cairo_move_to(cr, x0, y);
        cairo_curve_to(cr, x0 + 10, y - 4, x0 + 20, y + 4, x0 + 30, y);
        cairo_move_to(cr, x0 + 52, y + 2);
        cairo_curve_to(cr, x0 + 60, y - 2, x0 + 68, y + 5, x0 + 76, y + 1);
        SetColour(cr, st.floor2, 0.9);
        cairo_stroke(cr);
      }
      const double pebbles[][2] = {{40, 28}, {86, 64}, {16, 96}};
      for (auto& p : pebbles)
        Flat(
            cr, [&](cairo_t* q) { EllipsePath(q, p[0], p[1], 2.2, 1.6); }, Darker(st.floor2, 0.1));
      break;
    }
    case 3: {  // candy: sprinkles
      const uint32_t colours[] = {0xFFFFFF, 0xE5457A, 0x8ED3F0, 0xF2C84B};
      for (int i = 0; i < 16; i++) {
        uint32_t h = Mix32(3000 + i);
        double x = 5 + Unit(h) * (W - 10), y = 5 + Unit(Mix32(h)) * (W - 10), a = Unit(h >> 3) * M_PI;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, a);
        Flat(
            cr, [](cairo_t* p) { RoundRectPath(p, -3.5, -1.2, 7, 2.4, 1.2); }, Hex(colours[i % 4]), 0.95);
        cairo_restore(cr);
      }
      for (int i = 0; i < 4; i++)
        Flat(
            cr, [&](cairo_t* p) { EllipsePath(p, 26 + (i % 2) * 52, 26 + (i / 2) * 52, 9, 9); }, st.floor2,
            0.45);
      break;
    }
    case 4: {  // patchwork fabric: two shades in a checker, stitched seams along the cells
      for (int v = 0; v < 4; v++)
        if (v == 1 || v == 2) {
          cairo_rectangle(cr, (v & 1) * kCell, (v >> 1) * kCell, kCell, kCell);
          SetColour(cr, st.floor2);
          cairo_fill(cr);
        }
      double dash[] = {4, 3};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_set_line_width(cr, 1.4);
      for (int v = 0; v < 4; v++) {
        cairo_rectangle(cr, (v & 1) * kCell + 3.5, (v >> 1) * kCell + 3.5, kCell - 7, kCell - 7);
      }
      SetColour(cr, Hex(0xFFFFFF), 0.75);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
      break;
    }
    case 5: {  // pixel land: a faint grid of 13-pixel squares and a few lit pixels
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      for (int i = 0; i < 8; i++) {
        cairo_rectangle(cr, i * 13, 0, 1, W);
        cairo_rectangle(cr, 0, i * 13, W, 1);
      }
      SetColour(cr, st.floor2);
      cairo_fill(cr);
      const int lit[][2] = {{2, 1}, {5, 6}, {6, 2}, {1, 5}};
      for (auto& l : lit) {
        cairo_rectangle(cr, l[0] * 13 + 5, l[1] * 13 + 5, 4, 4);
      }
      SetColour(cr, Lighter(st.floor, 0.15));
      cairo_fill(cr);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
      break;
    }
  }
}

// ---- walls ----

constexpr double kReach = 12;  // how far a wall's shape runs on past a side it shares with a wall

// The outline of the wall mass within one cell, as a path: sides facing the floor on the cell's edge,
// sides facing walls pushed out of the cell, outer corners rounded, inner corners left square.
void WallPath(cairo_t* cr, int mask, double radius) {
  const bool n = mask & kMaskN, e = mask & kMaskE, s = mask & kMaskS, w = mask & kMaskW;
  const double l = w ? -kReach : 0, r = e ? kCell + kReach : kCell, t = n ? -kReach : 0,
               b = s ? kCell + kReach : kCell;
  cairo_new_path(cr);
  // top-left
  if (!n && !w && radius > 0)
    cairo_arc(cr, radius, radius, radius, M_PI, 1.5 * M_PI);
  else if (n && w && !(mask & kMaskNW)) {
    cairo_move_to(cr, l, 0);
    cairo_line_to(cr, 0, 0);
    cairo_line_to(cr, 0, t);
  } else
    cairo_move_to(cr, l, t);
  // top-right
  if (!n && !e && radius > 0)
    cairo_arc(cr, kCell - radius, radius, radius, 1.5 * M_PI, 2 * M_PI);
  else if (n && e && !(mask & kMaskNE)) {
    cairo_line_to(cr, kCell, t);
    cairo_line_to(cr, kCell, 0);
    cairo_line_to(cr, r, 0);
  } else
    cairo_line_to(cr, r, t);
  // bottom-right
  if (!s && !e && radius > 0)
    cairo_arc(cr, kCell - radius, kCell - radius, radius, 0, 0.5 * M_PI);
  else if (s && e && !(mask & kMaskSE)) {
    cairo_line_to(cr, r, kCell);
    cairo_line_to(cr, kCell, kCell);
    cairo_line_to(cr, kCell, b);
  } else
    cairo_line_to(cr, r, b);
  // bottom-left
  if (!s && !w && radius > 0)
    cairo_arc(cr, radius, kCell - radius, radius, 0.5 * M_PI, M_PI);
  else if (s && w && !(mask & kMaskSW)) {
    cairo_line_to(cr, 0, b);
    cairo_line_to(cr, 0, kCell);
    cairo_line_to(cr, l, kCell);
  } else
    cairo_line_to(cr, l, b);
  cairo_close_path(cr);
}

void WallTexture(cairo_t* cr, int world, int variant) {
  const Style st = StyleOf(world);
  const double W = 2 * kCell;
  cairo_save(cr);
  EnterPattern(cr, variant);
  switch (world) {
    case 1: {  // warm stones in courses, each a touch different, with mortar and a little moss
      for (int k = 0; k < 4; k++) {
        double y = k * 26, shift = (k % 2) ? 26 : 0;
        for (int j = -1; j < 3; j++) {
          double x = j * 52 + shift;
          uint32_t h = Mix32(uint32_t(k * 8 + j + 8));
          Rgb c = Mix(st.wall, Unit(h) < 0.5 ? Lighter(st.wall, 0.25) : Darker(st.wall, 0.12),
                      Unit(h >> 5) * 0.6);
          Flat(
              cr, [&](cairo_t* p) { RoundRectPath(p, x + 1.5, y + 1.5, 49, 23, 5); }, c);
          Flat(
              cr, [&](cairo_t* p) { RoundRectPath(p, x + 4, y + 3, 20, 4, 2); }, Lighter(c, 0.35), 0.6);
        }
      }
      const double moss[][2] = {{10, 50}, {70, 24}, {88, 98}};
      for (auto& m : moss) {
        Flat(
            cr,
            [&](cairo_t* p) {
              EllipsePath(p, m[0], m[1], 5, 3);
              EllipsePath(p, m[0] + 4, m[1] - 1.5, 3.5, 2.5);
            },
            Hex(0x6FAE45), 0.9);
      }
      break;
    }
    case 2: {  // sandstone: long blocks in low courses
      for (int k = 0; k < 6; k++) {
        double y = k * W / 6, shift = (k % 2) ? 30 : 0;
        for (int j = -1; j < 3; j++) {
          double x = j * 60 + shift;
          uint32_t h = Mix32(uint32_t(200 + k * 8 + j));
          Rgb c = Mix(st.wall, Lighter(st.wall, 0.2), Unit(h) * 0.7);
          Flat(
              cr, [&](cairo_t* p) { RoundRectPath(p, x + 1.5, y + 1.5, 57, W / 6 - 3, 3); }, c);
          Flat(
              cr, [&](cairo_t* p) { cairo_rectangle(p, x + 3, y + 2.5, 53, 2.5); }, Lighter(c, 0.3), 0.7);
        }
      }
      // a turquoise tile set in the stone, once in a block of four cells
      Flat(
          cr, [](cairo_t* p) { RoundRectPath(p, 64, 40, 8, 8, 2); }, StyleOf(2).accent);
      break;
    }
    case 3: {  // candy: white with pink stripes across
      cairo_rectangle(cr, 0, 0, W, W);
      SetColour(cr, st.wall);
      cairo_fill(cr);
      cairo_set_line_width(cr, 7);
      for (int i = -6; i < 8; i++) {
        cairo_move_to(cr, i * 26.0, 0);
        cairo_line_to(cr, i * 26.0 + W, W);
      }
      SetColour(cr, st.accent, 0.8);
      cairo_stroke(cr);
      // a soft shine
      Flat(
          cr, [](cairo_t* p) { RoundRectPath(p, 6, 6, 14, 5, 2.5); }, Hex(0xFFFFFF), 0.5);
      break;
    }
    case 4: {  // quilted patches: one fabric a cell, stitched round, a button in the middle
      const uint32_t fabrics[4] = {0xF5F0E6, 0xE9A6B2, 0xA8D8B9, 0xF6D285};
      double dash[] = {3.5, 3};
      for (int v = 0; v < 4; v++) {
        double x = (v & 1) * kCell, y = (v >> 1) * kCell;
        Rgb f = Hex(fabrics[v]);
        cairo_rectangle(cr, x, y, kCell, kCell);
        SetColour(cr, f);
        cairo_fill(cr);
        // the quilting: a diamond of stitches
        cairo_new_path(cr);
        cairo_move_to(cr, x + 26, y + 7);
        cairo_line_to(cr, x + 45, y + 26);
        cairo_line_to(cr, x + 26, y + 45);
        cairo_line_to(cr, x + 7, y + 26);
        cairo_close_path(cr);
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_width(cr, 1.5);
        SetColour(cr, Darker(f, 0.35));
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_rectangle(cr, x + 0.75, y + 0.75, kCell - 1.5, kCell - 1.5);
        SetColour(cr, Darker(f, 0.25));
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        Flat(
            cr, [&](cairo_t* p) { EllipsePath(p, x + 26, y + 26, 4.5, 4.5); }, Darker(f, 0.3));
        for (int k = 0; k < 4; k++)
          Flat(
              cr,
              [&](cairo_t* p) { EllipsePath(p, x + 24.5 + (k % 2) * 3, y + 24.5 + (k / 2) * 3, 0.9, 0.9); },
              f);
      }
      break;
    }
    case 5: {  // 8-bit blocks: a bevel of lit and shaded pixels in every cell
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      for (int v = 0; v < 4; v++) {
        double x = (v & 1) * kCell, y = (v >> 1) * kCell;
        cairo_rectangle(cr, x, y, kCell, kCell);
        SetColour(cr, st.wall);
        cairo_fill(cr);
        cairo_rectangle(cr, x + 4, y + 4, 44, 4);
        cairo_rectangle(cr, x + 4, y + 4, 4, 44);
        SetColour(cr, Lighter(st.wall, 0.45));
        cairo_fill(cr);
        cairo_rectangle(cr, x + 8, y + 44, 40, 4);
        cairo_rectangle(cr, x + 44, y + 8, 4, 40);
        SetColour(cr, Darker(st.wall, 0.3));
        cairo_fill(cr);
        const int dots[][2] = {{16, 16}, {28, 32}, {36, 20}, {20, 36}};
        for (auto& d : dots) cairo_rectangle(cr, x + d[0] + (v % 2) * 4, y + d[1], 4, 4);
        SetColour(cr, Darker(st.wall, 0.15));
        cairo_fill(cr);
      }
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
      break;
    }
  }
  cairo_restore(cr);
}

}  // namespace

void Look_PaintFloor(cairo_t* cr, int world, int floorMask, int variant) {
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, kCell, kCell);
  cairo_clip(cr);
  cairo_save(cr);
  EnterPattern(cr, variant);
  FloorPattern(cr, world);
  cairo_restore(cr);
  if (floorMask & 2) {
    // The drop shadow of the wall above: its shape moved 3 px down (about a quarter black).
    int above = kMaskS;  // this cell, below it, is floor; its own neighbours beside it
    if (floorMask & 1) above |= kMaskW;
    if (floorMask & 4) above |= kMaskE;
    const double radius = StyleOf(world).radius;
    for (auto [dy, alpha] : {std::pair{4.5, 0.08}, {3.0, 0.2}}) {
      cairo_save(cr);
      cairo_translate(cr, 0, dy - kCell);
      // The wall above as its own cell sees it: walls beside it where this cell has them above, and
      // the floor (this cell) below it.
      WallPath(cr, above & ~kMaskS, world == 5 ? 0 : radius);
      SetColour(cr, Hex(0), alpha);
      cairo_fill(cr);
      cairo_restore(cr);
    }
  }
  cairo_restore(cr);
}

void Look_PaintWall(cairo_t* cr, int world, int reducedMask, int variant) {
  const Style st = StyleOf(world);
  const double radius = st.radius;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, kCell, kCell);
  cairo_clip(cr);
  // The floor shows at rounded corners.
  cairo_save(cr);
  EnterPattern(cr, variant);
  FloorPattern(cr, world);
  cairo_restore(cr);
  if (!(reducedMask & kMaskN)) {
    // A wall below a floor cell gets no shadow; one below a wall is shaded by nothing either: the
    // drop shadow of walls falls only on floor (Look_PaintFloor).
  }
  WallPath(cr, reducedMask, radius);
  cairo_save(cr);
  cairo_clip_preserve(cr);
  SetColour(cr, st.wall);
  cairo_fill_preserve(cr);
  cairo_new_path(cr);
  WallTexture(cr, world, variant);
  // The shading band: light along the mass's top and left sides, dark along its bottom and right.
  if (world != 5) {
    cairo_set_line_width(cr, 5);
    cairo_save(cr);
    cairo_translate(cr, 3, 3);
    WallPath(cr, reducedMask, radius);
    SetColour(cr, Lighter(st.wall, 0.5), 0.55);
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, -3, -3);
    WallPath(cr, reducedMask, radius);
    SetColour(cr, Darker(st.wall, 0.35), 0.45);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  // The outline: 3 px inside the mass, a darker shade of the wall.
  WallPath(cr, reducedMask, radius);
  cairo_set_line_width(cr, 6);
  cairo_set_line_join(cr, world == 5 ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
  if (world == 5) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetColour(cr, st.ink);
  cairo_stroke(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  cairo_restore(cr);
  cairo_restore(cr);
}

void Look_PaintGatePosts(cairo_t* cr, int world) {
  const Style st = StyleOf(world);
  auto post = [&](double x) {
    // x: the post's left edge; 16 px wide, from the top of the cell to its foot
    Rgb body = world == 3   ? Hex(0xFFFFFF)
               : world == 4 ? st.accent
               : world == 5 ? Lighter(st.wall, 0.2)
                            : Lighter(st.wall, 0.15);
    DropShadow(cr, x + 8, 50, 10, 2.5, 0.25);
    if (world == 5) {
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      Flat(
          cr, [&](cairo_t* p) { cairo_rectangle(p, x, 4, 16, 46); }, st.ink);
      Flat(
          cr, [&](cairo_t* p) { cairo_rectangle(p, x + 2, 6, 12, 42); }, body);
      Flat(
          cr, [&](cairo_t* p) { cairo_rectangle(p, x + 2, 6, 4, 42); }, Lighter(body, 0.4));
      Flat(
          cr, [&](cairo_t* p) { cairo_rectangle(p, x - 2, 0, 20, 8); }, st.ink);
      Flat(
          cr, [&](cairo_t* p) { cairo_rectangle(p, x, 2, 16, 4); }, st.accent);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
      return;
    }
    Blob(
        cr, [&](cairo_t* p) { RoundRectPath(p, x, 4, 16, 46, 4); }, body, 3, &st.ink);
    cairo_save(cr);
    RoundRectPath(cr, x, 4, 16, 46, 4);
    cairo_clip(cr);
    if (world == 3) {  // a candy cane
      cairo_set_line_width(cr, 5);
      for (int i = -2; i < 6; i++) {
        cairo_move_to(cr, x - 4, 4 + i * 12.0);
        cairo_line_to(cr, x + 20, 16 + i * 12.0);
      }
      SetColour(cr, st.accent);
      cairo_stroke(cr);
    } else if (world == 2) {  // a turquoise band
      Flat(
          cr, [&](cairo_t* p) { cairo_rectangle(p, x, 20, 16, 7); }, st.accent);
    } else if (world == 4) {  // a ribbon with stitches
      double dash[] = {3, 2.5};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_move_to(cr, x + 8, 6);
      cairo_line_to(cr, x + 8, 48);
      SetColour(cr, Hex(0xFFFFFF), 0.9);
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
    }
    cairo_restore(cr);
    // the cap
    Blob(
        cr, [&](cairo_t* p) { RoundRectPath(p, x - 3, 0, 22, 9, 3); },
        world == 3 ? st.accent : Lighter(body, 0.1), 3, &st.ink);
    if (world == 1) {  // a climbing vine with a flower
      cairo_new_path(cr);
      cairo_move_to(cr, x + 2, 48);
      cairo_curve_to(cr, x + 16, 40, x, 28, x + 14, 16);
      SetColour(cr, Hex(0x4E9A3A));
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      for (const std::pair<double, double>& leaf :
           {std::pair{x + 11.0, 42.0}, {x + 4.0, 32.0}, {x + 11.0, 22.0}})
        Flat(
            cr, [&](cairo_t* p) { EllipsePath(p, leaf.first, leaf.second, 3, 2); }, Hex(0x5FAE45));
      Flat(
          cr, [&](cairo_t* p) { EllipsePath(p, x + 14, 15, 3, 3); }, st.accent);
    } else if (world == 4) {  // a button
      Blob(
          cr, [&](cairo_t* p) { EllipsePath(p, x + 8, 30, 5, 5); }, Hex(0xF2C84B), 1.5, &st.ink);
    }
  };
  post(kCell - 12);
  post(2 * kCell - 4);
}

Picture Look_FloorPicture(int world) {
  Canvas c(kFloorPictureSize, kFloorPictureSize);
  FloorPattern(c.cr, world);
  return {c.w, c.h, c.Pixels()};
}

Picture Look_TileSetPicture(int world) {
  Canvas c(kTileSetWidth, kTileSetHeight);
  auto place = [&](const TileRect& r, const std::function<void(cairo_t*)>& paint) {
    cairo_save(c.cr);
    cairo_translate(c.cr, r.left, r.top);
    paint(c.cr);
    cairo_restore(c.cr);
  };
  const std::vector<int>& shapes = WallShapes();
  for (int i = 0; i < kWallShapes; i++)
    for (int v = 0; v < 4; v++)
      place(WallTileRect(i, v), [&](cairo_t* cr) { Look_PaintWall(cr, world, shapes[size_t(i)], v); });
  for (int m = 0; m < kFloorShapes; m++)
    for (int v = 0; v < 4; v++)
      place(FloorTileRect(m, v), [&](cairo_t* cr) { Look_PaintFloor(cr, world, m, v); });
  place(GatePostsRect(), [&](cairo_t* cr) { Look_PaintGatePosts(cr, world); });
  Picture p{c.w, c.h, c.Pixels()};
  // Each 52 x 52 tile's edge repeated into its slot's border.
  auto at = [&](int x, int y) -> uint32_t& { return p.pixels[size_t(y) * size_t(p.width) + size_t(x)]; };
  auto bleed = [&](const TileRect& r) {
    for (int y = r.top; y < r.top + r.height; y++) {
      at(r.left - 1, y) = at(r.left, y);
      at(r.left + r.width, y) = at(r.left + r.width - 1, y);
    }
    for (int x = r.left - 1; x <= r.left + r.width; x++) {
      at(x, r.top - 1) = at(x, r.top);
      at(x, r.top + r.height) = at(x, r.top + r.height - 1);
    }
  };
  for (int i = 0; i < kWallShapes; i++)
    for (int v = 0; v < 4; v++) bleed(WallTileRect(i, v));
  for (int m = 0; m < kFloorShapes; m++)
    for (int v = 0; v < 4; v++) bleed(FloorTileRect(m, v));
  return p;
}

Picture Look_RoomPicture(const Level& lv) {
  const int world = WorldOf(lv.number);
  static Picture sets[5], floors[5];
  if (sets[world - 1].pixels.empty()) {
    sets[world - 1] = Look_TileSetPicture(world);
    floors[world - 1] = Look_FloorPicture(world);
  }
  const Picture& set = sets[world - 1];
  const Picture& floor = floors[world - 1];
  Picture room{854, 480, std::vector<uint32_t>(854 * 480)};
  for (int y = 0; y < room.height; y++)
    for (int x = 0; x < room.width; x++)
      room.pixels[size_t(y) * 854 + size_t(x)] =
          floor.pixels[size_t(y % floor.height) * size_t(floor.width) + size_t(x % floor.width)] |
          0xFF000000u;
  // Tiles by depth, deepest first, as the room draws them; straight alpha over.
  std::vector<PlacedTile> tiles = RoomTiles(lv);
  std::stable_sort(tiles.begin(), tiles.end(),
                   [](const PlacedTile& a, const PlacedTile& b) { return a.depth > b.depth; });
  for (const PlacedTile& t : tiles)
    for (int y = 0; y < t.source.height; y++)
      for (int x = 0; x < t.source.width; x++) {
        int rx = t.x + x, ry = t.y + y;
        if (rx < 0 || ry < 0 || rx >= room.width || ry >= room.height) continue;
        uint32_t s = set.pixels[size_t(t.source.top + y) * size_t(set.width) + size_t(t.source.left + x)];
        uint32_t a = s >> 24;
        if (!a) continue;
        uint32_t& d = room.pixels[size_t(ry) * 854 + size_t(rx)];
        auto ch = [&](int shift) {
          uint32_t sc = (s >> shift) & 255, dc = (d >> shift) & 255;
          return ((sc * a + dc * (255 - a) + 127) / 255) << shift;
        };
        d = 0xFF000000u | ch(16) | ch(8) | ch(0);
      }
  return room;
}
