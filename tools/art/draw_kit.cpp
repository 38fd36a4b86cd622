/*
 * Paints shaded shapes, outlines, shadows and text through cairo, and reads a finished surface
 * back as straight-alpha pixels. Path functions such as RoundRectPath only add to the context's
 * current path; Blob and Flat clear that path, run the caller's path function, then paint. All
 * text goes through the faces that Kit_LoadFaces keeps in file-wide state, so it has to run before
 * text is drawn and Kit_FreeFaces after the last use. A Canvas owns the surface and context that
 * the drawing functions work on.
 */
#include "tools/art/draw_kit.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <sstream>

// Takes 0xRRGGBB and ignores the top byte: 0xFF8000 gives (1, 0.502, 0).
Rgb Hex(uint32_t rgb) {
  return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
}
// Linear per channel and not clamped: t = 0 gives a, t = 1 gives b, and a t outside that range
// runs past them.
Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Lighter(Rgb c, double t) { return Mix(c, {1, 1, 1}, t); }
Rgb Darker(Rgb c, double t) { return Mix(c, {0, 0, 0}, t); }

namespace {
FT_Library s_ft = nullptr;
// Both arrays are indexed by the value of Face, so the order of the enum and of the files in
// Kit_LoadFaces must stay the same.
FT_Face s_ftFaces[3] = {};
cairo_font_face_t* s_faces[3] = {};

// Null until the face is loaded; cairo then falls back to its default font instead of failing.
cairo_font_face_t* FaceOf(Face f) { return s_faces[int(f)]; }

void Select(cairo_t* cr, Face face, double size) {
  cairo_set_font_face(cr, FaceOf(face));
  cairo_set_font_size(cr, size);
}
}  // namespace

bool Kit_LoadFaces(const std::string& comfortaa, const std::string& lato, const std::string& latoBold,
                   std::string* error) {
  if (!s_ft && FT_Init_FreeType(&s_ft) != 0) return *error = "FreeType does not start", false;
  const std::string* files[3] = {&comfortaa, &lato, &latoBold};
  for (int i = 0; i < 3; i++) {
    // Faces already loaded are kept, so a call after a failure resumes at the file that failed.
    if (s_faces[i]) continue;
    if (FT_New_Face(s_ft, files[i]->c_str(), 0, &s_ftFaces[i]) != 0)
      return *error = "cannot read " + *files[i], false;
    // The cairo face does not take over the FreeType face, which is why s_ftFaces holds it for
    // Kit_FreeFaces.
    s_faces[i] = cairo_ft_font_face_create_for_ft_face(s_ftFaces[i], 0);
  }
  return true;
}

void Kit_FreeFaces() {
  for (int i = 0; i < 3; i++) {
    // The cairo face goes before the FreeType face it reads from, and the library goes last.
    // Clearing the pointers lets Kit_LoadFaces start again.
    if (s_faces[i]) cairo_font_face_destroy(s_faces[i]);
    if (s_ftFaces[i]) FT_Done_Face(s_ftFaces[i]);
    s_faces[i] = nullptr;
    s_ftFaces[i] = nullptr;
  }
  if (s_ft) FT_Done_FreeType(s_ft);
  s_ft = nullptr;
}

void SetColour(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Keeps opposite corners from overlapping: a 10 by 4 box with r = 5 gets r = 2.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path, cairo would join the first arc to the current point with a line. The
  // straight sides come from the lines cairo adds between arcs.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // A zero scale makes the matrix singular and puts the context into an error state, hence the
  // lower limit.
  cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // The path is not part of the saved state, so the ellipse survives while the scale is undone,
  // and a later stroke has an even width.
  cairo_restore(cr);
}

void Blob(cairo_t* cr, const PathFn& path, Rgb fill, double outline, const Rgb* ink) {
  cairo_new_path(cr);
  path(cr);
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  // The shading band: lighter towards the top-left, darker towards the bottom-right.
  cairo_pattern_t* g = cairo_pattern_create_linear(x0, y0, x1, y1);
  Rgb light = Lighter(fill, 0.28), dark = Darker(fill, 0.16);
  cairo_pattern_add_color_stop_rgb(g, 0.0, light.r, light.g, light.b);
  cairo_pattern_add_color_stop_rgb(g, 0.35, fill.r, fill.g, fill.b);
  cairo_pattern_add_color_stop_rgb(g, 0.7, fill.r, fill.g, fill.b);
  cairo_pattern_add_color_stop_rgb(g, 1.0, dark.r, dark.g, dark.b);
  cairo_set_source(cr, g);
  if (outline > 0) {
    // The path is kept for the stroke, which is centred on it: an outline of 3 reaches 1.5 beyond
    // the shape.
    cairo_fill_preserve(cr);
    SetColour(cr, ink ? *ink : Darker(fill, 0.5));
    cairo_set_line_width(cr, outline);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
  cairo_pattern_destroy(g);
}

void Flat(cairo_t* cr, const PathFn& path, Rgb fill, double alpha) {
  cairo_new_path(cr);
  path(cr);
  SetColour(cr, fill, alpha);
  cairo_fill(cr);
}

void Silhouette(cairo_t* cr, const std::function<void(cairo_t*)>& draw, double width, Rgb ink) {
  // The target has to be an image surface, since its size is read and the pixels are worked on
  // directly.
  cairo_surface_t* target = cairo_get_target(cr);
  int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* pc = cairo_create(picture);
  cairo_set_antialias(pc, CAIRO_ANTIALIAS_GOOD);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // With the same matrix, the picture lands on the same device pixels as it would on cr. Other
  // state, such as font options, is not carried over.
  cairo_set_matrix(pc, &m);
  draw(pc);
  cairo_destroy(pc);
  cairo_surface_flush(picture);
  // The outline: the picture's coverage grown by `width` in every direction (a disc), in the ink.
  cairo_surface_t* ring = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  const uint8_t* src = cairo_image_surface_get_data(picture);
  uint8_t* dst = cairo_image_surface_get_data(ring);
  int sstride = cairo_image_surface_get_stride(picture), dstride = cairo_image_surface_get_stride(ring);
  int r = int(std::ceil(width));
  std::vector<uint8_t> alpha(size_t(w) * size_t(h)), grown(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      alpha[size_t(y) * w + x] = reinterpret_cast<const uint32_t*>(src + size_t(y) * sstride)[x] >> 24;
  // A soft disc edge, so the grown outline keeps its anti-aliasing.
  std::vector<double> weight(size_t(2 * r + 1) * size_t(2 * r + 1));
  // For width 2, a distance of 1 weighs 1 and a distance of 2 weighs 0.5.
  for (int dy = -r; dy <= r; dy++)
    for (int dx = -r; dx <= r; dx++)
      weight[size_t(dy + r) * size_t(2 * r + 1) + size_t(dx + r)] =
          std::clamp(width + 0.5 - std::sqrt(double(dx * dx + dy * dy)), 0.0, 1.0);
  // Only round what was drawn.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (alpha[size_t(y) * w + x])
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  // With nothing drawn, the box is empty or covers only clear pixels, so the ring stays
  // transparent.
  x0 = std::max(0, x0 - r), y0 = std::max(0, y0 - r), x1 = std::min(w - 1, x1 + r),
  y1 = std::min(h - 1, y1 + r);
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      if (alpha[size_t(y) * w + x] == 255) {  // inside the picture: nothing to grow
        grown[size_t(y) * w + x] = 255;
        continue;
      }
      // The strongest neighbour wins rather than the sum, so coverage cannot pass 255. With width
      // 2, an opaque pixel 2 away gives 127.5, rounded to 128.
      double best = 0;
      for (int dy = -r; dy <= r; dy++) {
        int yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        const double* wrow = &weight[size_t(dy + r) * size_t(2 * r + 1)];
        for (int dx = -r; dx <= r; dx++) {
          int xx = x + dx;
          if (xx < 0 || xx >= w) continue;
          best = std::max(best, alpha[size_t(yy) * w + xx] * wrow[dx + r]);
        }
      }
      grown[size_t(y) * w + x] = uint8_t(std::lround(best));
    }
  uint32_t ir = uint32_t(std::lround(ink.r * 255)), ig = uint32_t(std::lround(ink.g * 255)),
           ib = uint32_t(std::lround(ink.b * 255));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t a = grown[size_t(y) * w + x];
      // ARGB32 holds premultiplied colour: a channel of 200 at coverage 128 is stored as 100.
      auto pm = [&](uint32_t c) { return (c * a + 127) / 255; };
      reinterpret_cast<uint32_t*>(dst + size_t(y) * dstride)[x] =
          a << 24 | pm(ir) << 16 | pm(ig) << 8 | pm(ib);
    }
  // Tells cairo that the pixels were changed behind its back.
  cairo_surface_mark_dirty(ring);
  cairo_save(cr);
  // Both surfaces are already in device pixels, so cr's matrix would transform them a second time.
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, ring, 0, 0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(ring);
  cairo_surface_destroy(picture);
}

void DropShadow(cairo_t* cr, double cx, double cy, double rx, double ry, double alpha) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // The unit circle and its gradient are stretched together, so the fade follows the ellipse; rx
  // and ry must not be zero.
  cairo_scale(cr, rx, ry);
  cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, alpha);
  cairo_pattern_add_color_stop_rgba(g, 0.7, 0, 0, 0, alpha * 0.8);
  cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0);
  cairo_set_source(cr, g);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_restore(cr);
}

static void TextAt(cairo_t* cr, Face face, double size, const std::string& text, double x, double cy,
                   Rgb fill, Rgb outline, double ow, double alpha) {
  Select(cr, face, size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // Centres the font's ascent and descent, not the ink, so different strings share a baseline.
  // With size 20, ascent 20, descent 4 and cy 100, it is 107.2.
  double baseline = cy + (fe.ascent - fe.descent) / 2 - size * 0.04;
  cairo_new_path(cr);
  cairo_move_to(cr, x, baseline);
  cairo_text_path(cr, text.c_str());
  if (ow > 0) {
    SetColour(cr, outline, alpha);
    // Doubled because the fill goes over the inner half of the stroke, leaving ow outside the
    // letters.
    cairo_set_line_width(cr, 2 * ow);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
  }
  SetColour(cr, fill, alpha);
  cairo_fill(cr);
}

double TextWidth(cairo_t* cr, Face face, double size, const std::string& text) {
  Select(cr, face, size);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  // The advance includes the side space of the glyphs, unlike the ink width that Text centres on.
  return te.x_advance;
}

void Text(cairo_t* cr, Face face, double size, const std::string& text, double cx, double cy, Rgb fill,
          Rgb outline, double ow, double alpha) {
  // Centred on the ink, not the advance: digits such as "1" carry side space of their own.
  Select(cr, face, size);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  // Moves the pen so the ink is centred: cx 100, bearing 2 and ink width 10 start it at 93, with
  // ink from 95 to 105.
  TextAt(cr, face, size, text, cx - (te.x_bearing + te.width / 2), cy, fill, outline, ow, alpha);
}

void TextLeft(cairo_t* cr, Face face, double size, const std::string& text, double x, double cy, Rgb fill,
              Rgb outline, double ow) {
  TextAt(cr, face, size, text, x, cy, fill, outline, ow, 1.0);
}

void TextBlock(cairo_t* cr, Face face, double size, const std::string& text, double cx, double y0,
               double width, Rgb fill) {
  std::istringstream words(text);
  std::string word, line;
  double y = y0;
  // y is the middle of a line, so the first is centred on y0; at size 20 the lines are 27 apart.
  auto flush = [&] {
    if (!line.empty()) Text(cr, face, size, line, cx, y, fill);
    y += size * 1.35;
    line.clear();
  };
  while (words >> word) {
    std::string next = line.empty() ? word : line + " " + word;
    // A single word wider than the limit still gets a line of its own and sticks out, as an empty
    // line is never broken.
    if (!line.empty() && TextWidth(cr, face, size, next) > width) {
      flush();
      line = word;
    } else {
      line = next;
    }
  }
  // The last line is still pending when the words run out.
  flush();
}

Canvas::Canvas(int width, int height) : w(width), h(height) {
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  cairo_font_options_t* fo = cairo_font_options_create();
  // Without hinting, glyph shapes and advances are not snapped to whole pixels, so measured widths
  // scale evenly with size.
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
}

Canvas::~Canvas() {
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

std::vector<uint32_t> Canvas::Pixels() {
  // Returned as it is, ahead of whatever is on the surface.
  if (!exact.empty()) return exact;
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint32_t> out(size_t(w) * size_t(h));
  for (int y = 0; y < h; y++) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < w; x++) {
      uint32_t p = row[x], a = p >> 24;
      // Clear pixels carry no colour to recover, and dividing by their alpha would fail.
      if (a == 0) {
        out[size_t(y) * size_t(w) + size_t(x)] = 0;
        continue;
      }
      // Undoes the premultiplying, rounding to nearest: 64 at alpha 128 gives 128. The cap keeps a
      // channel larger than its alpha from spilling into the next one.
      auto un = [&](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
      out[size_t(y) * size_t(w) + size_t(x)] =
          a << 24 | un((p >> 16) & 255) << 16 | un((p >> 8) & 255) << 8 | un(p & 255);
    }
  }
  return out;
}
