// The debug font atlas (FreeType) and the splash images (Cairo, the title in the game's title face).
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "assets/font.h"

#include "draw.h"

namespace {

// Characters 127..136 have no printable ASCII form: 128..136 take the Windows-1252 characters of
// those codes; 127 and 129 (none there) get an empty box.
uint32_t CodePoint(int c) {
  static const uint32_t kHigh[] = {0, 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6};
  return c < 127 ? uint32_t(c) : kHigh[c - 127];
}

}  // namespace

bool DrawDebugFont(const std::string& fontFile, BiImage* out, std::string* error) {
  out->width = 256;
  out->height = 128;
  // White everywhere; the glyphs are in the alpha channel.
  out->rgba.assign(size_t(256) * 128 * 4, 255);
  for (size_t i = 3; i < out->rgba.size(); i += 4) out->rgba[i] = 0;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    *error = "FreeType did not start";
    return false;
  }
  if (FT_New_Face(lib, fontFile.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    *error = "cannot open the font " + fontFile;
    return false;
  }
  // 12 pixels to the em with the baseline 10 pixels down the cell: capitals, descenders and the
  // underscore all fit the 13-pixel cells; the cell widths were taken from this face at this size.
  FT_Set_Pixel_Sizes(face, 0, 12);
  const int ascent = 10;
  for (int c = 32; c <= 136; c++) {
    const uint8_t* cell = kDebugGlyphTable[c - 32];
    int cx = cell[0], cy = cell[1], cw = cell[2], ch = cell[3];
    auto plot = [&](int x, int y, uint8_t a) {
      if (x < cx || x >= cx + cw || y < cy || y >= cy + ch || x >= 256 || y >= 128) return;
      uint8_t& dst = out->rgba[(size_t(y) * 256 + size_t(x)) * 4 + 3];
      dst = std::max(dst, a);
    };
    uint32_t code = CodePoint(c);
    if (code == 0) {
      for (int x = cx + 1; x < cx + cw - 1; x++) plot(x, cy + 2, 255), plot(x, cy + ch - 3, 255);
      for (int y = cy + 2; y < cy + ch - 2; y++) plot(cx + 1, y, 255), plot(cx + cw - 2, y, 255);
      continue;
    }
    if (code == 32 || FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    int advance = int(face->glyph->advance.x >> 6);
    int left = cx + (cw - advance) / 2 + face->glyph->bitmap_left;
    int top = cy + ascent - face->glyph->bitmap_top;
    for (unsigned y = 0; y < bm.rows; y++)
      for (unsigned x = 0; x < bm.width; x++)
        plot(left + int(x), top + int(y), bm.buffer[y * unsigned(bm.pitch) + x]);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return true;
}

namespace {

void Rgb(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0);
}

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

bool DrawSplash(const std::string& titleFontFile, int width, int height, BiImage* out, std::string* error) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, titleFontFile.c_str(), 0, &face) != 0) {
    if (lib) FT_Done_FreeType(lib);
    *error = "cannot open the font " + titleFontFile;
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // The menus' warm sky in two flat bands (flat colours keep the file small).
  Rgb(cr, 0xFFD37A);
  cairo_paint(cr);
  Rgb(cr, 0xFF9E5E);
  cairo_rectangle(cr, 0, height * 0.62, width, height * 0.38);
  cairo_fill(cr);
  // The card: white, rounded, with the menus' dark outline.
  double cw = std::min(width * 0.6, height * 0.9), ch = cw * 0.4;
  double x = (width - cw) / 2, y = (height - ch) / 2;
  RoundRect(cr, x, y, cw, ch, ch * 0.18);
  Rgb(cr, 0xFFFFFF);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, std::max(4.0, cw / 120));
  Rgb(cr, 0x3B2A4D);
  cairo_stroke(cr);
  // The title.
  cairo_font_face_t* ff = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_set_font_face(cr, ff);
  cairo_set_font_size(cr, ch * 0.36);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, fo);
  const char* title = "kqrunner";
  cairo_text_extents_t te;
  cairo_text_extents(cr, title, &te);
  cairo_move_to(cr, width / 2.0 - te.width / 2 - te.x_bearing, height / 2.0 - te.height / 2 - te.y_bearing);
  Rgb(cr, 0x3B2A4D);
  cairo_show_text(cr, title);
  cairo_font_options_destroy(fo);
  cairo_surface_flush(surface);

  out->width = width;
  out->height = height;
  out->rgba.resize(size_t(width) * size_t(height) * 4);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int yy = 0; yy < height; yy++) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(yy) * size_t(stride));
    for (int xx = 0; xx < width; xx++) {
      uint32_t v = row[xx];  // opaque, so premultiplication changes nothing
      uint8_t* p = &out->rgba[(size_t(yy) * size_t(width) + size_t(xx)) * 4];
      p[0] = uint8_t(v >> 16);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v);
      p[3] = 255;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(ff);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return true;
}
