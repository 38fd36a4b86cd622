/*
 * Renders a font's characters with FreeType and packs them into one white sheet whose alpha
 * channel holds the glyphs' coverage. The character string is decoded to sorted, unique code
 * points, and each is rendered into a temporary bitmap with its metrics. Only then is the sheet
 * sized and filled, because its dimensions depend on all the boxes. Characters that cannot be
 * loaded or rendered are dropped, and the bake fails if none is left.
 */
#include "tools/gamedata_builder/font_bake.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>

namespace {

// FreeType's metrics are in 1/64 pixel; this rounds up to whole pixels, so 64 gives 1 and 65 gives
// 2.
int32_t Ceil64(FT_Pos v) { return int32_t((v + 63) >> 6); }

std::vector<uint32_t> DecodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    int need = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // A byte that cannot start a sequence, or whose sequence would run past the end, is skipped
    // alone and decoding resumes at the next byte.
    if (need < 0 || i + size_t(need) > s.size() - 1) {
      i++;
      continue;
    }
    uint32_t v = need == 0 ? c : need == 1 ? (c & 0x1Fu) : need == 2 ? (c & 0x0Fu) : (c & 0x07u);
    // Each following byte adds six bits: C3 80 gives 3, then 3 << 6 | 0 = 0xC0.
    for (int k = 1; k <= need; k++) v = v << 6 | (uint8_t(s[i + size_t(k)]) & 0x3F);
    out.push_back(v);
    i += size_t(need) + 1;
  }
  return out;
}

}  // namespace

std::string FontBake_DefaultCharacters() {
  std::string s;
  for (char c = 32; c < 127; c++) s += c;
  s += "ÀÁÂÃÇÉÊÍÓÔÕÚÜàáâãçéêíóôõúü";
  s += "\xE2\x96\xAF";  // U+25AF, drawn for characters the font lacks
  return s;
}

bool FontBake(const std::vector<uint8_t>& file, const FontDescription& font, FontSheet* sheet,
              std::string* family, std::string* error) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) return *error = "FreeType cannot start", false;
  FT_Face face = nullptr;
  // Exits after the library has started go through here, and the face must be released before the
  // library that owns it.
  auto done = [&](bool ok) {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
  };
  if (file.empty() || FT_New_Memory_Face(lib, file.data(), FT_Long(file.size()), 0, &face))
    return *error = "font " + font.name + ": not a font file", done(false);
  // The size is in points at 96 dpi, passed in 1/64 point: size 12 becomes 768 and gives 16 pixels
  // to the em.
  if (font.size <= 0 || font.size > 512 || FT_Set_Char_Size(face, 0, FT_F26Dot6(font.size) * 64, 96, 96))
    return *error = "font " + font.name + ": size " + std::to_string(font.size) + " cannot be set",
           done(false);
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE))
    return *error = "font " + font.name + ": no Unicode character map", done(false);
  *family = face->family_name ? face->family_name : "";
  FT_Pos ascender = face->size->metrics.ascender;
  std::vector<uint32_t> codes =
      DecodeUtf8(font.characters.empty() ? FontBake_DefaultCharacters() : font.characters);
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

  struct Rendered {
    FontGlyphDescription g;
    int32_t top = 0, bw = 0, bh = 0;
    std::vector<uint8_t> alpha;
  };
  std::vector<Rendered> glyphs;
  for (uint32_t code : codes) {
    // The glyph's character field has 16 bits, so a higher code would be cut down to a different
    // character.
    if (code > 0xFFFF) continue;
    FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0 && code != 32) continue;  // the font lacks it
    if (FT_Load_Glyph(face, index, 0)) continue;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    Rendered r;
    r.g.character = uint16_t(code);
    r.g.shift = int16_t(Ceil64(m.horiAdvance));
    r.g.offset = int16_t(Ceil64(m.horiBearingX));
    if (FT_Render_Glyph(face->glyph, font.antiAlias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    // Rows from the top of the line to the bitmap: an ascender of 960 and a bearing of 704 give
    // (960 - 704) / 64 = 4.
    r.top = Ceil64(ascender - m.horiBearingY);
    r.bw = int32_t(b.width);
    r.bh = int32_t(b.rows);
    r.g.width = int16_t(std::max<int32_t>(Ceil64(m.width), r.bw));
    r.g.height = int16_t(std::max<int32_t>(Ceil64(ascender - m.horiBearingY + m.height), r.top + r.bh));
    r.alpha.assign(size_t(r.bw) * r.bh, 0);
    for (int32_t y = 0; y < r.bh; y++)
      for (int32_t x = 0; x < r.bw; x++) {
        const uint8_t* row = b.buffer + int64_t(y) * b.pitch;
        // A mono bitmap packs eight pixels to a byte, leftmost in the high bit: x = 10 is bit 5 of
        // byte 1.
        r.alpha[size_t(y) * r.bw + x] =
            b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0) : row[x];
      }
    glyphs.push_back(std::move(r));
  }
  if (glyphs.empty())
    return *error = "font " + font.name + ": none of its characters is in the file", done(false);

  // Shelves on a sheet 256 wide (wider when a glyph needs it), a gap of 2 between boxes and a
  // margin of 1 all round.
  int32_t width = 256;
  for (const Rendered& r : glyphs) width = std::max(width, r.g.width + 4);
  int32_t x = 1, y = 1, shelf = 0;
  for (Rendered& r : glyphs) {
    if (x + r.g.width + 1 > width) {
      x = 1;
      y += shelf + 2;
      shelf = 0;
    }
    r.g.x = int16_t(x);
    r.g.y = int16_t(y);
    x += r.g.width + 2;
    shelf = std::max<int32_t>(shelf, r.g.height);
  }
  int32_t height = y + shelf + 1;
  sheet->width = width;
  sheet->height = height;
  sheet->pixels.assign(size_t(width) * height, 0x00FFFFFFu);
  sheet->glyphs.clear();
  for (const Rendered& r : glyphs) {
    for (int32_t yy = 0; yy < r.bh; yy++)
      for (int32_t xx = 0; xx < r.bw; xx++) {
        int32_t tx = r.g.x + xx, ty = r.g.y + r.top + yy;
        // A glyph reaching above the ascender has a negative top; its rows outside the box are
        // dropped so that they do not land in a neighbour's.
        if (tx < 0 || ty < 0 || tx >= width || ty >= height || r.top + yy < 0 || r.top + yy >= r.g.height)
          continue;
        sheet->pixels[size_t(ty) * width + tx] = uint32_t(r.alpha[size_t(yy) * r.bw + xx]) << 24 | 0xFFFFFF;
      }
    sheet->glyphs.push_back(r.g);
  }
  return done(true);
}
