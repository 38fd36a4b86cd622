/*
 * Draws one frame of a named sprite onto a canvas, from players, buttons and scenery up to whole
 * screens. Picture_Draw looks the sprite's draw word up in Table and calls the function found
 * there between a save and a restore of the cairo context. That function reads its options, with
 * defaults, from the SpriteSpec and turns the frame number into an animation phase, a button
 * state, a text or a page. The larger screens reuse the smaller drawers, either on their own
 * context under a transform or on small canvases that they then paste in. Nothing changes between
 * calls but the canvas.
 */
#include "tools/art/pictures.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tools/art/guide_texts.h"
#include "tools/art/level_look.h"
#include "tools/art/menu_look.h"
#include "tools/level_solver/level.h"
#include "tools/level_solver/room_tiles.h"

namespace {

// One palette for the menus, five for the worlds.
const Rgb kInk = Hex(0x3B2A4D);
const Rgb kWhite = Hex(0xFFFFFF);
// The same two sky colours stand in menu_look.cpp; the credits paint their own sky from these, so
// both places have to agree for the screens to match.
const Rgb kSkyTop = Hex(0xFFD37A), kSkyBottom = Hex(0xFF9E5E);
const Rgb kScreen = Hex(0x3A3A44);
const Rgb kOrange = Hex(0xFF9330);
const Rgb kGreen = Hex(0x5CBF4A), kTeal = Hex(0x2FA6A0), kBlue = Hex(0x3F7FD9), kRed = Hex(0xE0504A);
const Rgb kGold = Hex(0xF2C84B);
const Rgb kSkin = Hex(0xF6C9A0);

struct World {
  Rgb floor, floor2, wall, accent;
  const char* name;
};
// The row is the world number less one: row 0 is world 1. Code below also reads rows directly,
// such as the logo's ring and the first page of the guide, so the order matters.
const World kWorlds[5] = {
    {Hex(0x7CC35A), Hex(0x5FA843), Hex(0xB7A58A), Hex(0xF2C84B), "Grass land"},
    {Hex(0xF0D59A), Hex(0xDDBB74), Hex(0xC98E4F), Hex(0x8ED3F0), "Sand land"},
    {Hex(0xF7B7D2), Hex(0xEE98BF), Hex(0xFFFFFF), Hex(0xE5457A), "Candy land"},
    {Hex(0x9AC7E0), Hex(0x7FB2D1), Hex(0x6E9CC4), Hex(0xF5F0E6), "Patch land"},
    {Hex(0x5D3FA8), Hex(0x4A3190), Hex(0x2BD1C4), Hex(0xFF5FA2), "Pixel land"},
};
const World& WorldOf(const SpriteSpec& s) {
  // A missing number counts as world 1, and one outside 1 to 5 falls back to world 1 as well, so
  // the index stays inside the table.
  int w = int(s.Number("world", 1));
  return kWorlds[(w < 1 || w > 5) ? 0 : w - 1];
}

// Runs from 0 up to just under 1: ten frames give 0, 0.1 and so on to 0.9. The value 1 is left out
// because it would show the same pose as frame 0, and a loop would pause there. With no frames the
// result is 0 instead of a division by zero.
double Phase(int frame, int frames) { return frames > 0 ? double(frame) / frames : 0; }

void Rect(cairo_t* cr, double x, double y, double w, double h, Rgb c, double alpha = 1) {
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  SetColour(cr, c, alpha);
  cairo_fill(cr);
}

void Gradient(cairo_t* cr, double w, double h, Rgb top, Rgb bottom) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, g);
  // The rectangle is added to whatever path exists, so this is to be called with an empty path.
  // Its callers do so as their first step.
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// ---- the children: the boy (player one) and the girl (player two) ----

struct Kid {
  // The defaults describe the boy standing still, facing down with open eyes, so a caller sets
  // just what differs. The drawing lives in a space 52 units wide with its middle at x = 26;
  // larger children come from scaling the context.
  bool girl = false;
  int dir = 0;      // 0 down, 1 up, 2 right, 3 left
  double step = 0;  // walking phase 0..1 (one cycle)
  bool walking = false, pushing = false;
  bool blink = false;
  double breathe = 0;  // 0..1, standing
  // Multiplies the line widths inside the body, while the line round the whole child is set on its
  // own below. A caller that scales the child up lowers this one to keep its inner lines from
  // growing heavy.
  double line = 0.75;  // inner line width factor (thinner on large pictures)
  double outline = 3;  // the outline round the whole child, in pixels of the picture
};

void DrawKidBody(cairo_t* cr, const Kid& k);

void DrawKid(cairo_t* cr, const Kid& k) {
  // DrawKidBody picks its shirt colour by the same rule; the two have to agree, since the outer
  // outline is a shade of it.
  Rgb shirt = k.girl ? Hex(0xE5457A) : Hex(0x3F7FD9);
  cairo_save(cr);
  if (k.dir == 3) {  // left is right mirrored
    // Turns x into 52 - x, so the middle at 26 stays in place. DrawKidBody can thus draw each
    // sideways child as if it faced right.
    cairo_translate(cr, 52, 0);
    cairo_scale(cr, -1, 1);
  }
  // The ground shadow goes down first, outside the Silhouette call, so it lies under the child and
  // gets no outline.
  DropShadow(cr, 26, 47, 14, 3.6);
  // One dark outline round the whole child, a deep shade of the shirt's colour.
  Silhouette(
      cr, [&](cairo_t* c) { DrawKidBody(c, k); }, k.outline, Darker(shirt, 0.6));
  cairo_restore(cr);
}

void DrawKidBody(cairo_t* cr, const Kid& k) {
  Rgb shirt = k.girl ? Hex(0xE5457A) : Hex(0x3F7FD9);
  Rgb hair = k.girl ? Hex(0xD0612E) : Hex(0x6B4226);
  Rgb trousers = k.girl ? Hex(0x8A4FC7) : Hex(0x2E4A7A);
  cairo_save(cr);
  bool side = k.dir >= 2;
  // Swings between -1 and 1 once per walking cycle and drives legs and arms alike.
  double swing = k.walking ? std::sin(k.step * 2 * M_PI) : 0;
  // The absolute value makes the body rise twice per cycle, once for each stride: at step 0.25 and
  // again at 0.75 it stands 1.2 units higher. Standing, it rises by at most 0.8 with the breath.
  double bob = k.walking ? -std::fabs(std::sin(k.step * 2 * M_PI)) * 1.2 : -k.breathe * 0.8;
  double lean = k.pushing ? 2 : 0;
  // The push leans the body 2 units towards the side it faces: to the right when sideways, down
  // when facing the viewer and up when seen from behind.
  double lx = side ? lean : 0, ly = side ? 0 : (k.dir == 0 ? lean : -lean);
  // legs
  for (int i = 0; i < 2; i++) {
    // The two legs move in opposite directions. Sideways they share one place and swing 3 units to
    // either side; from the front or back they stand apart and move up and down by 1.6 instead.
    double off = (i == 0 ? 1 : -1) * swing;
    double x = side ? 22 + off * 3 : (i == 0 ? 19.5 : 26.5);
    double y = side ? 38 : 38 + off * 1.6;
    Blob(
        cr, [&](cairo_t* c) { RoundRectPath(c, x, y, 6, 8.5, 3); }, trousers, 1.6 * k.line);
    Flat(
        cr, [&](cairo_t* c) { EllipsePath(c, x + 3, y + 8.5, 3.6, 2); }, Hex(0x4A3A32));
  }
  // Legs and shoes are already drawn, so lean and bob move just the body, arms and head. Placed
  // above the legs, this shift would make the feet float off the ground with each stride.
  cairo_translate(cr, lx, bob + ly);
  auto hand = [&](double x, double y) {
    Blob(
        cr, [&](cairo_t* c) { EllipsePath(c, x, y, 3.6, 3.6); }, kSkin, 1.5 * k.line);
  };
  auto sleeve = [&](double x, double y) {
    Blob(
        cr, [&](cairo_t* c) { EllipsePath(c, x, y, 3.8, 4.2); }, shirt, 1.5 * k.line);
  };
  // hands behind the body
  if (k.pushing && k.dir == 1) {
    hand(20, 26);
    hand(32, 26);
  }
  // body: the boy's shirt, the girl's dress wider at the hem
  if (k.girl)
    Blob(
        cr,
        [](cairo_t* c) {
          cairo_move_to(c, 19, 27);
          cairo_line_to(c, 33, 27);
          cairo_curve_to(c, 36, 33, 38, 38, 38, 42);
          cairo_line_to(c, 14, 42);
          cairo_curve_to(c, 14, 38, 16, 33, 19, 27);
          cairo_close_path(c);
        },
        shirt, 2 * k.line);
  else
    Blob(
        cr, [](cairo_t* c) { RoundRectPath(c, 16, 26.5, 20, 15.5, 6); }, shirt, 2 * k.line);
  // arms
  if (!k.pushing) {
    if (side) {
      // The arm goes back while the first leg goes forward. The hand moves 4 units where the
      // sleeve moves 3, which makes the arm seem to swing from the shoulder.
      sleeve(26 - swing * 3, 32);
      hand(26 - swing * 4, 36);
    } else {
      sleeve(15.5, 31 + swing * 1.5);
      sleeve(36.5, 31 - swing * 1.5);
      hand(15, 36 + swing * 1.5);
      hand(37, 36 - swing * 1.5);
    }
  } else if (side) {
    sleeve(33, 31);
    hand(40.5, 30.5);
    hand(40.5, 35.5);
  } else if (k.dir == 0) {
    sleeve(18, 33);
    sleeve(34, 33);
    hand(21, 39.5);
    hand(31, 39.5);
  }
  // head
  double hx = 26, hy = 16.5;
  if (k.girl && k.dir != 1) {  // ponytail behind the head
    // Drawn before the head, which then covers the place where the ponytail is tied on. From
    // behind, the ponytail hangs over the hair and is drawn after it instead.
    double px = side ? 14 : 38.5, py = side ? 13 : 9;
    Blob(
        cr, [&](cairo_t* c) { EllipsePath(c, px, py, 5, 6.5); }, hair, 1.8 * k.line);
    Flat(
        cr, [&](cairo_t* c) { EllipsePath(c, side ? 18.5 : 34.5, side ? 11 : 9.5, 2.2, 2.2); },
        Hex(0xFFD84D));
  }
  Blob(
      cr, [&](cairo_t* c) { EllipsePath(c, hx, hy, 12.5, 12); }, kSkin, 2 * k.line);
  if (k.dir == 1) {
    // seen from behind: all hair
    Blob(
        cr, [&](cairo_t* c) { EllipsePath(c, hx, hy - 0.5, 12.5, 12); }, hair, 2 * k.line);
    if (k.girl) {
      Blob(
          cr, [&](cairo_t* c) { EllipsePath(c, hx, hy + 12, 4.5, 6); }, hair, 1.8 * k.line);
      Flat(
          cr, [&](cairo_t* c) { EllipsePath(c, hx, hy + 6.5, 2.4, 2.2); }, Hex(0xFFD84D));
    }
  } else {
    // hair cap (and the boy's fringe)
    Blob(
        cr,
        [&](cairo_t* c) {
          // The new sub-path keeps a stray line from joining an earlier point to the start of the
          // arc. With y growing downwards, going from pi to 2 pi passes over the top of the head,
          // from left to right; the curves then lead back to the left as the hairline.
          cairo_new_sub_path(c);
          cairo_arc(c, hx, hy, 12.5, M_PI * 1.0, M_PI * 2.0);
          if (side) {
            cairo_line_to(c, hx + 6, hy - 3);
            cairo_curve_to(c, hx, hy - 6, hx - 8, hy - 2, hx - 12.5, hy + 4);
          } else {
            cairo_curve_to(c, hx + 9, hy - 6, hx + 3, hy - 2, hx - 1, hy - 5);
            cairo_curve_to(c, hx - 4, hy - 2, hx - 10, hy - 3, hx - 12.5, hy + 2);
          }
          cairo_close_path(c);
        },
        hair, 2 * k.line);
    Rgb eye = Hex(0x2B1E2F);
    auto drawEye = [&](double x, double y) {
      // A shut eye is a short level line in the place of the pupil and its glint.
      if (k.blink) {
        cairo_new_path(cr);
        cairo_move_to(cr, x - 2, y);
        cairo_line_to(cr, x + 2, y);
        SetColour(cr, eye);
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
      } else {
        Flat(
            cr, [&](cairo_t* c) { EllipsePath(c, x, y, 1.7, 2.1); }, eye);
        Flat(
            cr, [&](cairo_t* c) { EllipsePath(c, x + 0.6, y - 0.8, 0.6, 0.6); }, kWhite);
      }
    };
    Rgb cheek = Hex(0xF28C8C);
    if (side) {
      // Only the eye and cheek on the facing side are visible. The child faces right here, since
      // left is made by the mirror in DrawKid.
      drawEye(hx + 6.5, hy + 2);
      Flat(
          cr, [&](cairo_t* c) { EllipsePath(c, hx + 5, hy + 6, 2.2, 1.4); }, cheek, 0.6);
    } else {
      drawEye(hx - 4.5, hy + 2);
      drawEye(hx + 4.5, hy + 2);
      Flat(
          cr, [&](cairo_t* c) { EllipsePath(c, hx - 7.5, hy + 5.5, 2.2, 1.4); }, cheek, 0.6);
      Flat(
          cr, [&](cairo_t* c) { EllipsePath(c, hx + 7.5, hy + 5.5, 2.2, 1.4); }, cheek, 0.6);
      cairo_new_path(cr);
      // With y growing downwards these angles trace the lower part of the circle, which gives a
      // smile.
      cairo_arc(cr, hx, hy + 5.5, 2.3, 0.15 * M_PI, 0.85 * M_PI);
      SetColour(cr, Hex(0x8A3B3B));
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
}

// The numbers are those of Kid::dir. Any other word, \"down\" included, gives 0.
int DirOf(const std::string& d) {
  if (d == "up") return 1;
  if (d == "right") return 2;
  if (d == "left") return 3;
  return 0;
}

void DrawPlayer(const SpriteSpec& s, int frame, Canvas& c) {
  Kid k;
  k.girl = s.Word("who") == "girl";
  k.dir = DirOf(s.Word("dir", "down"));
  std::string pose = s.Word("pose", "stand");
  // A pose other than \"stand\" walks, and \"push\" walks with the lean and the stretched arms
  // added.
  if (pose == "stand") {
    // Starts at 0, reaches 1 half-way through the frames and comes back to 0, smoothly at both
    // ends, so the loop has no jerk.
    k.breathe = 0.5 - 0.5 * std::cos(Phase(frame, s.frames) * 2 * M_PI);
    // The blink is tied to frame numbers and not to the phase, so a standing sprite needs at least
    // 17 frames to show it.
    k.blink = frame == 16 || frame == 17;
  } else {
    k.walking = true;
    k.pushing = pose == "push";
    k.step = Phase(frame, s.frames);
  }
  DrawKid(c.cr, k);
}

// ---- the pieces of the level ----

void DrawShadow(const SpriteSpec&, int, Canvas& c) {
  // The ellipse takes half the canvas in each direction, so the sprite's size alone decides how
  // large the shadow is.
  DropShadow(c.cr, c.w / 2.0, c.h / 2.0, c.w / 2.0, c.h / 2.0, 0.35);
}

// The heap: a rounded mound on the cell (the picture starts 13 px above it). It keeps off the cell's
// edges, so a goal tile under it still shows its frame.
void DrawHeap(const SpriteSpec&, int, Canvas& c) {
  cairo_t* cr = c.cr;
  DropShadow(cr, 26, 59, 19, 3.5);
  Rgb dirt = Hex(0xD9A05B);
  Blob(
      cr,
      [](cairo_t* p) {
        // The foot runs from x 7.5 to 44.5, about 7 units clear of either side of the 52-wide
        // cell. That margin is what lets the frame of a covered goal stay visible round the heap.
        cairo_move_to(p, 7.5, 56);
        cairo_curve_to(p, 6, 31, 13, 17, 26, 17);
        cairo_curve_to(p, 39, 17, 46, 31, 44.5, 56);
        cairo_curve_to(p, 34, 59.5, 18, 59.5, 7.5, 56);
        cairo_close_path(p);
      },
      dirt, 3);
  // pebbles and a highlight band that say "round and heavy"
  Rgb pebble = Darker(dirt, 0.25);
  // Each entry is x, y and half the width; the height is three quarters of that, so the pebbles
  // lie flat.
  const double pebbles[][3] = {{19, 41, 2.8}, {32, 35, 2.3}, {26, 50, 3}, {37, 48, 2}, {15, 51, 1.8}};
  for (auto& p : pebbles)
    Flat(
        cr, [&](cairo_t* q) { EllipsePath(q, p[0], p[1], p[2], p[2] * 0.75); }, pebble, 0.8);
  Flat(
      cr, [](cairo_t* q) { EllipsePath(q, 19, 28, 5.5, 3.2); }, kWhite, 0.35);
}

void DrawWall(const SpriteSpec&, int, Canvas& c) {
  cairo_t* cr = c.cr;
  Rgb stone = Hex(0xB7A58A);
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 1.5, 1.5, 49, 49, 5); }, stone, 3);
  cairo_set_line_width(cr, 2);
  SetColour(cr, Darker(stone, 0.3));
  // Two level joints make three rows of stones. The upright joints below are shifted from row to
  // row (26, then 14 and 38, then 26), as in a real wall, and one stroke draws them together.
  for (double y : {18.0, 34.0}) {
    cairo_move_to(cr, 4, y);
    cairo_line_to(cr, 48, y);
  }
  for (auto [x, y0, y1] :
       {std::tuple{26.0, 3.0, 18.0}, {14.0, 18.0, 34.0}, {38.0, 18.0, 34.0}, {26.0, 34.0, 49.0}}) {
    cairo_move_to(cr, x, y0);
    cairo_line_to(cr, x, y1);
  }
  cairo_stroke(cr);
}

// The goal tiles. Empty: a dark plate with a cross (first pair) or a bar (second pair): shut.
// Covered: a bright frame round the cell's edge with sparkles in its corners, which the heap standing
// on it leaves in view, and a tick in the middle: done. The frame's dark rim carries it on light floors,
// its light band on dark ones.
void DrawGoal(const SpriteSpec& s, int, Canvas& c) {
  cairo_t* cr = c.cr;
  // \"open\" is the covered look; any other state gives the shut plate. A kind of 2 selects the
  // second pair's colours and sign, and a missing kind counts as the first pair.
  bool open = s.Word("state") == "open";
  bool second = s.Number("kind", 1) == 2;
  if (open) {
    Rgb glow = second ? Hex(0x5FE3F0) : Hex(0xB4F05A);
    Rgb rim = second ? Hex(0x0F4A66) : Hex(0x24531A);
    cairo_new_path(cr);
    RoundRectPath(cr, 1.5, 1.5, 49, 49, 9);
    RoundRectPath(cr, 9.5, 9.5, 33, 33, 5);
    // With the even-odd rule the inner rectangle cuts a hole in the outer one, which leaves a
    // frame 8 units wide. The fill keeps the path, so the dark rim can then be stroked along both
    // of its edges.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    SetColour(cr, glow);
    cairo_fill_preserve(cr);
    SetColour(cr, rim);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    // The rule is put back to winding because later shapes share this context, and overlapping
    // ones would otherwise show holes.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // a light line along the band
    RoundRectPath(cr, 5.5, 5.5, 41, 41, 7);
    SetColour(cr, kWhite, 0.75);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    Flat(
        cr, [](cairo_t* p) { RoundRectPath(p, 11, 11, 30, 30, 4); }, Darker(glow, 0.15));
    // four-pointed sparkles in the corners
    for (const std::pair<double, double>& corner :
         {std::pair{6.0, 6.0}, {46.0, 6.0}, {6.0, 46.0}, {46.0, 46.0}}) {
      const double x = corner.first,
                   y = corner.second;  // named copies: lambdas capture them on every compiler
      Flat(
          cr,
          [&](cairo_t* p) {
            // Four points, each 6 units from the middle. Both control points of a curve lie close
            // to the middle, which pulls the sides inwards into a narrow star. Centred 6 units
            // from the cell's edges, the points just touch them.
            cairo_move_to(p, x, y - 6);
            cairo_curve_to(p, x + 1, y - 1, x + 1, y - 1, x + 6, y);
            cairo_curve_to(p, x + 1, y + 1, x + 1, y + 1, x, y + 6);
            cairo_curve_to(p, x - 1, y + 1, x - 1, y + 1, x - 6, y);
            cairo_curve_to(p, x - 1, y - 1, x - 1, y - 1, x, y - 6);
            cairo_close_path(p);
          },
          kWhite);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 4.5);
    SetColour(cr, kWhite);
    cairo_new_path(cr);
    cairo_move_to(cr, 18, 26.5);
    cairo_line_to(cr, 24, 32.5);
    cairo_line_to(cr, 34.5, 20);
    cairo_stroke(cr);
    return;
  }
  Rgb base = second ? Hex(0x7A5BC7) : Hex(0xD9534F);
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 4, 4, 44, 44, 9); }, Darker(base, 0.1), 3);
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 11, 11, 30, 30, 6); }, Lighter(base, 0.2), 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 4.5);
  SetColour(cr, kWhite);
  cairo_new_path(cr);
  // The sign differs as well as the colour, so the two pairs can be told apart by shape alone.
  if (second) {  // a bar: shut
    cairo_move_to(cr, 19, 26);
    cairo_line_to(cr, 33, 26);
  } else {  // a cross: shut
    cairo_move_to(cr, 20, 20);
    cairo_line_to(cr, 32, 32);
    cairo_move_to(cr, 32, 20);
    cairo_line_to(cr, 20, 32);
  }
  cairo_stroke(cr);
}

void DrawExit(const SpriteSpec&, int, Canvas& c) {
  cairo_t* cr = c.cr;
  // a round hatch with steps going down
  Blob(
      cr, [](cairo_t* p) { EllipsePath(p, 26, 27, 22, 20); }, Hex(0x8E6BD6), 3);
  Flat(
      cr, [](cairo_t* p) { EllipsePath(p, 26, 29, 16, 14); }, Hex(0x2A1F3D));
  // Each step is 5 narrower and starts 2.5 further right, so all stay centred on x = 26: 15 + 22 /
  // 2, 17.5 + 17 / 2 and 20 + 12 / 2. Getting narrower towards the bottom makes them seem to lead
  // down.
  for (int i = 0; i < 3; i++)
    Flat(
        cr, [&](cairo_t* p) { RoundRectPath(p, 15 + i * 2.5, 22 + i * 6, 22 - i * 5, 3.5, 1.5); },
        Hex(0x6D55A8), 1.0);
  Flat(
      cr, [](cairo_t* p) { EllipsePath(p, 18, 14, 6, 2.5); }, kWhite, 0.4);
}

// The gates in the top wall, 52 x 52 on their cell. The posts beside them are the walls' own, drawn in
// each world's style by the room; the gate is iron bars with a gold lock, and the world's floor shows
// between the bars. Shut, the bars fill the cell (the low gate: a fence across its lower half);
// open, they are drawn up into the top of the cell (the low gate's rails pushed aside).
void DrawGateInto(cairo_t* cr, bool open, bool low) {
  // Works on a bare context, without a SpriteSpec, so that the guide page can draw an open gate as
  // well as DrawGate.
  Rgb iron = Hex(0x4A3F5C), rim = Hex(0x2A2236), gold = Hex(0xF2C84B);
  auto bar = [&](double x, double y0, double y1) {
    Blob(
        cr, [&](cairo_t* p) { RoundRectPath(p, x - 2.5, y0, 5, y1 - y0, 2.5); }, iron, 2, &rim);
    Flat(
        cr, [&](cairo_t* p) { RoundRectPath(p, x - 1.2, y0 + 1.5, 1.2, y1 - y0 - 3, 0.6); }, kWhite, 0.35);
  };
  auto rail = [&](double y, double x0, double x1) {
    Blob(
        cr, [&](cairo_t* p) { RoundRectPath(p, x0, y - 3, x1 - x0, 6, 3); }, iron, 2, &rim);
  };
  auto lock = [&](double cx, double cy, bool unlocked) {
    cairo_new_path(cr);
    // The shackle is the upper half of a circle, stroked before the lock's body so that the body
    // hides its ends. Unlocked, it moves 3 to the right and no longer sits squarely on the lock.
    cairo_arc(cr, cx + (unlocked ? 3 : 0), cy - 3, 4.5, M_PI, 2 * M_PI);
    SetColour(cr, rim);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    Blob(
        cr, [&](cairo_t* p) { RoundRectPath(p, cx - 6.5, cy - 3, 13, 11, 2.5); }, gold, 2, &rim);
    Flat(
        cr, [&](cairo_t* p) { EllipsePath(p, cx, cy + 2, 1.6, 1.6); }, rim);
  };
  if (low) {
    if (!open) {
      DropShadow(cr, 26, 50, 24, 3, 0.2);
      // The bars go down first, then the rails across them, and the lock last, so each lies on top
      // of the one before. The other forms of the gate keep this order.
      for (double x : {6.0, 46.0}) bar(x, 24, 50);
      rail(32, 2, 50);
      rail(44, 2, 50);
      lock(26, 36, false);
    } else {
      bar(6, 24, 50);
      rail(32, 2, 12);
      rail(44, 2, 12);
      lock(7, 38, true);
    }
    return;
  }
  // Shut, the bars reach from y 3 to 51. In the open form below they end at y 9 and start at -2,
  // above the cell, so the canvas edge cuts them as if they went up into the wall.
  if (!open) {
    DropShadow(cr, 26, 51, 25, 3, 0.22);
    for (double x : {7.0, 18.5, 33.5, 45.0}) bar(x, 3, 51);
    rail(9, 2, 50);
    rail(43, 2, 50);
    lock(26, 26, false);
  } else {
    // drawn up: the bars' lower ends hang below the lintel, the lock open beside them
    for (double x : {7.0, 18.5, 33.5, 45.0}) bar(x, -2, 9);
    rail(8, 2, 50);
    lock(44, 20, true);
  }
}

void DrawGate(const SpriteSpec& s, int, Canvas& c) {
  // A state other than \"open\" is drawn shut, and a kind other than \"low\" gives the full gate.
  DrawGateInto(c.cr, s.Word("state") == "open", s.Word("kind") == "low");
}

void DrawArrow(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  // Over the opened way out, pointing up to the exit, bobbing.
  double dy = 4 * std::sin(Phase(frame, s.frames) * 2 * M_PI);
  Blob(
      cr,
      [&](cairo_t* p) {
        // The bob is 4 either way, so the tip moves between y 4 and 12 and the foot, 38 lower,
        // between 42 and 50. A canvas has to be taller than that plus the outline.
        double y = 8 + dy;
        cairo_move_to(p, 26, y);
        cairo_line_to(p, 44, y + 20);
        cairo_line_to(p, 34, y + 20);
        cairo_line_to(p, 34, y + 38);
        cairo_line_to(p, 18, y + 38);
        cairo_line_to(p, 18, y + 20);
        cairo_line_to(p, 8, y + 20);
        cairo_close_path(p);
      },
      kGold, 3);
}

// ---- buttons and menu pieces ----

// The white rounded button of the menus; pressed frames sink 3 px and darken.
void ButtonFace(cairo_t* cr, double x, double y, double w, double h, double r, Rgb face,
                const std::string& state) {
  bool held = state == "held";
  bool off = state == "off";
  // The grey face replaces the given colour before anything is drawn, so an unusable button looks
  // the same whatever its own colour is.
  if (off) face = Hex(0xC9C9CF);
  if (held) face = Darker(face, 0.1);
  double sink = held ? 3 : 0;
  // The shadow stays where it is while the face sinks towards it, and gets fainter, which gives
  // the impression of a press.
  Flat(
      cr, [&](cairo_t* p) { RoundRectPath(p, x, y + 4, w, h - 4, r); }, Hex(0x000000), held ? 0.15 : 0.3);
  // white faces take the menus' ink as their outline, coloured ones a darker shade of themselves
  bool white = face.r + face.g + face.b > 2.5 || off;
  Rgb ink = off ? Hex(0x8A8A92) : kInk;
  Blob(
      cr, [&](cairo_t* p) { RoundRectPath(p, x + 2, y + 2 + sink, w - 4, h - 8, r); }, face, 4,
      white ? &ink : nullptr);
  // This shift is left in force on purpose for the caller: the icon drawn next then sinks together
  // with the face. The restore in Picture_Draw takes it back after the sprite.
  cairo_translate(cr, 0, sink);
}

void Icon(cairo_t* cr, const std::string& icon, double cx, double cy, double size, Rgb ink) {
  // Icons are designed on a grid of 40 units round their middle: size 34 gives a scale of 0.85.
  // The line width below is set after the scaling, so strokes shrink and grow with the shapes. A
  // name that matches no branch draws nothing.
  double u = size / 40.0;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, u, u);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 5);
  SetColour(cr, ink);
  cairo_new_path(cr);
  // The head is drawn pointing right and turned by the angle. As y grows downwards, a negative
  // quarter turn points up.
  auto arrowHead = [&](double angle) {
    cairo_save(cr);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, 14, 0);
    cairo_line_to(cr, -8, -13);
    cairo_line_to(cr, -8, 13);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
  };
  // A head and rounded shoulders round (x, y), with s as scale, so the icons for one and two
  // players can share it.
  auto person = [&](double x, double y, double s, Rgb c) {
    Flat(
        cr, [&](cairo_t* p) { EllipsePath(p, x, y - 7 * s, 6 * s, 6 * s); }, c);
    Flat(
        cr,
        [&](cairo_t* p) {
          cairo_move_to(p, x - 10 * s, y + 13 * s);
          cairo_curve_to(p, x - 10 * s, y - 1 * s, x + 10 * s, y - 1 * s, x + 10 * s, y + 13 * s);
          cairo_close_path(p);
        },
        c);
  };
  if (icon == "left")
    arrowHead(M_PI);
  else if (icon == "right")
    arrowHead(0);
  else if (icon == "up")
    arrowHead(-M_PI / 2);
  else if (icon == "down")
    arrowHead(M_PI / 2);
  else if (icon == "pause") {
    cairo_rectangle(cr, -11, -13, 8, 26);
    cairo_rectangle(cr, 3, -13, 8, 26);
    cairo_fill(cr);
  } else if (icon == "restart" || icon == "undo") {
    // Undo sweeps from -0.9 pi to 0.55 pi, restart almost all the way round (1.7 pi). In both
    // cases the arrow head is placed close to where the arc starts, so changing a start angle
    // means moving the head as well.
    cairo_arc(cr, 0, 2, 12, icon == "undo" ? -M_PI * 0.9 : -M_PI * 0.35,
              icon == "undo" ? M_PI * 0.55 : M_PI * 1.35);
    cairo_stroke(cr);
    cairo_save(cr);
    if (icon == "undo") {
      cairo_translate(cr, -11, -4);
      cairo_rotate(cr, -M_PI * 0.6);
    } else {
      cairo_translate(cr, 7, -9);
      cairo_rotate(cr, -M_PI * 0.15);
    }
    cairo_move_to(cr, 8, 0);
    cairo_line_to(cr, -5, -8);
    cairo_line_to(cr, -5, 8);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
  } else if (icon == "close") {
    cairo_move_to(cr, -11, -11);
    cairo_line_to(cr, 11, 11);
    cairo_move_to(cr, 11, -11);
    cairo_line_to(cr, -11, 11);
    cairo_stroke(cr);
  } else if (icon == "check") {
    cairo_move_to(cr, -12, 0);
    cairo_line_to(cr, -3, 9);
    cairo_line_to(cr, 13, -9);
    cairo_stroke(cr);
  } else if (icon == "gear") {
    // Each tooth is drawn straight up and turned by a further 45 degrees. They reach from 8 to 16
    // units out, and the disc of radius 11 drawn afterwards covers their inner ends.
    for (int i = 0; i < 8; i++) {
      cairo_save(cr);
      cairo_rotate(cr, i * M_PI / 4);
      cairo_rectangle(cr, -4, -16, 8, 8);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    cairo_arc(cr, 0, 0, 11, 0, 2 * M_PI);
    cairo_fill(cr);
    Flat(
        cr, [](cairo_t* p) { EllipsePath(p, 0, 0, 4.5, 4.5); }, kWhite);
  } else if (icon == "star") {
    for (int i = 0; i < 10; i++) {
      // Ten points, alternately 15 and 6.5 from the middle and 36 degrees apart, beginning with a
      // tip that points straight up.
      double a = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? 6.5 : 15;
      if (i == 0)
        cairo_move_to(cr, r * std::cos(a), r * std::sin(a));
      else
        cairo_line_to(cr, r * std::cos(a), r * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_fill(cr);
  } else if (icon == "plus") {
    cairo_move_to(cr, 0, -12);
    cairo_line_to(cr, 0, 12);
    cairo_move_to(cr, -12, 0);
    cairo_line_to(cr, 12, 0);
    cairo_stroke(cr);
  } else if (icon == "thumb") {  // a thumbs-up: like and share
    RoundRectPath(cr, -13, -2, 7, 16, 2);
    cairo_fill(cr);
    cairo_move_to(cr, -4, -1);
    cairo_line_to(cr, 2, -13);
    cairo_curve_to(cr, 6, -14, 7, -10, 5, -4);
    cairo_line_to(cr, 12, -4);
    cairo_curve_to(cr, 15, -3, 14, 12, 9, 14);
    cairo_line_to(cr, -4, 14);
    cairo_close_path(cr);
    cairo_fill(cr);
  } else if (icon == "swap") {
    cairo_move_to(cr, -12, -6);
    cairo_line_to(cr, 8, -6);
    cairo_move_to(cr, 12, 6);
    cairo_line_to(cr, -8, 6);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, 10, -6);
    cairo_scale(cr, 0.5, 0.5);
    // Reuses the full arrow head at half size. The surrounding save and restore keep the shift and
    // the scale from reaching the second head.
    arrowHead(0);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, -10, 6);
    cairo_scale(cr, 0.5, 0.5);
    arrowHead(M_PI);
    cairo_restore(cr);
  } else if (icon == "one") {
    person(0, 0, 1, ink);
  } else if (icon == "two_one") {
    // The figure behind is drawn first and mixed with 35 percent white, so the one in front stands
    // out from it.
    person(-5, -1, 0.85, Mix(ink, kWhite, 0.35));
    person(5, 2, 0.85, ink);
  } else if (icon == "two_two") {
    person(-9, 0, 0.75, ink);
    person(9, 0, 0.75, ink);
  } else if (icon == "control") {  // a small gamepad: touch controls on or off
    RoundRectPath(cr, -16, -9, 32, 18, 8);
    cairo_fill(cr);
    Flat(
        cr, [](cairo_t* p) { EllipsePath(p, 8, -1, 2.5, 2.5); }, kWhite);
    Flat(
        cr, [](cairo_t* p) { EllipsePath(p, 12, 3, 2.5, 2.5); }, kWhite);
    Flat(
        cr, [](cairo_t* p) { RoundRectPath(p, -12, -1.5, 10, 3, 1); }, kWhite);
    Flat(
        cr, [](cairo_t* p) { RoundRectPath(p, -8.5, -5, 3, 10, 1); }, kWhite);
  } else if (icon == "info") {
    Flat(
        cr, [](cairo_t* p) { EllipsePath(p, 0, -11, 3.5, 3.5); }, ink);
    RoundRectPath(cr, -3.5, -4, 7, 19, 2);
    cairo_fill(cr);
  } else if (icon == "question") {
    cairo_arc(cr, 0, -5, 8, -M_PI, M_PI * 0.4);
    // Joins the end of the hook to the stem: cairo continues from the arc's last point.
    cairo_line_to(cr, 0, 6);
    cairo_stroke(cr);
    Flat(
        cr, [](cairo_t* p) { EllipsePath(p, 0, 14, 3, 3); }, ink);
  } else if (icon == "note" || icon == "note_off") {
    Flat(
        cr, [](cairo_t* p) { EllipsePath(p, -6, 9, 6, 4.5); }, ink);
    cairo_rectangle(cr, -2, -14, 4, 23);
    cairo_fill(cr);
    cairo_move_to(cr, 0, -14);
    cairo_curve_to(cr, 8, -12, 12, -8, 11, -1);
    cairo_stroke(cr);
    if (icon == "note_off") {
      // The crossing line is red in place of the given ink and comes last, so it runs over the
      // whole note.
      SetColour(cr, kRed);
      cairo_move_to(cr, -15, -15);
      cairo_line_to(cr, 15, 15);
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
}

// 70 x 70 square buttons; each frame is one state (or one icon).
void DrawIconButton(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  std::string state = s.StateOf(frame);
  std::string icon = s.Word("icon");
  // A state such as \"icon:pause\" names a picture and not a condition: the icon becomes \"pause\"
  // and the button is drawn in its normal \"up\" look. The 5 skipped characters are \"icon:\".
  if (state.rfind("icon:", 0) == 0) {
    icon = state.substr(5);
    state = "up";
  }
  // The face is written as hex digits without a prefix: \"5CBF4A\" becomes 0x5CBF4A. Text that
  // does not start with a hex number makes std::stoul throw.
  Rgb face = s.words.count("face") ? Hex(uint32_t(std::stoul(s.Word("face"), nullptr, 16))) : kWhite;
  // This style ignores the face colour and the \"off\" state; holding the button just makes the
  // dark square denser.
  if (s.Word("style") == "translucent") {  // a dark see-through square in a light frame
    Flat(
        cr, [](cairo_t* p) { RoundRectPath(p, 8, 8, 54, 54, 10); }, kWhite, 0.9);
    Flat(
        cr, [](cairo_t* p) { RoundRectPath(p, 12, 12, 46, 46, 8); }, Hex(0x202028),
        state == "held" ? 0.85 : 0.5);
    Icon(cr, icon, 35, 35, 30, kWhite);
    return;
  }
  ButtonFace(cr, 8, 8, 54, 56, 12, face, state);
  // The ink follows the brightness of the face: white adds up to 3 and gets dark ink, while 5CBF4A
  // adds up to about 1.4 and gets a white icon.
  Icon(cr, icon, 35, 34, 34,
       state == "off" ? Hex(0x8A8A92) : (face.r + face.g + face.b > 2.5 ? kInk : kWhite));
}

// Wide label buttons: the menus' white rounded button with its dark outline, lettered in a deep shade
// of the button's own colour; frames name text and state. The button stands inside the row the menus
// give it (the 230 x 50 hit box whose corner is the origin), a few pixels in from each side so that the
// selection ring (sSelecionaMenu, drawn over the same row) shows round it and stacked rows keep a gap.
void DrawLabelButton(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  Rgb accent = Hex(uint32_t(std::stoul(s.Word("face", "5CBF4A"), nullptr, 16)));
  // the box holds the face and its shadow; by default the row's hit box less 4-5 px each side, centred
  // in the selection ring, which is drawn one pixel to the left of the row
  const double shadow = 3;
  // Without numbers in the spec the box starts at the row's corner, moved in by 4 and 5. The
  // default height of 43 includes the 3 of the shadow, which leaves a face 40 high.
  double x = s.Number("x", s.originX + 4), y = s.Number("y", s.originY + 5), w = s.Number("w", 220),
         h = s.Number("h", 43) - shadow;
  std::string state = s.StateOf(frame);
  bool held = state == "held", off = state == "off";
  double sink = held ? shadow : 0;
  // the drop shadow, 3 px down; a held button has sunk onto it
  if (!held)
    Flat(
        cr, [&](cairo_t* p) { RoundRectPath(p, x, y + shadow, w, h, h / 2 - 2); }, Hex(0), 0.25);
  Rgb face = off ? Hex(0xD9D9DE) : held ? Darker(kWhite, 0.1) : kWhite;
  Rgb outline = off ? Hex(0x9A9AA2) : kInk;
  // The path is inset by 2, half of the outline's 4, so the stroke ends on the box's edge.
  Blob(
      cr, [&](cairo_t* p) { RoundRectPath(p, x + 2, y + 2 + sink, w - 4, h - 4, h / 2 - 4); }, face, 4,
      &outline);
  Rgb ink = off ? Hex(0x8A8A92) : Darker(accent, 0.35);
  if (held) ink = Darker(ink, 0.1);
  // A starting size: the loop below takes off 1 at a time until the text fits into the width less
  // 36, that is 184 for the default 220. It stops at about 8 even if the text is still too wide,
  // so it always ends.
  double size = s.Number("size", 27);
  std::string text = s.TextOf(frame);
  while (TextWidth(cr, Face::Title, size, text) > w - 36 && size > 8) size -= 1;
  // The words move by the same sink as the face. The small share of the size added to y sets them
  // slightly lower, in proportion to the lettering.
  Text(cr, Face::Title, size, text, x + w / 2, y + h / 2 + sink + size * 0.06, ink);
}

// The big buttons of the pause, end-of-level and game-mode screens: a face filled with the button's
// colour and lettered in white over a dark see-through shadow that shows along its bottom edge. Face and
// shadow fill the box (x, y, w, h) exactly: the face its top h - 6 rows, the shadow the same shape 6 rows
// lower. A held button looks as it does at rest; an "off" one is light grey with grey words, in a box
// of its own (off_x, off_y, off_w, off_h).
void DrawFilledButton(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  const bool off = s.StateOf(frame) == "off";
  Rgb face = off ? Hex(0xD3D3D9) : Hex(uint32_t(std::stoul(s.Word("face", "2FA6A0"), nullptr, 16)));
  double x = s.Number("x", 18), y = s.Number("y", 7), w = s.Number("w", 261), h = s.Number("h", 87);
  if (off) {
    // Each missing off_ number falls back to the normal box's value, so a spec can move a single
    // side.
    x = s.Number("off_x", x), y = s.Number("off_y", y), w = s.Number("off_w", w), h = s.Number("off_h", h);
  }
  // The default height of 87 gives a face of 81 rows; the shadow has the same 81 rows starting 6
  // lower, so it ends exactly at the bottom of the box.
  const double shadow = 6, faceH = h - shadow, r = 22, edge = 3;
  Flat(
      cr, [&](cairo_t* p) { RoundRectPath(p, x, y + shadow, w, faceH, r); }, Hex(0x10141C), 0.4);
  // the outline is stroked on its path's middle: the path keeps half of it inside the face's box
  Blob(
      cr,
      [&](cairo_t* p) { RoundRectPath(p, x + edge / 2, y + edge / 2, w - edge, faceH - edge, r - edge / 2); },
      face, edge);
  Rgb ink = Darker(face, 0.45);
  // Shrinks like the other labels, here to the width less 48: 213 for the default 261.
  double size = s.Number("size", 40);
  std::string text = s.TextOf(frame);
  while (TextWidth(cr, Face::Title, size, text) > w - 48 && size > 8) size -= 1;
  if (off)
    Text(cr, Face::Title, size, text, x + w / 2, y + faceH / 2 + size * 0.06, Hex(0x8A8A92));
  else
    Text(cr, Face::Title, size, text, x + w / 2, y + faceH / 2 + size * 0.06, kWhite, ink, 4);
}

// Toggles of 123 x 69: a dark rounded face with blue lettering or an icon.
void DrawToggle(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  Flat(
      cr, [&](cairo_t* p) { RoundRectPath(p, 1, 1, c.w - 2, c.h - 2, 14); }, Hex(0x9A9AA6));
  Blob(
      cr, [&](cairo_t* p) { RoundRectPath(p, 5, 5, c.w - 10, c.h - 10, 11); }, Hex(0x1E1E26), 0);
  // A frame shows either an icon or a text. For an icon the function ends early, so no text is
  // asked for.
  std::string state = s.StateOf(frame);
  if (state.rfind("icon:", 0) == 0) {
    Icon(cr, state.substr(5), c.w / 2.0, c.h / 2.0, 34, Hex(0x6FB7FF));
    return;
  }
  std::string text = s.TextOf(frame);
  // Each frame starts again from 26 and shrinks by itself, so a long word on one frame does not
  // make the other frames' words smaller.
  double size = 26;
  while (TextWidth(cr, Face::Title, size, text) > c.w - 20 && size > 8) size -= 1;
  Text(cr, Face::Title, size, text, c.w / 2.0, c.h / 2.0, Hex(0x4FA3FF), kWhite, 2);
}

// Big round buttons of 169 x 173 (help, credits): a white disc with an icon.
void DrawBigButton(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  std::string state = s.StateOf(frame);
  bool held = state == "held";
  // Disc and icon both use this shift, so they sink together, while the shadow stays and just gets
  // fainter.
  double sink = held ? 3 : 0;
  Flat(
      cr, [](cairo_t* p) { EllipsePath(p, 83, 78, 52, 52); }, Hex(0), held ? 0.15 : 0.3);
  Blob(
      cr, [&](cairo_t* p) { EllipsePath(p, 82, 72 + sink, 50, 50); }, held ? Darker(kWhite, 0.1) : kWhite, 5,
      &kInk);
  Icon(cr, s.Word("icon"), 82, 72 + sink, 56, kInk);
}

// Flags for the language choice (132 x 170): a card with the flag and the language's name.
void DrawFlagCard(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  bool lit = s.StateOf(frame) == "held";
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 4, 4, 124, 162, 16); }, lit ? Hex(0xFFF4C2) : kWhite, 4);
  cairo_save(cr);
  // The flag is painted as plain rectangles and lines that run to the edges of its box; this clip
  // rounds the corners.
  RoundRectPath(cr, 16, 20, 100, 70, 8);
  cairo_clip(cr);
  // Any word other than \"br\" gives the cross flag.
  if (s.Word("flag") == "br") {
    Rect(cr, 16, 20, 100, 70, Hex(0x229E45));
    Flat(
        cr,
        [](cairo_t* p) {
          cairo_move_to(p, 66, 26);
          cairo_line_to(p, 110, 55);
          cairo_line_to(p, 66, 84);
          cairo_line_to(p, 22, 55);
          cairo_close_path(p);
        },
        Hex(0xF8D81C));
    Flat(
        cr, [](cairo_t* p) { EllipsePath(p, 66, 55, 16, 16); }, Hex(0x2B49A3));
  } else {  // a union-style cross flag
    Rect(cr, 16, 20, 100, 70, Hex(0x24398C));
    // The white diagonals come first, then the white upright cross, then the red one. The red bars
    // are 10 wide on white bars of 16, which leaves a white border of 3 on each side.
    cairo_set_line_width(cr, 14);
    SetColour(cr, kWhite);
    cairo_move_to(cr, 16, 20);
    cairo_line_to(cr, 116, 90);
    cairo_move_to(cr, 116, 20);
    cairo_line_to(cr, 16, 90);
    cairo_stroke(cr);
    Rect(cr, 58, 20, 16, 70, kWhite);
    Rect(cr, 16, 47, 100, 16, kWhite);
    Rect(cr, 61, 20, 10, 70, Hex(0xD22B3C));
    Rect(cr, 16, 50, 100, 10, Hex(0xD22B3C));
  }
  // The clip has to be lifted before the name is written, because the name stands below the flag
  // and would be cut away.
  cairo_restore(cr);
  Text(cr, Face::Title, 20, s.TextOf(frame), 66, 128, kInk);
}

// Selection cursors: a glowing rounded frame around an inner box, edged in the menus' ink so that it
// shows on the warm sky as well as on dark screens.
void DrawCursor(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  // Goes from 1 at frame 0 down to 0.5 half-way and back, so the frame glows softly and does not
  // vanish.
  double pulse = 0.75 + 0.25 * std::cos(Phase(frame, s.frames) * 2 * M_PI);
  double inset = s.Number("inset", 3), bottom = s.Number("inset_bottom", inset), width = s.Number("width", 7);
  // One path is stroked three times, from the widest line to the narrowest: 8.5 of ink, 7 of white
  // and 3.5 of orange at the default width. Another order would bury the thinner lines, and the
  // two preserving strokes keep the path for the next one.
  RoundRectPath(cr, inset, inset, c.w - 2 * inset, c.h - inset - bottom, s.Number("radius", 14));
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  SetColour(cr, kInk, pulse);
  cairo_set_line_width(cr, width + 1.5);
  cairo_stroke_preserve(cr);
  SetColour(cr, kWhite, pulse);
  cairo_set_line_width(cr, width);
  cairo_stroke_preserve(cr);
  SetColour(cr, kOrange, pulse);
  cairo_set_line_width(cr, width / 2);
  cairo_stroke(cr);
}

// The name still has to be in Table, or Picture_Draw would report the sprite as unknown.
void DrawHitBox(const SpriteSpec&, int, Canvas&) {}  // invisible on purpose

// ---- level selection ----

void DrawLevelTile(const SpriteSpec& s, int, Canvas& c) {
  cairo_t* cr = c.cr;
  std::string kind = s.Word("kind", "level");
  // Badge and crown are drawn alone, without the tile under them, and leave early. They use the
  // tile's coordinates, so laid over a tile of the same size they fall in the right place.
  if (kind == "badge") {
    Blob(
        cr, [](cairo_t* p) { EllipsePath(p, 81.5, 81.5, 15, 15); }, kGreen, 3);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    SetColour(cr, kWhite);
    cairo_move_to(cr, 74, 82);
    cairo_line_to(cr, 79.5, 87.5);
    cairo_line_to(cr, 89, 76);
    cairo_stroke(cr);
    return;
  }
  if (kind == "crown") {
    // One outline serves three layers: a shadow moved by (2, 4), a white line of 6 round it, and
    // the gold crown on top, which covers the inner half of that white line.
    auto crown = [](cairo_t* p) {
      cairo_move_to(p, 20, 74);
      cairo_line_to(p, 18, 34);
      cairo_line_to(p, 36, 52);
      cairo_line_to(p, 52, 28);
      cairo_line_to(p, 68, 52);
      cairo_line_to(p, 86, 34);
      cairo_line_to(p, 84, 74);
      cairo_close_path(p);
    };
    cairo_save(cr);
    cairo_translate(cr, 2, 4);
    Flat(cr, crown, Hex(0), 0.4);
    cairo_restore(cr);
    cairo_new_path(cr);
    crown(cr);
    SetColour(cr, kWhite);
    cairo_set_line_width(cr, 6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    Blob(cr, crown, kGold, 2);
    for (double x : {36.0, 52.0, 68.0})
      Flat(
          cr, [&](cairo_t* p) { EllipsePath(p, x, 64, 4, 4); }, kRed);
    return;
  }
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 16.5, 16.5, 71, 71, 14); }, Hex(0xD8D8DE), 3);
  if (kind == "locked") {
    cairo_set_line_width(cr, 5);
    SetColour(cr, Hex(0xB02A2A));
    cairo_new_path(cr);
    // The lock's shackle goes first so that the body covers its ends.
    cairo_arc(cr, 52, 46, 10, M_PI, 2 * M_PI);
    cairo_stroke(cr);
    Blob(
        cr, [](cairo_t* p) { RoundRectPath(p, 37, 46, 30, 24, 5); }, Hex(0xD94040), 2.5);
    Flat(
        cr, [](cairo_t* p) { EllipsePath(p, 52, 56, 3.5, 3.5); }, Hex(0x5A1010));
    return;
  }
  std::string n = s.Word("number");
  // Numbers of three or more characters get the smaller size to stay inside the tile.
  double size = n.size() >= 3 ? 40 : 50;
  Text(cr, Face::Title, size, n, 54, 56, Hex(0), Hex(0), 3, 0.35);  // shadow
  Text(cr, Face::Title, size, n, 52, 53, kBlue, kWhite, 3.5);
}

void DrawWorldArrow(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  bool held = s.StateOf(frame) == "held";
  bool back = s.Word("dir") == "back";
  cairo_save(cr);
  if (back) {
    // Mirrors x into 52 - x, so both directions share the one arrow that points right.
    cairo_translate(cr, 52, 0);
    cairo_scale(cr, -1, 1);
  }
  Rgb face = held ? Darker(kOrange, 0.12) : kOrange;
  double sink = held ? 3 : 0;
  Blob(
      cr,
      [&](cairo_t* p) {
        cairo_move_to(p, 8, 24 + sink);
        cairo_line_to(p, 44, 54 + sink);
        cairo_line_to(p, 8, 84 + sink);
        cairo_close_path(p);
      },
      face, 4);
  cairo_restore(cr);
}

void DrawBanner(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  const World& w = WorldOf(s);
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 6, 6, 404, 92, 26); }, w.floor2, 4);
  // The name comes from the world table and is the same on each frame; the line below it is the
  // frame's own text.
  Text(cr, Face::Title, 40, w.name, 208, 38, kWhite, Darker(w.floor2, 0.5), 3);
  Text(cr, Face::UiBold, 22, s.TextOf(frame), 208, 76, Darker(w.floor2, 0.6));
}

// A title ribbon with a text per frame (pause, settings, player mode).
void DrawRibbon(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  Rgb face = Hex(uint32_t(std::stoul(s.Word("face", "FF9330"), nullptr, 16)));
  double m = 8;
  // The plate takes the middle 60 percent of the canvas height, and the corner radius follows it,
  // so one function serves ribbons of different sizes.
  Blob(
      cr, [&](cairo_t* p) { RoundRectPath(p, m, c.h * 0.2, c.w - 2 * m, c.h * 0.6, c.h * 0.2); }, face, 4);
  std::string text = s.TextOf(frame);
  // Without a size in the spec the lettering starts at 0.3 of the height, 30 on a canvas 100 high,
  // and shrinks until it fits the width less 40.
  double size = s.Number("size", c.h * 0.3);
  while (TextWidth(cr, Face::Title, size, text) > c.w - 40 && size > 8) size -= 1;
  Text(cr, Face::Title, size, text, c.w / 2.0, c.h / 2.0, kWhite, Darker(face, 0.5), 3);
}

void DrawBar(const SpriteSpec&, int, Canvas& c) {
  cairo_t* cr = c.cr;
  // The plate is 30 taller than the canvas and starts at y 10, so its lower corners fall outside
  // the picture and just the upper two look rounded.
  Flat(
      cr, [&](cairo_t* p) { RoundRectPath(p, 0, 10, c.w, c.h + 30, 36); }, kInk, 0.92);
  Rect(cr, 0, 10, c.w, 4, kOrange, 0.0);
  cairo_new_path(cr);
  // The line begins and ends 36 from the sides, the corner radius of the plate, and so stays on
  // the straight part of its top edge.
  cairo_move_to(cr, 36, 12);
  cairo_line_to(cr, c.w - 36, 12);
  SetColour(cr, kOrange);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
}

// ---- screens ----

void Zigzag(cairo_t* cr, double w, double top, double h, Rgb c) {
  cairo_new_path(cr);
  cairo_move_to(cr, 0, top + h);
  // 25 points over the width: even ones lie 14 below the top, odd ones at the top. The count of 24
  // spaces is even, so both ends are low points.
  for (int i = 0; i <= 24; i++) cairo_line_to(cr, i * w / 24, top + (i % 2 ? 0 : 14));
  // The shape continues 100 below its band, so it also fills what is left of the screen under the
  // teeth.
  cairo_line_to(cr, w, top + h + 100);
  cairo_line_to(cr, 0, top + h + 100);
  cairo_close_path(cr);
  SetColour(cr, c);
  cairo_fill(cr);
}

void DrawThanks(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  Rect(cr, 0, 0, c.w, c.h, kScreen);
  Zigzag(cr, c.w, 380, 20, kOrange);
  Text(cr, Face::Title, 96, s.TextOf(frame), c.w / 2.0, 180, kOrange, Darker(kOrange, 0.55), 4);
  Kid boy, girl;
  girl.girl = true;
  // The children are enlarged 2.2 times, so their inner lines are set thinner to balance the
  // scale.
  boy.line = girl.line = 0.6;
  boy.outline = girl.outline = 4.5;
  cairo_save(cr);
  cairo_translate(cr, 300, 262);
  // Scaling comes after the move, so 300 and 262 are screen pixels and the child then measures
  // about 114 across.
  cairo_scale(cr, 2.2, 2.2);
  DrawKid(cr, boy);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, 440, 262);
  cairo_scale(cr, 2.2, 2.2);
  DrawKid(cr, girl);
  cairo_restore(cr);
}

// The question screens' backdrop: the menus' sky and a card that holds the question (up to two lines
// of 740 pixels centred at (427, 105)), the Yes button and its label (down to y 256), with the No
// button on its top-right corner and that button's label (at (809, 95)) inside it.
void DrawSkyScreen(const SpriteSpec&, int, Canvas& c) {
  cairo_t* cr = c.cr;
  // The sky scales itself to the given size and restores the context, so the card below is again
  // placed in canvas pixels.
  Look_PaintMenuSky(cr, c.w, c.h);
  const double x = 26, y = 56, w = 816, h = 232;
  Flat(
      cr, [&](cairo_t* p) { RoundRectPath(p, x, y + 4, w, h, 30); }, Hex(0), 0.18);
  Flat(
      cr, [&](cairo_t* p) { RoundRectPath(p, x, y, w, h, 30); }, kInk, 0.86);
  cairo_new_path(cr);
  RoundRectPath(cr, x + 1.5, y + 1.5, w - 3, h - 3, 28.5);
  SetColour(cr, kWhite, 0.35);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
}

void DrawCredits(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  Gradient(cr, c.w, c.h, kSkyTop, kSkyBottom);
  Flat(
      cr, [&](cairo_t* p) { RoundRectPath(p, 97, 50, 660, 380, 30); }, kInk, 0.8);
  // Even frames are English and odd ones Portuguese. Both lists need five entries, since the loop
  // below counts to 5.
  bool pt = frame % 2 == 1;
  Text(cr, Face::Title, 44, pt ? "Créditos" : "Credits", c.w / 2.0, 105, kOrange, Darker(kOrange, 0.5), 3);
  const char* en[] = {"Game design, levels and code: the Pelmora team",
                      "Pictures drawn in code, one style for all",
                      "Music and sounds made by our own synthesiser",
                      "Fonts: Comfortaa and Lato (SIL Open Font License)", "Thank you for playing!"};
  const char* ptl[] = {"Design, fases e código: a equipe do Pelmora",
                       "Imagens desenhadas em código, num só estilo",
                       "Músicas e sons feitos pelo nosso sintetizador",
                       "Fontes: Comfortaa e Lato (SIL Open Font License)", "Obrigado por jogar!"};
  // Lines stand 48 apart, from y 175 to 367, inside the card that ends at y 430.
  for (int i = 0; i < 5; i++) Text(cr, Face::Ui, 22, pt ? ptl[i] : en[i], c.w / 2.0, 175 + i * 48, kWhite);
}

void PageDots(cairo_t* cr, int page, double cx, double cy) {
  for (int i = 0; i < 5; i++) {
    cairo_new_path(cr);
    // The dots are 24 apart with the third on cx, which centres the row. The dot of the current
    // page, counted from 0, is filled and the others are rings.
    cairo_arc(cr, cx + (i - 2) * 24, cy, 7, 0, 2 * M_PI);
    SetColour(cr, kWhite);
    if (i == page)
      cairo_fill(cr);
    else {
      cairo_set_line_width(cr, 2.5);
      cairo_stroke(cr);
    }
  }
}

// A key of the keyboard drawing; a label "icon:NAME" draws that icon (the arrow keys' arrows).
void Key(cairo_t* cr, double x, double y, double w, const std::string& label, bool used) {
  Blob(
      cr, [&](cairo_t* p) { RoundRectPath(p, x, y, w, 34, 7); }, used ? kGreen : Hex(0x8A8A96), 2);
  // Arrow keys carry a drawn arrow in place of a letter, so they do not depend on the font having
  // one.
  if (label.rfind("icon:", 0) == 0) {
    Icon(cr, label.substr(5), x + w / 2, y + 17, 24, kWhite);
    return;
  }
  // The length is counted in bytes. Single letters get the large size and words the small one, so
  // that \"Backspace\" fits a key 90 wide.
  double size = label.size() > 2 ? 13 : 17;
  Text(cr, Face::UiBold, size, label, x + w / 2, y + 16, kWhite);
}

void Gamepad(cairo_t* cr, double cx, double cy, double s, Rgb body, const std::string& label) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // From here to the restore the pad is drawn round the origin in its own units, 140 wide and 70
  // high, so s sets the size of the whole pad.
  cairo_scale(cr, s, s);
  // the shoulder buttons behind the body's top corners
  for (int side : {-1, 1})
    Blob(
        cr, [&](cairo_t* p) { RoundRectPath(p, side < 0 ? -62 : 30, -42, 32, 14, 6); }, Darker(body, 0.75),
        2);
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, -70, -35, 140, 70, 35); }, body, 3);
  Flat(
      cr, [](cairo_t* p) { RoundRectPath(p, -52, -6, 34, 12, 3); }, kScreen);
  Flat(
      cr, [](cairo_t* p) { RoundRectPath(p, -41, -17, 12, 34, 3); }, kScreen);
  // two sticks under the middle
  for (double x : {-11.0, 11.0}) {
    Flat(
        cr, [&](cairo_t* p) { EllipsePath(p, x, 20, 8, 8); }, kScreen);
    Flat(
        cr, [&](cairo_t* p) { EllipsePath(p, x, 20, 5, 5); }, Darker(body, 0.6));
  }
  // face buttons Y (top), B (right), A (bottom), X (left); start and back in the middle
  const double b[][2] = {{40, -12}, {52, 0}, {40, 12}, {28, 0}};
  // In the same order as the positions above: top, right, bottom, left. The two lists are paired
  // by index.
  const char* letters[] = {"Y", "B", "A", "X"};
  for (int i = 0; i < 4; i++) {
    Flat(
        cr, [&](cairo_t* q) { EllipsePath(q, b[i][0], b[i][1], 6, 6); }, kGreen);
    Text(cr, Face::UiBold, 8, letters[i], b[i][0], b[i][1], kWhite);
  }
  for (double x : {-9.0, 9.0})
    Flat(
        cr, [&](cairo_t* p) { RoundRectPath(p, x - 5, -22, 10, 6, 3); }, kGreen);
  cairo_restore(cr);
  // the shoulder buttons' names, above them
  for (int side : {-1, 1})
    Text(cr, Face::UiBold, 8 * s, side < 0 ? "LB" : "RB", cx + side * 46 * s, cy - 49 * s, kWhite);
  // Written after the restore, so the size stays 18 for a pad of any scale. The place is still
  // reckoned from the pad: 35 * s is its lower edge, and the label stands 22 below that.
  if (!label.empty()) Text(cr, Face::UiBold, 18, label, cx, cy + 35 * s + 22, kWhite);
}

// "LB: undo   B: restart ..." from the gamepad table, from entry `first` to `last` (inclusive).
std::string PadButtonsLine(bool pt, size_t first, size_t last) {
  std::string line;
  // The second condition stops at the table's end, so a `last` beyond it gives a shorter line.
  // Nothing is added when `first` is already past it.
  for (size_t i = first; i <= last && i < std::size(guide::kLevelButtons); i++) {
    const guide::PadButton& b = guide::kLevelButtons[i];
    line += std::string(line.empty() ? "" : "   ") + b.button + ": " + (pt ? b.pt : b.en);
  }
  return line;
}

// A few cells of a level room as the game draws them ('#' wall, '.' floor, 'G' the gate's cell with
// its posts; outside the rows counts as wall), the top-left cell at the origin.
void MiniRoom(cairo_t* cr, const std::vector<std::string>& rows, int world) {
  // The width is taken from the first row, so there has to be at least one row, and the others
  // must be at least as long.
  int h = int(rows.size()), w = int(rows[0].size());
  auto wall = [&](int c, int r) {
    // The order of the tests matters: the text is read only when the cell lies inside the room.
    return c < 0 || r < 0 || c >= w || r >= h || rows[size_t(r)][size_t(c)] == '#';
  };
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      cairo_save(cr);
      cairo_translate(cr, c * 52, r * 52);
      int variant = level::VariantOf(c, r);
      if (wall(c, r)) {
        // Collects one bit for each of the eight neighbours that is wall, so the wall painter can
        // join this piece to those beside it.
        int mask = 0;
        const int offs[8][3] = {{0, -1, level::kMaskN}, {1, -1, level::kMaskNE}, {1, 0, level::kMaskE},
                                {1, 1, level::kMaskSE}, {0, 1, level::kMaskS},   {-1, 1, level::kMaskSW},
                                {-1, 0, level::kMaskW}, {-1, -1, level::kMaskNW}};
        for (auto& o : offs)
          if (wall(c + o[0], r + o[1])) mask |= o[2];
        Look_PaintWall(cr, world, level::ReduceWallMask(mask), variant);
      } else {
        // Bit 1 is the wall up to the left, 2 the one straight above and 4 the one up to the
        // right. The top row passes 0 instead, because outside counts as wall and would give it 7.
        int above = (wall(c - 1, r - 1) ? 1 : 0) | (wall(c, r - 1) ? 2 : 0) | (wall(c + 1, r - 1) ? 4 : 0);
        Look_PaintFloor(cr, world, r == 0 ? 0 : above, variant);
      }
      cairo_restore(cr);
    }
  // The posts need a pass of their own after all cells are down. They start one cell left of the
  // gate, so in a single pass the cell to its right would be painted over them.
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++)
      if (rows[size_t(r)][size_t(c)] == 'G') {
        cairo_save(cr);
        cairo_translate(cr, (c - 1) * 52, r * 52);
        Look_PaintGatePosts(cr, world);
        cairo_restore(cr);
      }
}

void PaintCanvas(cairo_t* cr, Canvas& c, double x, double y) {
  // x and y are in the caller's current units, so a pasted canvas moves and scales with the room
  // it belongs to.
  cairo_set_source_surface(cr, c.surface, x, y);
  cairo_paint(cr);
}

// The five pages of the tutorial and of the help (even frames English, odd Portuguese).
void DrawGuidePage(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  bool pt = frame % 2 == 1;
  // Frame 7, for example, is page 3 in Portuguese. The title lists hold five pages, so frames run
  // from 0 to 9.
  int page = frame / 2;
  bool help = s.Word("kind") == "help";
  if (help) {
    Rect(cr, 0, 0, c.w, c.h, kScreen);
  } else {
    // The tutorial comes between the game-mode screen and the first level: the menus' sky round a
    // card in the menus' ink, as on the question screens.
    Look_PaintMenuSky(cr, c.w, c.h);
    // The card leaves 10 pixels of sky on each side. The light line below is inset by half its
    // width, so that it ends on the card's edge.
    const double m = 10;
    Flat(
        cr, [&](cairo_t* p) { RoundRectPath(p, m, m + 3, c.w - 2 * m, c.h - 2 * m, 30); }, Hex(0), 0.18);
    Flat(
        cr, [&](cairo_t* p) { RoundRectPath(p, m, m, c.w - 2 * m, c.h - 2 * m, 30); }, kInk, 0.9);
    cairo_new_path(cr);
    RoundRectPath(cr, m + 1.5, m + 1.5, c.w - 2 * m - 3, c.h - 2 * m - 3, 28.5);
    SetColour(cr, kWhite, 0.35);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
  const char* titlesEn[] = {"How to play", "Keyboard", "One gamepad, one player", "One gamepad, two players",
                            "Two gamepads"};
  const char* titlesPt[] = {"Como jogar", "Teclado", "Um controle, um jogador", "Um controle, dois jogadores",
                            "Dois controles"};
  Text(cr, Face::Title, 40, pt ? titlesPt[page] : titlesEn[page], c.w / 2.0, 48, kOrange,
       Darker(kOrange, 0.5), 2);
  Rgb light = Hex(0xE8E8F0);
  if (page == 0) {
    const char* en[] = {"Push every heap onto a goal", "Goals open the gate", "Walk to the exit",
                        "Stuck? Undo or restart"};
    const char* ptx[] = {"Empurre os montes até os alvos", "Os alvos abrem o portão", "Vá até a saída",
                         "Preso? Desfaça ou recomece"};
    for (int i = 0; i < 4; i++) {
      // Four columns 212 apart, at x 110, 322, 534 and 746.
      double cx = 110 + i * 212, cy = 170;
      Flat(
          cr, [&](cairo_t* p) { EllipsePath(p, cx, cy, 62, 62); }, kWorlds[0].floor);
      cairo_new_path(cr);
      cairo_arc(cr, cx, cy, 62, 0, 2 * M_PI);
      SetColour(cr, kWhite);
      cairo_set_line_width(cr, 4);
      cairo_stroke(cr);
      cairo_save(cr);
      cairo_new_path(cr);
      // The ring is 4 wide on a radius of 62, so it covers 60 to 64. Clipping at 60 lets the
      // picture reach the ring without painting over it.
      cairo_arc(cr, cx, cy, 60, 0, 2 * M_PI);
      cairo_clip(cr);
      cairo_translate(cr, cx - 26, cy - 30);
      if (i == 0) {
        // The child moves 20 to the left, and the heap stands 40 to the right of it. The further
        // -13 is needed because the heap's canvas begins 13 above its cell.
        cairo_translate(cr, -20, 4);
        Kid k;
        k.dir = 2;
        k.pushing = true;
        DrawKid(cr, k);
        cairo_translate(cr, 40, -13);
        Canvas heap(52, 65);
        DrawHeap(s, 0, heap);
        cairo_set_source_surface(cr, heap.surface, 0, 0);
        cairo_paint(cr);
      } else if (i == 1 || i == 2) {
        // What the player sees: the heaps on their goals and the gate open in the top wall (2); the
        // arrow over the open gate, the way out (3).
        cairo_restore(cr);
        // The shared origin does not suit a scaled room, so the first state was closed and a new
        // one is opened with the same clip. The restore after the branches then closes this one,
        // and saves and restores stay in balance.
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, 60, 0, 2 * M_PI);
        cairo_clip(cr);
        double scale = i == 1 ? 0.8 : 0.74;
        int rows = i == 1 ? 2 : 3;
        // The room is 3 cells wide, so half of it is 78, and half its height is 26 for each row.
        // At scale 0.8 two rows measure about 125 x 83 and sit in the middle of the circle.
        cairo_translate(cr, cx - 78 * scale, cy - 26 * rows * scale + (i == 1 ? 4 : 0));
        cairo_scale(cr, scale, scale);
        // An empty spec is enough for the heap, which does not read it. The goal needs words and
        // numbers of its own, set below.
        SpriteSpec none;
        Canvas gate(52, 52), heap(52, 65), goal(52, 52);
        DrawGateInto(gate.cr, true, false);
        DrawHeap(none, 0, heap);
        SpriteSpec covered;
        covered.words["state"] = "open";
        // Kind 2 with the state \"open\" shows the second pair's goal in its covered look.
        covered.numbers["kind"] = 2;
        DrawGoal(covered, 0, goal);
        if (i == 1) {
          MiniRoom(cr, {"#G#", "..."}, 1);
          PaintCanvas(cr, gate, 52, 0);
          // The outer two cells of the lower row get a goal with a heap on top. The heap goes up
          // by 13 because its canvas starts above the cell.
          for (double x : {0.0, 104.0}) {
            PaintCanvas(cr, goal, x, 52);
            PaintCanvas(cr, heap, x, 52 - 13);
          }
        } else {
          MiniRoom(cr, {"#.#", "#G#", "..."}, 1);
          PaintCanvas(cr, gate, 52, 52);
          Canvas arrow(52, 57);
          SpriteSpec a;
          // Frame 0 has the phase 0, so the arrow is drawn at rest in the middle of its bob.
          a.frames = 10;
          DrawArrow(a, 0, arrow);
          PaintCanvas(cr, arrow, 52, 0);
          Kid k;
          k.dir = 1;
          k.walking = true;
          // A quarter of the cycle is the widest stride, which reads best in a still picture.
          k.step = 0.25;
          cairo_translate(cr, 52, 104);
          DrawKid(cr, k);
        }
      } else {
        Icon(cr, "undo", 26, 30, 40, kWhite);
      }
      // Lifts the circle's clip. The number badge sits on the ring and would be cut off if it were
      // drawn before this.
      cairo_restore(cr);
      Flat(
          cr, [&](cairo_t* p) { EllipsePath(p, cx - 48, cy - 48, 16, 16); }, kOrange);
      Text(cr, Face::Title, 20, std::to_string(i + 1), cx - 48, cy - 48, kWhite);
      // A width of 190 in columns 212 apart keeps the texts of neighbouring steps from touching.
      TextBlock(cr, Face::Ui, 20, pt ? ptx[i] : en[i], cx, 265, 190, light);
      if (i < 3) {
        cairo_save(cr);
        cairo_translate(cr, cx + 106, cy);
        Icon(cr, "right", 0, 0, 22, kOrange);
        cairo_restore(cr);
      }
    }
  } else if (page == 1) {
    // the keyboard, with the keys the game uses in green
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    // A letter found in this string gets a green key. It has to agree with the keys named in the
    // help lines below.
    std::string used = "WASDPZUT";
    for (int r = 0; r < 3; r++)
      for (int i = 0; rows[r][i]; i++) {
        std::string k(1, rows[r][i]);
        // Keys are 36 wide and 40 apart, and each row starts 20 further right than the one above,
        // as on a real keyboard.
        Key(cr, 60 + r * 20 + i * 40, 110 + r * 42, 36, k, used.find(rows[r][i]) != std::string::npos);
      }
    Key(cr, 120, 236, 200, pt ? "Espaço" : "Space", true);
    Key(cr, 470, 110, 90, "Backspace", true);
    Key(cr, 470, 152, 90, "Enter", true);
    Key(cr, 640, 194, 36, "icon:up", true);
    Key(cr, 600, 236, 36, "icon:left", true);
    Key(cr, 640, 236, 36, "icon:down", true);
    Key(cr, 680, 236, 36, "icon:right", true);
    const char* en[] = {
        "W A S D: player 1   Arrows: player 2 and menus", "Z: undo player 1   U: undo player 2   T: restart",
        "P: one or two players   Backspace: back", "Enter: pause or confirm   Space: confirm"};
    const char* ptx[] = {"W A S D: jogador 1   Setas: jogador 2 e menus",
                         "Z: desfaz jogador 1   U: desfaz jogador 2   T: recomeça",
                         "P: um ou dois jogadores   Backspace: voltar",
                         "Enter: pausa ou confirma   Espaço: confirma"};
    for (int i = 0; i < 4; i++) Text(cr, Face::Ui, 19, pt ? ptx[i] : en[i], c.w / 2.0, 300 + i * 26, light);
  } else {
    Rgb blue = Hex(0x4F7FD9), pink = Hex(0xE5457A);
    // The pages for gamepads, 2 to 4, share this branch and differ in the pads drawn here and in
    // the lines of text chosen below.
    if (page == 2) {
      Gamepad(cr, c.w / 2.0, 190, 1.6, blue, pt ? "Jogador 1" : "Player 1");
    } else if (page == 3) {
      Gamepad(cr, c.w / 2.0, 190, 1.6, blue, pt ? "Jogadores 1 e 2" : "Players 1 and 2");
    } else {
      Gamepad(cr, 280, 190, 1.3, blue, pt ? "Jogador 1" : "Player 1");
      Gamepad(cr, 574, 190, 1.3, pink, pt ? "Jogador 2" : "Player 2");
    }
    // What each button does in a level, as the game's pads work (player one's pad leads).
    std::vector<std::string> lines;
    if (page == 2) {
      // The numbers are first and last entries of the button table. The single-player page goes
      // through entries 0 to 4; the pages for two players start at 1, since their own lines
      // already tell which button undoes. A new order in the table changes what these lines say.
      lines = {(pt ? "Analógico esquerdo ou direcional: andar   " : "Left stick or D-pad: walk   ") +
                   PadButtonsLine(pt, 0, 1),
               PadButtonsLine(pt, 2, 4),
               pt ? "Nos menus: A confirma, B volta" : "In the menus: A confirms, B goes back"};
    } else if (page == 3) {
      lines = {pt ? "Jogador 1: analógico esquerdo ou direcional, LB desfaz"
                  : "Player 1: left stick or D-pad, LB undoes",
               pt ? "Jogador 2: analógico direito, RB desfaz" : "Player 2: right stick, RB undoes",
               PadButtonsLine(pt, 1, 4)};
    } else {
      lines = {pt ? "Cada controle: analógico esquerdo ou direcional anda, LB desfaz"
                  : "Each gamepad: left stick or D-pad walks, LB undoes",
               (pt ? "Controle 1:   " : "Gamepad 1:   ") + PadButtonsLine(pt, 1, 4)};
    }
    for (size_t i = 0; i < lines.size(); i++)
      Text(cr, Face::Ui, 19, lines[i], c.w / 2.0, 322 + double(i) * 26, light);
    // The tutorial's last page points to where its pages can be seen again; the help screen, which
    // is that place, has its close button there.
    if (page == 4 && !help) {
      Blob(
          cr, [](cairo_t* p) { EllipsePath(p, 800, 48, 24, 24); }, kWhite, 3);
      Icon(cr, "question", 800, 48, 26, kInk);
      std::string note =
          pt ? "ajuda a qualquer hora: pausa → como jogar" : "help any time: pause → how to play";
      // Ends at x 830: the text's width is measured and subtracted to find its start, so both
      // languages line up on the right.
      TextLeft(cr, Face::Ui, 15, note, 830 - TextWidth(cr, Face::Ui, 15, note), 90, light);
    }
  }
  // Shared by the help and the tutorial; what follows differs, as the help pages can be turned
  // both ways while the tutorial goes forward.
  PageDots(cr, page, c.w / 2.0, 448);
  if (help) {
    std::string label = (pt ? "página " : "page ") + std::to_string(page + 1) + "/5";
    Icon(cr, "left", 640, 420, 18, kOrange);
    Text(cr, Face::UiBold, 20, label, 712, 420, kWhite);
    Icon(cr, "right", 784, 420, 18, kOrange);
  } else {
    std::string label =
        pt ? (page == 4 ? "aperte Start ou Enter para jogar" : "aperte Start ou Enter para continuar")
           : (page == 4 ? "press Start or Enter to play" : "press Start or Enter to continue");
    // Right-aligned 20 from the edge, in the same way as the note above: the start is the end less
    // the measured width.
    TextLeft(cr, Face::UiBold, 18, label, c.w - 20 - TextWidth(cr, Face::UiBold, 18, label), 412, kWhite);
  }
}

void DrawEndOfLevel(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  // A see-through veil, so the finished level stays visible behind the badge.
  Rect(cr, 0, 0, c.w, c.h, Hex(0x1E1830), 0.6);
  // The end-of-level menu's three buttons stand in the middle of the screen (from a quarter of the
  // room's height to about 0.7 of it): the badge goes in the band above them, the stars below.
  const double badgeY = 8, badgeH = 80, starsY = 405;
  // rays behind the badge
  cairo_save(cr);
  cairo_translate(cr, c.w / 2.0, badgeY + badgeH / 2);
  for (int i = 0; i < 16; i++) {
    // The turns add up: 16 times 22.5 degrees is a full circle. All rays go into one path that is
    // filled once, so they do not grow denser where they meet in the middle.
    cairo_rotate(cr, M_PI / 8);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, -30, -400);
    cairo_line_to(cr, 30, -400);
    cairo_close_path(cr);
  }
  SetColour(cr, kGold, 0.18);
  cairo_fill(cr);
  cairo_restore(cr);
  Blob(
      cr, [&](cairo_t* p) { RoundRectPath(p, c.w / 2.0 - 250, badgeY, 500, badgeH, 30); }, kOrange, 5);
  Text(cr, Face::Title, 42, s.TextOf(frame), c.w / 2.0, badgeY + badgeH / 2, kWhite, Darker(kOrange, 0.5), 3);
  for (int i = 0; i < 3; i++) {
    cairo_save(cr);
    // The stars are 70 apart round the middle, and the centre one stands 8 higher.
    cairo_translate(cr, c.w / 2.0 + (i - 1) * 70, starsY + (i == 1 ? -8 : 0));
    Icon(cr, "star", 0, 0, 54, kGold);
    cairo_restore(cr);
  }
}

// ---- title, logo, covers, weather ----

void DrawTitle(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  int last = s.frames - 1;
  // Divided by the last frame's number, so the final frame reaches exactly 1 and the letters come
  // to rest. A sprite of one frame shows the finished title.
  double t = last > 0 ? std::min(1.0, double(frame) / last) : 1.0;
  const std::string word = s.Word("text", "Pelmora");
  // letters drop in one after another and settle with a small bounce
  double size = 118;
  // The whole word is measured first to find where its first letter has to start for the word to
  // be centred.
  double total = TextWidth(cr, Face::Title, size, word);
  double x = c.w / 2.0 - total / 2;
  const Rgb colours[] = {Hex(0x7CC35A), Hex(0xF0B43C), Hex(0xEE6FA5), Hex(0x5FA8D8), Hex(0x8E6BD6)};
  Blob(
      cr, [&](cairo_t* p) { RoundRectPath(p, 20, 60, c.w - 40, 170, 60); }, kWhite, 5, &kInk);
  for (size_t i = 0; i < word.size(); i++) {
    // Takes one byte at a time, so the word has to be plain ASCII; an accented letter would be
    // split.
    std::string ch = word.substr(i, 1);
    // Letter i starts at 0.08 * i and needs 0.45 of the time. In a word of seven letters the last
    // one runs from 0.48 to 0.93 and is home before the end. With eight it would need until 1.01
    // and stop just short.
    double start = 0.08 * double(i), local = std::clamp((t - start) / 0.45, 0.0, 1.0);
    // The fall from 160 above slows down as it nears its place, and the bounce adds a hump of up
    // to 12 that is gone on arrival.
    double drop = (1 - local) * (1 - local);
    double bounce = local < 1 ? std::sin(local * M_PI) * 12 : 0;
    double y = 145 - drop * 160 - bounce;  // settles in the middle of the plate
    // A letter is fully visible after a third of its own time, while it is still falling.
    double alpha = std::min(1.0, local * 3);
    Rgb col = colours[i % 5];
    // The text is placed by its middle, so half the letter's width is added here and the whole
    // width after it, to reach the next letter.
    Text(cr, Face::Title, size, ch, x + TextWidth(cr, Face::Title, size, ch) / 2, y, col, Darker(col, 0.5), 5,
         alpha);
    x += TextWidth(cr, Face::Title, size, ch);
  }
  // The picture serves both languages, so it carries the name alone.
}

void DrawLogo(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  double a = Phase(frame, s.frames) * 2 * M_PI;
  double cx = 108, cy = 138;
  // a heap-shaped mark over a spinning ring of five world colours
  for (int i = 0; i < 5; i++) {
    // The five balls are 72 degrees apart and make one full turn over all frames, so the loop
    // closes. Their path is a flat ellipse of 78 by 36. They are drawn before the heap, which
    // hides them where they pass behind it.
    double ang = a + i * 2 * M_PI / 5;
    Blob(
        cr,
        [&](cairo_t* p) { EllipsePath(p, cx + 78 * std::cos(ang), cy - 30 + 36 * std::sin(ang), 12, 12); },
        kWorlds[i].floor, 3);
  }
  Blob(
      cr,
      [&](cairo_t* p) {
        cairo_move_to(p, cx - 60, cy + 20);
        cairo_curve_to(p, cx - 60, cy - 60, cx - 20, cy - 100, cx, cy - 100);
        cairo_curve_to(p, cx + 20, cy - 100, cx + 60, cy - 60, cx + 60, cy + 20);
        cairo_close_path(p);
      },
      Hex(0xD9A05B), 5);
  Flat(
      cr, [&](cairo_t* p) { EllipsePath(p, cx - 22, cy - 66, 12, 6); }, kWhite, 0.4);
}

void DrawName(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  double t = std::min(1.0, double(frame) / std::max(1, s.frames - 1));
  Text(cr, Face::Title, 30, "kq", c.w / 2.0, 24, kWhite, kInk, 2, t);
  // The second line waits for the first: its opacity stays 0 until t = 0.5, is 0.5 at t = 0.75 and
  // reaches 1 at the end.
  Text(cr, Face::UiBold, 15, "studio", c.w / 2.0, 50, kGold, {}, 0, std::clamp(t * 2 - 1, 0.0, 1.0));
}

void DrawLogoBackground(const SpriteSpec&, int, Canvas& c) {
  Gradient(c.cr, c.w, c.h, Hex(0x2A2140), Hex(0x120E1E));
  // The glow is placed in fixed pixels, with its middle at x 427, half of a screen 854 wide.
  cairo_pattern_t* g = cairo_pattern_create_radial(427, 220, 0, 427, 220, 420);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.83, 0.48, 0.25);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.83, 0.48, 0);
  cairo_set_source(c.cr, g);
  cairo_paint(c.cr);
  cairo_pattern_destroy(g);
}

void DrawRain(const SpriteSpec&, int frame, Canvas& c) {
  // Exact uniform fills (darkening, and a light flash in the middle frame), written as straight
  // pixels: through cairo's premultiplied ones the faint flash would lose its colour.
  uint32_t pixel = frame == 2 ? 0x0FC0C0C2u : (frame == 1 || frame == 3) ? 0x4C656565u : 0x4C000000u;
  // One value for each pixel, alpha in the top byte, so the list has to hold width * height
  // entries. Frame 2 is the flash, frames 1 and 3 are a grey veil and any other frame is a black
  // one.
  c.exact.assign(size_t(c.w) * size_t(c.h), pixel);
}

void DrawSunRays(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  double turn = Phase(frame, s.frames) * (M_PI / 12);
  for (int i = 0; i < 7; i++) {
    // The rays start at the canvas's top-left corner, 6 degrees wide and about 13 degrees apart.
    // Seven of them fan out from the right edge towards straight down.
    double a0 = turn + i * (M_PI / 14), a1 = a0 + M_PI / 30;
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, 600 * std::cos(a0), 600 * std::sin(a0));
    cairo_line_to(cr, 600 * std::cos(a1), 600 * std::sin(a1));
    cairo_close_path(cr);
    // The light is gone at 460 from the corner, while the triangles reach to about 600, so their
    // far ends do not show as an edge.
    cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 0, 0, 0, 460);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.95, 0.7, 0.45);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.95, 0.7, 0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  }
}

void DrawCoverKid(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  Kid k;
  k.girl = s.Word("who") == "girl";
  k.breathe = 0.5 - 0.5 * std::cos(Phase(frame, s.frames) * 2 * M_PI);
  // Shuts the eyes for the last frame but one, whatever the number of frames.
  k.blink = frame == s.frames - 2;
  bool final = s.Word("kind") == "final";
  cairo_save(cr);
  // The child's middle is at 26 in its own units, so taking off 26 * 7.4 puts it on x 199 of the
  // canvas.
  cairo_translate(cr, 199 - 26 * 7.4, 10);
  cairo_scale(cr, 7.4, 7.4);
  // The widths grow with the scale: a line of 2 becomes 2 * 0.25 * 7.4, about 3.7 pixels.
  k.line = 0.25;
  k.outline = 5;  // 4-5 px outlines on large menu characters
  if (final) {    // waving: the whole child hops
    // The hop comes after the scaling, so 2 units are about 15 pixels. The absolute value gives
    // two hops in each loop.
    cairo_translate(cr, 0, -std::fabs(std::sin(Phase(frame, s.frames) * 2 * M_PI)) * 2);
  }
  DrawKid(cr, k);
  cairo_restore(cr);
}

// ---- scenery ----

void Bush(cairo_t* cr, double cx, double cy, double r, Rgb c) {
  Blob(
      cr,
      [&](cairo_t* p) {
        EllipsePath(p, cx - r * 0.55, cy + r * 0.1, r * 0.6, r * 0.55);
        EllipsePath(p, cx + r * 0.55, cy + r * 0.1, r * 0.6, r * 0.55);
        EllipsePath(p, cx, cy - r * 0.3, r * 0.7, r * 0.65);
      },
      c, 3);
}

// The interior obstacles: 52 x 104 with the origin on the lower cell, which they stand on; they
// reach no more than a sliver into the cell above, so they never hide where a player walks.
void DrawInnerObstacle(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  std::string kind = s.Word("kind");
  // Swings 2 to either side. A sprite with a single frame stands still, and just the pixel plants
  // below make use of it.
  double sway = s.frames > 1 ? std::sin(Phase(frame, s.frames) * 2 * M_PI) * 2 : 0;
  DropShadow(cr, 26, 98, 20, 4.5);
  if (kind == "bush") {
    Bush(cr, 26, 80, 22, Hex(0x4E9A3A));
    for (const std::pair<double, double>& dot : {std::pair{18.0, 76.0}, {33.0, 84.0}, {28.0, 66.0}})
      Flat(
          cr, [&](cairo_t* p) { EllipsePath(p, dot.first, dot.second, 2.8, 2.8); }, Hex(0xFF6F91));
  } else if (kind == "cactus") {
    Rgb g = Hex(0x5FAE5A);
    Blob(
        cr, [](cairo_t* p) { RoundRectPath(p, 19, 50, 14, 48, 7); }, g, 3);
    Blob(
        cr, [](cairo_t* p) { RoundRectPath(p, 6, 62, 10, 20, 5); }, g, 3);
    Blob(
        cr, [](cairo_t* p) { RoundRectPath(p, 36, 58, 10, 20, 5); }, g, 3);
    for (const std::pair<double, double>& dot : {std::pair{26.0, 60.0}, {26.0, 74.0}, {24.0, 88.0}})
      Flat(
          cr, [&](cairo_t* p) { EllipsePath(p, dot.first, dot.second, 1.2, 1.2); }, Hex(0xF5F0E6));
    Flat(
        cr, [](cairo_t* p) { EllipsePath(p, 26, 51, 4, 3); }, Hex(0xFF6F91));
  } else if (kind == "lollipop") {
    Blob(
        cr, [](cairo_t* p) { RoundRectPath(p, 23.5, 78, 5, 21, 2); }, Hex(0xF5F0E6), 2);
    Blob(
        cr, [](cairo_t* p) { EllipsePath(p, 26, 68, 17, 17); }, Hex(0xE5457A), 3);
    cairo_new_path(cr);
    // Two and a half turns; the radius ends near 15, inside the disc of 17.
    for (double a = 0; a < 5 * M_PI; a += 0.2) {
      double r = a * 0.95;
      cairo_line_to(cr, 26 + r * std::cos(a), 68 + r * std::sin(a));
    }
    SetColour(cr, kWhite);
    cairo_set_line_width(cr, 2.6);
    cairo_stroke(cr);
  } else if (kind == "candy") {
    Blob(
        cr, [](cairo_t* p) { RoundRectPath(p, 6, 52, 40, 46, 8); }, kWhite, 3);
    for (int i = 0; i < 4; i++) Rect(cr, 9, 57 + i * 11, 34, 4, Hex(0xE5457A));
  } else if (kind == "pixel_tree" || kind == "pixel_bush") {
    Rgb leaf = kind == "pixel_tree" ? Hex(0x7DDC4E) : Hex(0xFF5FA2);
    // Rounded to whole pixels, so the blocks move without blurred edges. The trunk is drawn
    // without this shift and stays in place.
    double dx = std::round(sway);
    Rect(cr, 22, 84, 8, 14, Hex(0x7A4FC0));
    int rows = kind == "pixel_tree" ? 5 : 4;
    double top = kind == "pixel_tree" ? 48 : 58;
    // Five blocks in each row, with the corner blocks of the first and last rows left out to round
    // the crown.
    for (int y = 0; y < rows; y++)
      for (int x = 0; x < 5; x++)
        if (!((y == 0 || y == rows - 1) && (x == 0 || x == 4)))
          Rect(cr, 6 + dx + x * 8, top + y * 8, 8, 8, ((x + y) % 3 == 0) ? Lighter(leaf, 0.3) : leaf);
    // the blocky outline of the crown
    cairo_new_path(cr);
    // Two rectangles make up the outline: 40 wide for the middle rows and 24 wide for the full
    // height, which matches the missing corners.
    cairo_rectangle(cr, 6 + dx, top + 8, 40, (rows - 2) * 8);
    cairo_rectangle(cr, 14 + dx, top, 24, rows * 8);
    SetColour(cr, Darker(leaf, 0.5));
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  } else {  // a rock
    // Reached by any kind not named above.
    Blob(
        cr, [](cairo_t* p) { EllipsePath(p, 26, 80, 22, 18); }, Hex(0x9C9590), 3);
  }
}

void DrawCamel(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  double ph = Phase(frame, s.frames) * 2 * M_PI;
  bool second = s.Number("kind", 1) == 2;
  Rgb fur = second ? Hex(0xC98E4F) : Hex(0xD9A866);
  DropShadow(cr, 78, 98, 56, 5);
  for (int i = 0; i < 4; i++) {
    // Each leg runs 1.6 radians ahead of the one before it, so the four do not move in step.
    double x = 44 + i * 22 + std::sin(ph + i * 1.6) * 2;
    Blob(
        cr, [&](cairo_t* p) { RoundRectPath(p, x, 62, 9, 36, 4); }, Darker(fur, 0.1), 2.5);
  }
  Blob(
      cr,
      [](cairo_t* p) {
        cairo_move_to(p, 36, 66);
        cairo_curve_to(p, 40, 30, 62, 30, 70, 44);
        cairo_curve_to(p, 80, 26, 104, 30, 112, 66);
        cairo_close_path(p);
      },
      fur, 3);
  double nod = std::sin(ph) * 3;
  Blob(
      cr,
      [&](cairo_t* p) {
        cairo_move_to(p, 110, 58);
        // The nod is added to the points of the head but not to those where the neck meets the
        // body, so the neck bends and stays attached.
        cairo_curve_to(p, 126, 50, 126, 30 + nod, 128, 20 + nod);
        cairo_line_to(p, 148, 22 + nod);
        cairo_curve_to(p, 150, 32 + nod, 142, 34 + nod, 136, 34 + nod);
        cairo_curve_to(p, 134, 50, 126, 64, 110, 66);
        cairo_close_path(p);
      },
      fur, 3);
  Flat(
      cr, [&](cairo_t* p) { EllipsePath(p, 138, 25 + nod, 1.8, 1.8); }, Hex(0x2B1E2F));
}

void DrawCloud(const SpriteSpec& s, int, Canvas& c) {
  cairo_t* cr = c.cr;
  // Drawn whole, then laid down see-through: the clouds drift over the board, and every heap, goal,
  // player and the gate must show through them.
  cairo_push_group(cr);
  bool rain = s.Word("kind") == "rain";
  double w = c.w, h = c.h;
  Rgb body = rain ? Hex(0x9AA3B5) : kWhite;
  if (rain) {
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    SetColour(cr, Hex(0x6FB7FF), 0.9);
    // The streaks are drawn before the cloud's body, which covers their upper ends. Every second
    // one starts 6 lower, so they do not form a straight row.
    for (int i = 0; i < 7; i++) {
      double x = w * (0.22 + i * 0.09);
      cairo_move_to(cr, x, h * 0.68 + (i % 2) * 6);
      cairo_line_to(cr, x - 5, h * 0.68 + (i % 2) * 6 + h * 0.2);
    }
    cairo_stroke(cr);
  }
  // A missing world counts as 4, the quilted cloud; world 5 gets the one made of blocks.
  bool pixel = s.Number("world", 4) == 5;
  if (pixel) {
    // Rounded down to whole pixels so the 13 blocks meet without seams: a canvas 130 wide gives
    // blocks of 10.
    double u = std::floor(w / 13);
    const char* rows[] = {"....###......", "..#######....", ".##########..",
                          "#############", "#############", ".###########."};
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 13; x++)
        if (rows[y][x] == '#') Rect(cr, x * u, h * 0.12 + y * u, u, u, y < 2 ? Lighter(body, 0.2) : body);
  } else {
    Blob(
        cr,
        [&](cairo_t* p) {
          EllipsePath(p, w * 0.3, h * 0.5, w * 0.2, h * 0.2);
          EllipsePath(p, w * 0.5, h * 0.38, w * 0.24, h * 0.26);
          EllipsePath(p, w * 0.7, h * 0.5, w * 0.2, h * 0.2);
          RoundRectPath(p, w * 0.12, h * 0.45, w * 0.76, h * 0.22, h * 0.11);
        },
        body, 0);
    Flat(
        cr,
        [&](cairo_t* p) {  // the quilted seam of Patch land
          EllipsePath(p, w * 0.5, h * 0.5, w * 0.3, h * 0.1);
        },
        Darker(body, 0.06), 0.6);
  }
  // The group turns the finished cloud into a single picture that is painted once at reduced
  // opacity. Making each shape see-through by itself would let the overlaps and the streaks behind
  // the body show.
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, level::kCloudOpacity);
}

void DrawDog(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  double ph = Phase(frame, s.frames) * 2 * M_PI;
  Rgb fur = Hex(0xE8C79A), dark = Hex(0x8A5A3A);
  DropShadow(cr, 104, 150, 62, 7);
  for (double x : {64.0, 84.0, 118.0, 138.0})
    Blob(
        cr, [&](cairo_t* p) { RoundRectPath(p, x, 110, 12, 38, 5); }, fur, 3);
  // wagging tail
  cairo_save(cr);
  // Moves the origin to the root of the tail, so the rotation swings the tail round that point.
  cairo_translate(cr, 150, 96);
  // The doubled phase wags the tail twice in each loop, between -1.0 and -0.2 radians. The body is
  // drawn afterwards and covers the root.
  cairo_rotate(cr, -0.6 + 0.4 * std::sin(ph * 2));
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 0, -5, 34, 10, 5); }, fur, 3);
  cairo_restore(cr);
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 56, 80, 104, 44, 22); }, fur, 3);
  double tilt = 0.06 * std::sin(ph);
  // Head, ears, eyes and nose are all drawn round the head's middle, so they tilt together.
  cairo_save(cr);
  cairo_translate(cr, 56, 70);
  cairo_rotate(cr, tilt);
  Blob(
      cr, [](cairo_t* p) { EllipsePath(p, 0, 0, 32, 28); }, fur, 3);
  Blob(
      cr, [](cairo_t* p) { EllipsePath(p, -24, 2, 10, 18); }, dark, 3);
  Blob(
      cr, [](cairo_t* p) { EllipsePath(p, 24, 2, 10, 18); }, dark, 3);
  Flat(
      cr, [](cairo_t* p) { EllipsePath(p, -10, -4, 3, 3.5); }, Hex(0x2B1E2F));
  Flat(
      cr, [](cairo_t* p) { EllipsePath(p, 10, -4, 3, 3.5); }, Hex(0x2B1E2F));
  Flat(
      cr, [](cairo_t* p) { EllipsePath(p, 0, 8, 5, 3.5); }, Hex(0x2B1E2F));
  cairo_restore(cr);
}

void DrawOwl(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  double ph = Phase(frame, s.frames);
  Rgb feathers = Hex(0xA0785A), belly = Hex(0xF1DDBF);
  // a branch
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 10, 132, 190, 14, 7); }, Hex(0x8A5A3A), 3);
  Blob(
      cr, [](cairo_t* p) { EllipsePath(p, 104, 88, 44, 50); }, feathers, 3);
  Flat(
      cr, [](cairo_t* p) { EllipsePath(p, 104, 100, 28, 32); }, belly);
  // Both limits are left out: with 20 frames only frame 17 (0.85) blinks, and with ten frames none
  // would fall between them.
  bool blink = ph > 0.8 && ph < 0.9;
  for (double x : {86.0, 122.0}) {
    Blob(
        cr, [&](cairo_t* p) { EllipsePath(p, x, 72, 15, 15); }, kWhite, 2.5);
    if (blink) {
      Rect(cr, x - 10, 71, 20, 3, Hex(0x2B1E2F));
    } else {
      Flat(
          cr, [&](cairo_t* p) { EllipsePath(p, x, 73, 7, 7); }, Hex(0x2B1E2F));
    }
  }
  Blob(
      cr,
      [](cairo_t* p) {
        cairo_move_to(p, 98, 84);
        cairo_line_to(p, 110, 84);
        cairo_line_to(p, 104, 94);
        cairo_close_path(p);
      },
      kOrange, 2);
  Blob(
      cr,
      [](cairo_t* p) {
        cairo_move_to(p, 64, 50);
        cairo_line_to(p, 70, 26);
        cairo_line_to(p, 84, 44);
        cairo_close_path(p);
        cairo_move_to(p, 144, 50);
        cairo_line_to(p, 138, 26);
        cairo_line_to(p, 124, 44);
        cairo_close_path(p);
      },
      feathers, 3);
}

void DrawWater(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  double ph = Phase(frame, s.frames) * 2 * M_PI;
  bool ripples = s.Word("kind") == "ripples";
  // The ripples leave out this ground and are fainter, so whatever lies under the sprite shows
  // between them.
  if (!ripples) Rect(cr, 0, 0, 52, 52, Hex(0x3A7BD5));
  // pixel land water: blocky waves that travel across the tile (seamless at its edges)
  for (int row = 0; row < 4; row++)
    for (int x = 0; x < 52; x += 4) {
      // One full wave fits in the 52 pixels, so the right edge continues at the left edge of the
      // next tile. A whole turn of ph over the frames closes the loop in time. Adding the row
      // number shifts each line of waves a little against the one above.
      double y = 8 + row * 12 + 2 * std::sin(ph + x * 2 * M_PI / 52 + row);
      Rect(cr, x, std::round(y), 4, 3, ripples ? kWhite : Hex(0x7FC8F8), ripples ? 0.7 : 1);
    }
}

void DrawTree(const SpriteSpec& s, int frame, Canvas& c) {
  cairo_t* cr = c.cr;
  double sway = std::sin(Phase(frame, s.frames) * 2 * M_PI) * 3;
  bool second = s.Number("kind", 1) == 2;
  DropShadow(cr, 52, 132, 30, 6);
  Blob(
      cr, [](cairo_t* p) { RoundRectPath(p, 44, 80, 16, 52, 5); }, Hex(0x7A4FC0), 3);
  Rgb leaf = second ? Hex(0xFF5FA2) : Hex(0x2BD1C4);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 7; x++) {
      // Adds the distance from the middle column to the distance from the middle rows, and blocks
      // above 4 are dropped. From top to bottom this leaves rows of 3, 5, 7, 7, 5 and 3 blocks, a
      // rounded crown.
      int cut = std::abs(x - 3) + (y < 3 ? 3 - y : y - 2);
      if (cut > 4) continue;
      // The sway is full at the top row and shrinks to a sixth at the lowest, so the crown bends
      // over a still trunk. Rounding keeps the blocks on whole pixels.
      double dx = std::round(sway * (1 - y / 6.0));
      Rect(cr, 10 + x * 12 + dx, 10 + y * 12, 12, 12, (x + y) % 3 == 0 ? Lighter(leaf, 0.35) : leaf);
    }
}

using DrawFn = void (*)(const SpriteSpec&, int, Canvas&);
// Connects the draw word of a sprite with its function. The map is built at the first call and
// kept. A new picture needs a function with the DrawFn signature and a line in this list; without
// the line Picture_Draw does not find it.
const std::map<std::string, DrawFn>& Table() {
  static const std::map<std::string, DrawFn> table = {
      {"player", DrawPlayer},
      {"shadow", DrawShadow},
      {"heap", DrawHeap},
      {"wall", DrawWall},
      {"goal", DrawGoal},
      {"exit", DrawExit},
      {"arrow", DrawArrow},
      {"icon_button", DrawIconButton},
      {"label_button", DrawLabelButton},
      {"filled_button", DrawFilledButton},
      {"toggle", DrawToggle},
      {"big_button", DrawBigButton},
      {"flag_card", DrawFlagCard},
      {"cursor", DrawCursor},
      {"hit_box", DrawHitBox},
      {"level_tile", DrawLevelTile},
      {"world_arrow", DrawWorldArrow},
      {"banner", DrawBanner},
      {"ribbon", DrawRibbon},
      {"bar", DrawBar},
      {"thanks", DrawThanks},
      {"sky_screen", DrawSkyScreen},
      {"credits", DrawCredits},
      {"guide", DrawGuidePage},
      {"end_of_level", DrawEndOfLevel},
      {"title", DrawTitle},
      {"logo", DrawLogo},
      {"name", DrawName},
      {"logo_background", DrawLogoBackground},
      {"rain", DrawRain},
      {"sun_rays", DrawSunRays},
      {"cover_kid", DrawCoverKid},
      {"inner_obstacle", DrawInnerObstacle},
      {"camel", DrawCamel},
      {"cloud", DrawCloud},
      {"dog", DrawDog},
      {"owl", DrawOwl},
      {"water", DrawWater},
      {"tree", DrawTree},
      {"gate", DrawGate},
  };
  return table;
}

}  // namespace

// Returns false for an unknown draw word and leaves the canvas untouched; true says that a
// function was found and run.
bool Picture_Draw(const SpriteSpec& spec, int frame, Canvas& canvas) {
  auto it = Table().find(spec.draw);
  if (it == Table().end()) return false;
  // The drawers change pen, clip and transform freely, and ButtonFace leaves its shift behind.
  // This pair gives the caller back the context's state as it was.
  cairo_save(canvas.cr);
  it->second(spec, frame, canvas);
  cairo_restore(canvas.cr);
  return true;
}
