/*
 * Keeps the table of fonts and draws 16-bit text with them. Fonts come from the FONT chunk, sprite
 * frames, font files or the debug glyph table, and text drawing finds their glyphs by binary
 * search on the character. The draw methods walk the text, move the pen by each glyph's shift and
 * issue either sprite draws or textured quads. g_Fonts and g_FontNames run in parallel, index for
 * index. A sprite source must be set before sprite fonts are built, and the code table points into
 * the loaded chunk.
 */
#include "assets/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "assets/asset_gfx.h"
#include "assets/font_internal.h"
#include "assets/page_entry_bytes.h"
#include "assets/tpe_draw.h"

namespace {

// Owns its fonts. A deleted font leaves a null slot, so the indices handed out for the others stay
// good.
std::vector<CFontKQ*> g_Fonts;
std::vector<char*> g_FontNames;
// Borrowed from the end of the FONT chunk; while it is null, character codes are taken as they
// are.
const uint8_t* g_CodeTable = nullptr;
CFontKQ* g_DebugFont = nullptr;
const FontSpriteSource* g_Sprites = nullptr;

// The copy comes from KQ_ALLOC, so it is released through FreeText or KQ_FREE, not delete.
char* CopyText(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s);
  char* c = static_cast<char*>(KQ_ALLOC(n + 1));
  std::memcpy(c, s, n + 1);
  return c;
}

void FreeText(char*& s) {
  if (s) KQ_FREE(s);
  s = nullptr;
}

bool SpriteExists(int32_t sprite) { return g_Sprites && g_Sprites->exists && g_Sprites->exists(sprite); }

void SortGlyphs(FontGlyph** glyphs, int32_t count) {
  // Search needs ascending characters. The stable sort keeps glyphs with the same character in the
  // order they were given.
  std::stable_sort(glyphs, glyphs + count,
                   [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
}

// Colours of a glyph quad's corners when corner ids are on (the one flag the page-entry drawers keep):
// top-left 0/0, top-right blue 1, bottom-right red 1, bottom-left both.
uint32_t Corner(uint32_t c, int corner) { return TPE_CornerIds() ? TPE_ApplyCornerId(c, corner) : c; }

// The alpha byte of a four-colour glyph: a font on a texture page draws as the page-entry general
// drawer does, with alpha x 255 rounded (ties to even); a font on a texture of its own cuts it.
uint32_t GeneralAlphaByte(float alpha, bool rounded) {
  if (!rounded) return AssetGfx_VertexColour(0, alpha) & 0xFF000000u;
  float a = alpha * 255.0f;
  // Written as a negated test so that a NaN alpha also ends as 0. An alpha of 0.5 gives 127.5,
  // which rounds to 128.
  float b = !(a > 0.0f) ? 0.0f : a > 255.0f ? 255.0f : std::nearbyint(a);
  return uint32_t(b) << 24;
}

// Blends the three colour bytes and leaves the top byte 0, since callers supply alpha separately.
// Fractions are cut: 0 and 255 at 0.5 give 127.
uint32_t ColourMerge(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    float ca = float(a >> s & 0xFF), cb = float(b >> s & 0xFF);
    out |= uint32_t(ca + (cb - ca) * t) << s;
  }
  return out;
}

}  // namespace

// Only the pointer is kept, so the source has to live as long as it is set.
void Font_SetSpriteSource(const FontSpriteSource* source) { g_Sprites = source; }
const FontSpriteSource& Font_SpriteSource() {
  static const FontSpriteSource kNone{};
  return g_Sprites ? *g_Sprites : kNone;
}

size_t UTF16_Length(const uint16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) n++;
  return n;
}

// Writes at most capacity code points and no terminator; the return value is the only length. The
// bytes C3 A9 decode as 3 shifted left by 6, plus 0x29, which is 0xE9. A byte that cannot start a
// sequence becomes 0xFFFD.
size_t Font_Utf8Decode(const char* text, uint32_t* out, size_t capacity) {
  size_t n = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (p && *p && n < capacity) {
    uint32_t c = *p, need = 0;
    if (c < 0x80)
      need = 0;
    else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      need = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      need = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      need = 3;
    } else {
      out[n++] = 0xFFFD;
      p++;
      continue;
    }
    p++;
    bool ok = true;
    for (uint32_t i = 0; i < need; i++) {
      // A terminating zero fails this test too, so a sequence cut short never reads past the end
      // of the text. The offending byte is not consumed and is decoded afresh on the next round.
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = c << 6 | (*p++ & 0x3F);
    }
    out[n++] = ok ? c : 0xFFFD;
  }
  return n;
}

// ---- CFontKQ ------------------------------------------------------------------------------------

CFontKQ::CFontKQ() { Clear(); }

CFontKQ::~CFontKQ() { Clear(); }

// Returns the font to an empty state with default settings. The destructor, the constructors and
// LoadFromChunk all go through it, so a new owned field has to be released and reset here.
void CFontKQ::Clear() {
  FreeText(faceName_);
  if (fileData_) KQ_FREE(fileData_);
  fileData_ = nullptr;
  fileSize_ = 0;
  // The single glyphs must go before the pointer array and while glyphCount_ still tells how many
  // there are.
  if (glyphsOwnedEach_)
    for (int32_t i = 0; i < glyphCount_; i++) KQ_FREE(glyphs_[i]);
  glyphsOwnedEach_ = false;
  if (glyphs_) KQ_FREE(glyphs_);
  glyphs_ = nullptr;
  if (ownedGlyphs_) KQ_FREE(ownedGlyphs_);
  ownedGlyphs_ = nullptr;
  glyphCount_ = 0;
  if (cache_) GlyphCache_Destroy(cache_);
  cache_ = nullptr;
  FreeTexture();
  if (alphaImage_) KQ_FREE(alphaImage_);
  alphaImage_ = nullptr;
  alphaLength_ = 0;
  // A page entry from the game data is only borrowed; just the debug font's own entry is freed.
  if (ownsPageEntry_) PageEntry_Free(pageEntry_);
  pageEntry_ = nullptr;
  ownsPageEntry_ = false;
  xscale_ = yscale_ = 1.0f;
  size_ = 12;
  bold_ = italic_ = false;
  first_ = 32;
  last_ = 128;
  expansion_ = 0.0f;
  sprite_ = -1;
  texture_ = -1;
  lineHeight_ = 0;
  charset_ = 0;
  antiAlias_ = 0;
  imageWidth_ = imageHeight_ = 0;
}

// Fills the font from an entry whose offsets all count from base. Nothing is range-checked here,
// so Font_CheckChunk must have accepted the chunk first.
bool CFontKQ::LoadFromChunk(const uint8_t* e, uint8_t* base) {
  Clear();
  uint32_t pageOffset = Le_ReadU32(e + 28);
  pageEntry_ = pageOffset ? base + pageOffset : nullptr;
  size_ = Le_ReadS32(e + 8);
  bold_ = Le_ReadU32(e + 12) != 0;
  italic_ = Le_ReadU32(e + 16) != 0;
  uint32_t range = Le_ReadU32(e + 20);
  first_ = int32_t(range & 0xFFFF);
  charset_ = int32_t(range >> 16 & 0xFF);
  // The top byte stores the setting plus one: 4 gives 3, while both 1 and 0 give 0.
  antiAlias_ = (range >> 24) ? int32_t(range >> 24) - 1 : 0;
  last_ = Le_ReadS32(e + 24);
  if (pageEntry_) {
    PageEntryFields f = PageEntry_Read(pageEntry_);
    imageWidth_ = f.width;
    imageHeight_ = f.height;
  }
  xscale_ = Le_ReadF32(e + 32);
  yscale_ = Le_ReadF32(e + 36);
  glyphCount_ = int32_t(Le_ReadU32(e + 40));
  glyphs_ = static_cast<FontGlyph**>(KQ_ALLOC_CLEAR(sizeof(FontGlyph*) * size_t(glyphCount_) + 8));
  // The records are copied: in the game data they need not be 2-byte aligned.
  ownedGlyphs_ = static_cast<FontGlyph*>(KQ_ALLOC_CLEAR(sizeof(FontGlyph) * size_t(glyphCount_) + 8));
  for (int32_t i = 0; i < glyphCount_; i++) {
    std::memcpy(&ownedGlyphs_[i], base + Le_ReadU32(e + 44 + 4 * i), sizeof(FontGlyph));
    glyphs_[i] = &ownedGlyphs_[i];
    // The line height is that of the tallest glyph.
    lineHeight_ = std::max<int32_t>(lineHeight_, glyphs_[i]->height);
  }
  uint32_t faceOffset = Le_ReadU32(e + 4);
  faceName_ = CopyText(faceOffset ? reinterpret_cast<const char*>(base + faceOffset) : "");
  return true;
}

// Binary search, right only while glyphs_ is sorted by character. On a miss the index is left
// untouched.
const FontGlyph* CFontKQ::Search(uint32_t c, int32_t* index) const {
  int32_t lo = 0, hi = glyphCount_ - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    uint32_t g = glyphs_[mid]->character;
    if (c == g) {
      *index = mid;
      return glyphs_[mid];
    }
    if (c < g)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return nullptr;
}

const FontGlyph* CFontKQ::GetGlyph(uint32_t c) {
  int32_t index = -1;
  const FontGlyph* g = Search(c, &index);
  // Unknown characters fall back to the missing-glyph character, which the font may lack as well,
  // so callers must handle null.
  if (!g && c != kMissingGlyphChar) g = Search(kMissingGlyphChar, &index);
  // Measuring text comes through here as well, through GetShift, so it touches the cache just as
  // drawing does.
  if (g && cache_) GlyphCache_Touch(cache_, index, glyphs_[index], antiAlias_ != 0);
  return g;
}

int32_t CFontKQ::GetShift(uint32_t c) {
  const FontGlyph* g = GetGlyph(c);
  return g ? g->shift : 0;
}

int32_t CFontKQ::TextWidth(const uint16_t* text) {
  int32_t w = 0;
  if (!text) return 0;
  // The sum is in unscaled font units; the draw methods apply their scale themselves.
  for (size_t i = 0; text[i]; i++) w += GetShift(text[i]);
  return w;
}

void CFontKQ::InitTexture() {
  FreeTexture();
  // Only a font that carries an alpha image of its own gets a texture from it; fonts of the game
  // data and file fonts have none, and are skipped rather than read from an empty image.
  if (sprite_ >= 0 || !faceName_ || !faceName_[0] || !alphaImage_ || imageWidth_ <= 0 || imageHeight_ <= 0 ||
      alphaLength_ < uint32_t(imageWidth_) * uint32_t(imageHeight_))
    return;
  std::vector<uint32_t> px(size_t(imageWidth_) * imageHeight_);
  // White pixels with the image byte as alpha: 0x80 becomes 0x80FFFFFF, so the texture itself
  // carries no tint.
  for (size_t i = 0; i < px.size(); i++) px[i] = uint32_t(alphaImage_[i]) << 24 | 0xFFFFFF;
  texture_ = AssetGfx_Get().createTexture(px.data(), imageWidth_, imageHeight_);
}

void CFontKQ::FreeTexture() {
  if (texture_ >= 0) AssetGfx_Get().freeTexture(texture_);
  // The reset to -1 makes a second call harmless and lets InitTexture start over.
  texture_ = -1;
}

int32_t CFontKQ::DrawTexture() const {
  if (pageEntry_) {
    int32_t t = PageEntry_Read(pageEntry_).texture;
    // The page's texture comes first; a negative one falls through to the font's own.
    if (t >= 0) return t;
  }
  return texture_;
}

void CFontKQ::GlyphQuadTexCoords(const FontGlyph* g, float rw, float rh, float* s0, float* t0, float* s1,
                                 float* t1) const {
  float e = expansion_;
  if (pageEntry_) {
    PageEntryFields p = PageEntry_Read(pageEntry_);
    *s0 = (p.x + g->x - e) * rw;
    *t0 = (p.y + g->y - e) * rh;
    *s1 = (p.x + g->x + g->width + e) * rw;
    *t1 = (p.y + g->y + g->height + e) * rh;
  } else {
    *s0 = g->x * rw;
    *t0 = g->y * rh;
    *s1 = (g->x + g->width) * rw;
    *t1 = (g->y + g->height) * rh;
  }
}

namespace {

// Two triangles: top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
void WriteQuad(AssetVertexPCT* v, const float (*corner)[2], uint32_t colour, float s0, float t0, float s1,
               float t1, float z) {
  // Corners run clockwise from the top left, and both triangles share the diagonal from 0 to 2.
  static const int order[6] = {0, 1, 2, 2, 3, 0};
  const float uv[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
  for (int i = 0; i < 6; i++) {
    int c = order[i];
    v[i] = {corner[c][0], corner[c][1], z, Corner(colour, c), uv[c][0], uv[c][1]};
  }
}

}  // namespace

void CFontKQ::Draw(float x, float y, const uint16_t* text, uint32_t colour, float alpha) {
  DrawTransformed(x, y, text, xscale_, yscale_, 0.0f, colour, alpha);
}

void CFontKQ::DrawTransformed(float x, float y, const uint16_t* text, float xs, float ys, float angle,
                              uint32_t colour, float alpha) {
  if (!text) return;
  const AssetGfx& gfx = AssetGfx_Get();
  // Angles under a thousandth of a degree take the unrotated path, with sine 0 and cosine 1
  // exactly.
  bool rotated = std::fabs(angle) >= 0.001f;
  // The factor is pi / 180. The screen's y grows downward, so subtracting the sine terms below
  // turns text anticlockwise for positive angles.
  float r = angle * 0.01745329238474369f, s = rotated ? std::sin(r) : 0.0f, c = rotated ? std::cos(r) : 1.0f;
  if (sprite_ >= 0) {
    // The sprite can disappear after the font was built, so it is tested again on every draw.
    if (!SpriteExists(sprite_)) return;
    for (size_t i = 0; text[i]; i++) {
      const FontGlyph* g = GetGlyph(text[i]);
      if (!g) continue;
      // A space only moves the pen. In a sprite font the glyph's width field holds the frame
      // number, which is why it is passed where the frame goes.
      if (g->character != 32 && g_Sprites->draw) {
        float ox = x + c * xs * g->offset, oy = y - s * xs * g->offset;
        g_Sprites->draw(sprite_, g->width, ox, oy, xs, ys, angle, colour, alpha);
      }
      x += c * xs * g->shift;
      y -= s * xs * g->shift;
    }
    return;
  }
  int32_t texture = DrawTexture();
  int32_t tw = 0, th = 0;
  // The reciprocals below need a non-zero texture size.
  if (texture < 0 || !gfx.textureSize(texture, &tw, &th) || tw <= 0 || th <= 0) return;
  float rw = 1.0f / float(tw), rh = 1.0f / float(th), e = expansion_, z = gfx.depth();
  uint32_t vc = AssetGfx_VertexColour(colour, alpha);
  for (size_t i = 0; text[i]; i++) {
    const FontGlyph* g = GetGlyph(text[i]);
    if (!g) continue;
    // A file-font glyph the cache could not take has no image: only the pen moves.
    if (cache_ && uint16_t(g->x) == kGlyphUncached) {
      x += c * xs * g->shift;
      y -= s * xs * g->shift;
      continue;
    }
    AssetVertexPCT* v = gfx.allocVerts(texture, 6);
    // Without room for the vertices the rest of the line is dropped; glyphs already written
    // remain.
    if (!v) return;
    float corner[4][2];
    if (!rotated) {
      float left = x + g->offset * xs;
      corner[0][0] = corner[3][0] = left - e;
      corner[1][0] = corner[2][0] = left + g->width * xs + e;
      corner[0][1] = corner[1][1] = y - e;
      corner[2][1] = corner[3][1] = y + g->height * ys + e;
    } else {
      float ox = x + c * xs * g->offset, oy = y - s * xs * g->offset;
      // (wx, wy) runs along the glyph's top edge and (hx, hy) down its side. At 90 degrees and
      // scale 1 the top edge points straight up by the width and the side points right by the
      // height.
      float wx = c * xs * g->width, wy = -s * xs * g->width, hx = s * ys * g->height, hy = c * ys * g->height;
      corner[0][0] = ox - e, corner[0][1] = oy - e;
      corner[1][0] = ox + wx - e, corner[1][1] = oy + wy - e;
      corner[2][0] = ox + wx + hx + e, corner[2][1] = oy + wy + hy + e;
      corner[3][0] = ox + hx + e, corner[3][1] = oy + hy + e;
    }
    float s0, t0, s1, t1;
    GlyphQuadTexCoords(g, rw, rh, &s0, &t0, &s1, &t1);
    WriteQuad(v, corner, vc, s0, t0, s1, t1, z);
    // The pen follows the rotated baseline, so later glyphs line up with this one.
    x += c * xs * g->shift;
    y -= s * xs * g->shift;
  }
}

void CFontKQ::DrawColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4, float alpha) {
  if (!text) return;
  const AssetGfx& gfx = AssetGfx_Get();
  // A line whose advances sum to 0 takes the left colours throughout.
  float W = float(TextWidth(text)), p = 0;
  auto frac = [&](float v) { return W > 0 ? v / W : 0.0f; };
  uint32_t a = GeneralAlphaByte(alpha, pageEntry_ != nullptr);
  // A corner's vertex colour; on a texture page it also carries the corner's id when ids are on.
  auto vc = [&](uint32_t col, int corner) {
    // The colour conversion supplies the low 24 bits only; alpha comes from GeneralAlphaByte,
    // worked out once for the whole line.
    uint32_t v = a | (AssetGfx_VertexColour(col, 1.0f) & 0xFFFFFF);
    return pageEntry_ ? Corner(v, corner) : v;
  };
  if (sprite_ >= 0) {
    if (!SpriteExists(sprite_)) return;
    int32_t sw = 0, sh = 0;
    g_Sprites->size(sprite_, &sw, &sh);
    for (size_t i = 0; text[i]; i++) {
      const FontGlyph* g = GetGlyph(text[i]);
      if (!g) continue;
      if (g->character != 32 && g_Sprites->drawGeneral) {
        // The top edge blends c1 into c2 and the bottom edge c4 into c3, so the four colours run
        // clockwise from the top left.
        float fl = frac(p), fr = frac(p + g->shift);
        g_Sprites->drawGeneral(sprite_, g->width, 0, 0, float(sw), float(sh), x + g->offset * xscale_, y,
                               xscale_, yscale_, 0, ColourMerge(c1, c2, fl), ColourMerge(c1, c2, fr),
                               ColourMerge(c4, c3, fr), ColourMerge(c4, c3, fl), alpha);
      }
      x += g->shift * xscale_;
      p += g->shift;
    }
    return;
  }
  int32_t texture = DrawTexture();
  if (texture < 0) return;
  // Stays zero for a font on its own texture, whose glyph positions already count from the
  // texture's corner.
  PageEntryFields pe{};
  if (pageEntry_) pe = PageEntry_Read(pageEntry_);
  float sx = pageEntry_ ? xscale_ : 1.0f, sy = pageEntry_ ? yscale_ : 1.0f;
  for (size_t i = 0; text[i]; i++) {
    const FontGlyph* g = GetGlyph(text[i]);
    if (!g) continue;
    float fl = frac(p), fr = frac(p + g->shift);
    gfx.drawGeneral(texture, float(pe.x + g->x), float(pe.y + g->y), g->width, g->height, x + g->offset, y,
                    sx, sy, 0, vc(ColourMerge(c1, c2, fl), 0), vc(ColourMerge(c1, c2, fr), 1),
                    vc(ColourMerge(c4, c3, fr), 2), vc(ColourMerge(c4, c3, fl), 3));
    x += g->shift;
    p += g->shift;
  }
}

void CFontKQ::DrawColourTransformed(float x, float y, const uint16_t* text, float xs, float ys, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  if (!text) return;
  const AssetGfx& gfx = AssetGfx_Get();
  // The gradient is measured along the text before scaling and rotation, so neither shifts the
  // colours.
  float W = float(TextWidth(text)), p = 0;
  auto frac = [&](float v) { return W > 0 ? v / W : 0.0f; };
  float r = angle * 0.01745329238474369f, s = std::sin(r), c = std::cos(r);
  uint32_t a = GeneralAlphaByte(alpha, pageEntry_ != nullptr);
  // A corner's vertex colour; on a texture page it also carries the corner's id when ids are on.
  auto vc = [&](uint32_t col, int corner) {
    uint32_t v = a | (AssetGfx_VertexColour(col, 1.0f) & 0xFFFFFF);
    return pageEntry_ ? Corner(v, corner) : v;
  };
  bool spriteFont = sprite_ >= 0;
  if (spriteFont && !SpriteExists(sprite_)) return;
  // Sprite fonts need no texture; the -1 is never passed on, because the draw below branches on
  // spriteFont first.
  int32_t texture = spriteFont ? -1 : DrawTexture();
  if (!spriteFont && texture < 0) return;
  PageEntryFields pe{};
  if (pageEntry_) pe = PageEntry_Read(pageEntry_);
  int32_t sw = 0, sh = 0;
  if (spriteFont) g_Sprites->size(sprite_, &sw, &sh);
  for (size_t i = 0; text[i]; i++) {
    const FontGlyph* g = GetGlyph(text[i]);
    if (!g) continue;
    // The offset is applied along the rotated baseline, so the glyph's start turns with the text.
    float ox = x + c * g->offset * xs, oy = y - s * g->offset * xs;
    float fl = frac(p), fr = frac(p + g->shift);
    uint32_t k1 = ColourMerge(c1, c2, fl), k2 = ColourMerge(c1, c2, fr), k3 = ColourMerge(c4, c3, fr),
             k4 = ColourMerge(c4, c3, fl);
    if (spriteFont) {
      if (g->character != 32 && g_Sprites->drawGeneral)
        g_Sprites->drawGeneral(sprite_, g->width, 0, 0, float(sw), float(sh), ox, oy, xs, ys, angle, k1, k2,
                               k3, k4, alpha);
    } else {
      // This drawer gets the angle as r, in radians, whereas the sprite source above gets it in
      // degrees.
      gfx.drawGeneral(texture, float(pe.x + g->x), float(pe.y + g->y), g->width, g->height, ox, oy, xs, ys, r,
                      vc(k1, 0), vc(k2, 1), vc(k3, 2), vc(k4, 3));
    }
    x += c * g->shift * xs;
    y -= s * g->shift * xs;
    p += g->shift;
  }
}

// Sprite fonts.
CFontKQ::CFontKQ(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
  Clear();
  size_t length = characters ? std::strlen(characters) : 0;
  // Every decoded character uses at least one byte, so the byte length is room enough.
  std::vector<uint32_t> decoded(length + 1);
  size_t n = Font_Utf8Decode(characters ? characters : "", decoded.data(), decoded.size());
  std::vector<SpriteCode> codes(n);
  // The position in the text is the frame number: the third character uses frame 2.
  for (size_t i = 0; i < n; i++) codes[i] = {decoded[i], int32_t(std::min<size_t>(i, INT32_MAX))};
  BuildSpriteFont(sprite, codes.data(), n, proportional, separation);
}

CFontKQ::CFontKQ(int32_t sprite, const std::vector<SpriteCode>& codes, bool proportional,
                 int32_t separation) {
  Clear();
  BuildSpriteFont(sprite, codes.data(), codes.size(), proportional, separation);
}

void CFontKQ::BuildSpriteFont(int32_t sprite, const SpriteCode* codes, size_t n, bool proportional,
                              int32_t separation) {
  // A missing sprite leaves the font as Clear made it, without glyphs, so it measures as 0 and
  // draws nothing.
  if (!SpriteExists(sprite)) return;
  sprite_ = sprite;
  int32_t frames = g_Sprites->frameCount(sprite);
  if (frames < 0) frames = 0;
  // The counting pass and the filling pass share this test; if they differed, the arrays would be
  // the wrong size.
  auto kept = [&](const SpriteCode& c) { return c.code != 0 && c.frame >= 0 && c.frame < frames; };
  bool hasSpace = false;
  int32_t count = 0;
  for (size_t i = 0; i < n; i++) {
    hasSpace = hasSpace || codes[i].code == 32;
    count += kept(codes[i]) ? 1 : 0;
  }
  // Makes room for the space glyph added after the loop.
  if (!hasSpace) count++;
  int32_t sw = 0, sh = 0;
  g_Sprites->size(sprite, &sw, &sh);
  ownedGlyphs_ = static_cast<FontGlyph*>(KQ_ALLOC_CLEAR(sizeof(FontGlyph) * size_t(count) + 8));
  glyphs_ = static_cast<FontGlyph**>(KQ_ALLOC_CLEAR(sizeof(FontGlyph*) * size_t(count) + 8));
  int32_t largest = -999, k = 0;
  for (size_t i = 0; i < n; i++) {
    if (!kept(codes[i])) continue;
    int32_t frame = codes[i].frame;
    FontGlyph& g = ownedGlyphs_[k];
    int32_t left = 0, right = sw;
    if (proportional && g_Sprites->frameExtent) g_Sprites->frameExtent(sprite, frame, &left, &right);
    g.character = uint16_t(codes[i].code);
    // Holds the frame to draw, not a width; the draw methods rely on this for sprite fonts.
    g.width = int16_t(frame);
    g.height = int16_t(sh);
    // For a frame whose extent is 3 to 11 with separation 2, the shift is 10 and the offset -3,
    // which puts the left edge of the extent on the pen.
    g.shift = int16_t(right - left + separation);
    g.offset = int16_t(-left);
    largest = std::max<int32_t>(largest, g.shift);
    glyphs_[k++] = &g;
  }
  if (!hasSpace) {
    FontGlyph& g = ownedGlyphs_[k];
    g.character = 32;
    g.width = 0;
    g.height = int16_t(sh);
    // The added space advances as far as the widest glyph.
    g.shift = int16_t(largest);
    glyphs_[k++] = &g;
  }
  glyphCount_ = k;
  lineHeight_ = sh;
  // Only the pointers are reordered. The records stay where they are, so ownedGlyphs_ remains the
  // block to free.
  SortGlyphs(glyphs_, glyphCount_);
  first_ = glyphCount_ ? glyphs_[0]->character : 0;
  last_ = first_ + glyphCount_;
}

// The debug font.
CFontKQ::CFontKQ(int32_t debugTexture) {
  Clear();
  faceName_ = CopyText("debug");
  size_ = 10;
  antiAlias_ = 3;
  first_ = 32;
  last_ = 136;
  expansion_ = 0.5f;
  glyphCount_ = 105;
  ownedGlyphs_ = static_cast<FontGlyph*>(KQ_ALLOC_CLEAR(sizeof(FontGlyph) * 105));
  glyphs_ = static_cast<FontGlyph**>(KQ_ALLOC_CLEAR(sizeof(FontGlyph*) * 105));
  for (int32_t i = 0; i < 105; i++) {
    FontGlyph& g = ownedGlyphs_[i];
    const uint8_t* t = kDebugGlyphTable[i];
    // Entry i is character 32 + i, so the 105 glyphs run from 32 to 136 already in order and need
    // no sort.
    g = {uint16_t(32 + i), t[0], t[1], t[2], t[3], t[2], 0};
    glyphs_[i] = &g;
    lineHeight_ = std::max<int32_t>(lineHeight_, g.height);
  }
  uint8_t* entry = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(kPageEntryBytes));
  // The entry spans the whole 256 by 128 texture, which lets the debug font use the same
  // page-entry path as fonts from the game data.
  PageEntry_Write(entry, {0, 0, 256, 128, 0, 0, 256, 128, 256, 128, int16_t(debugTexture)});
  pageEntry_ = entry;
  // Makes Clear free this entry, which unlike the others was allocated here.
  ownsPageEntry_ = true;
  imageWidth_ = 256;
  imageHeight_ = 128;
}

// ---- the table ----------------------------------------------------------------------------------

void Font_Init() {
  FontFreeType_Init();
  // Deleting fonts and names empties the table for a load, a data clear and Font_Free alike. Null
  // slots left by Font_Delete are harmless to delete.
  for (CFontKQ* f : g_Fonts) delete f;
  for (char* n : g_FontNames)
    if (n) KQ_FREE(n);
  g_Fonts.clear();
  g_FontNames.clear();
  g_Fonts.shrink_to_fit();
  g_FontNames.shrink_to_fit();
  // The table lies in the chunk being let go, so the pointer must not outlast it.
  g_CodeTable = nullptr;
}

// Verifies every offset that Font_Load and LoadFromChunk later follow without testing. The body is
// a list of entry offsets, then the records, then the code table in its last 512 bytes.
bool Font_CheckChunk(ChunkCheck* c) {
  uint32_t count = 0;
  if (c->bodyEnd - c->bodyStart < 4) return true;  // an empty chunk holds no fonts
  if (!ChunkCheck_List(c, c->bodyStart, &count, "font list")) return false;
  // A chunk without fonts may also lack the code table (font_add_sprite then takes codes as they are).
  if (count > 0 && uint64_t(c->bodyEnd - c->bodyStart) < 4 + 4ull * count + 512)
    return ChunkCheck_Fail(c, c->bodyStart, "no room for the font code table after %u fonts", count);
  // 256 codes of two bytes each. With no fonts the body may be shorter than that, but then the
  // loop that uses this value does not run.
  uint32_t tableStart = c->bodyEnd - 512;
  // Records must end before the code table. The sum is 64-bit, so a large offset cannot wrap back
  // into range.
  auto inside = [&](uint32_t at, uint64_t bytes) { return at >= c->bodyStart && at + bytes <= tableStart; };
  for (uint32_t i = 0; i < count; i++) {
    uint32_t field = c->bodyStart + 4 + 4 * i, e = 0;
    std::memcpy(&e, c->data + field, 4);
    // A zero offset marks an empty slot, which Font_Load keeps as a null font.
    if (e == 0) continue;
    // The fixed part comes first because the glyph count, at offset 40, can be read only once it
    // is known to lie inside; the full length is tested after that.
    if (!inside(e, 44)) return ChunkCheck_Fail(c, field, "font %u: entry outside the chunk", i);
    uint32_t name = 0, face = 0, page = 0, glyphs = 0;
    std::memcpy(&name, c->data + e, 4);
    std::memcpy(&face, c->data + e + 4, 4);
    std::memcpy(&page, c->data + e + 28, 4);
    std::memcpy(&glyphs, c->data + e + 40, 4);
    if (!ChunkCheck_Text(c, e, name, false, "font name") ||
        !ChunkCheck_Text(c, e + 4, face, true, "face name"))
      return false;
    if (page && uint64_t(page) + kPageEntryBytes > c->size)
      return ChunkCheck_Fail(c, e + 28, "font %u: texture-page entry outside the data", i);
    if (!inside(e, 44 + 4ull * glyphs))
      return ChunkCheck_Fail(c, e + 40, "font %u: %u glyphs do not fit", i, glyphs);
    uint32_t previous = 0;
    for (uint32_t k = 0; k < glyphs; k++) {
      uint32_t g = 0;
      std::memcpy(&g, c->data + e + 44 + 4 * k, 4);
      if (!inside(g, 16))
        return ChunkCheck_Fail(c, e + 44 + 4 * k, "font %u: glyph %u outside the chunk", i, k);
      uint16_t ch = 0;
      std::memcpy(&ch, c->data + g, 2);
      // The search is binary: glyphs out of order would hide characters.
      if (k > 0 && ch < previous) return ChunkCheck_Fail(c, g, "font %u: glyphs not sorted by character", i);
      // Equal neighbours pass, since only a smaller character breaks the order.
      previous = ch;
    }
  }
  return true;
}

bool Font_Load(uint8_t* body, uint32_t length, uint8_t* base) {
  // A chunk too short for a count is accepted and leaves the current table as it is.
  if (length < 4) return true;
  uint32_t n = Le_ReadU32(body);
  Font_Init();
  g_Fonts.assign(n, nullptr);
  g_FontNames.assign(n, nullptr);
  // The code table is optional for a chunk without fonts; then Font_CodeTableEntry returns the
  // position itself.
  g_CodeTable = length >= 4 + 4ull * n + 512 ? body + length - 512 : nullptr;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t off = Le_ReadU32(body + 4 + 4 * i);
    // The slot stays null, so later fonts keep the index they have in the chunk.
    if (!off) continue;
    CFontKQ* f = new CFontKQ();
    f->LoadFromChunk(base + off, base);
    g_Fonts[i] = f;
    FreeText(g_FontNames[i]);
    // The first word of an entry is the offset of the font's name.
    g_FontNames[i] = CopyText(reinterpret_cast<const char*>(base + Le_ReadU32(base + off)));
  }
  return true;
}

void Font_RegisterLoader() {
  GameData_RegisterChunkLoader(ChunkCodeOf("FONT"), Font_Load, Font_CheckChunk);
  // Font_Init serves as the clear step as well, so clearing the game data also drops fonts added
  // at run time.
  GameData_RegisterClear(CLEAR_FONT, Font_Init);
}

int32_t Font_Number() { return int32_t(g_Fonts.size()); }
bool Font_Exists(int32_t i) { return i >= 0 && i < Font_Number() && g_Fonts[i]; }
const char* Font_GetName(int32_t i) {
  // An empty slot and an index out of range both give this text, so the result is never null.
  return Font_Exists(i) && g_FontNames[i] ? g_FontNames[i] : "<undefined>";
}
// Unlike Font_Exists this returns the slot itself, so callers have to expect null for a deleted
// font.
CFontKQ* Font_Data(int32_t i) { return i >= 0 && i < Font_Number() ? g_Fonts[i] : nullptr; }

int32_t Font_Find(const char* name) {
  if (!name) return -1;
  // The match is exact and case-sensitive, and the lowest index wins.
  for (int32_t i = 0; i < Font_Number(); i++)
    if (g_Fonts[i] && g_FontNames[i] && std::strcmp(g_FontNames[i], name) == 0) return i;
  return -1;
}

namespace {

// The table takes ownership of the font. New fonts go at the end even when earlier slots are
// empty, and both vectors grow together to stay parallel. With three slots in the table the next
// font is named __newfont3.
int32_t Append(CFontKQ* font) {
  int32_t index = Font_Number();
  g_Fonts.push_back(font);
  char name[32];
  std::snprintf(name, sizeof name, "__newfont%d", index);
  g_FontNames.push_back(CopyText(name));
  return index;
}

// The characters of frames 0 .. frames - 1: frame i is the code at position first + i, taken from the
// code table or as it is. Positions that give no character (outside the table's 256 entries, 0, or
// past what a glyph record holds) are left out and their frames stay unused, so every other frame
// keeps its own code, and a sprite of very many frames costs no more than the codes there are.
std::vector<CFontKQ::SpriteCode> Codes(int32_t first, int32_t frames, bool fromTable) {
  std::vector<CFontKQ::SpriteCode> codes;
  const int64_t last = fromTable ? 255 : 0xFFFF;
  int64_t from = std::max<int64_t>(first, fromTable ? 0 : 1);
  // With first = 250 and 10 frames from the table, positions 250 to 255 supply frames 0 to 5 and
  // the other four frames go unused. With first = -2 the scan starts at position 0, which belongs
  // to frame 2.
  int64_t to = std::min<int64_t>(int64_t(first) + frames - 1, last);
  for (int64_t p = from; p <= to; p++) {
    uint32_t code = fromTable ? Font_CodeTableEntry(int32_t(p)) : uint32_t(p);
    if (code) codes.push_back({code, int32_t(p - first)});
  }
  return codes;
}

int32_t FrameCount(int32_t sprite) {
  // A missing sprite counts as having no frames, so Codes returns an empty list for it.
  return SpriteExists(sprite) ? std::max(0, g_Sprites->frameCount(sprite)) : 0;
}

}  // namespace

uint16_t Font_CodeTableEntry(int32_t i) {
  if (i < 0 || i > 255) return 0;
  return g_CodeTable ? Le_ReadU16(g_CodeTable + 2 * i) : uint16_t(i);
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  // Codes go through the chunk's table here, whereas Font_ReplaceSprite takes them as they are. A
  // missing sprite still yields an index, with an empty font behind it.
  return Append(new CFontKQ(sprite, Codes(first, FrameCount(sprite), true), proportional, separation));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
  return Append(new CFontKQ(sprite, characters, proportional, separation));
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  if (index < 0 || index >= Font_Number()) return false;
  std::vector<CFontKQ::SpriteCode> codes = Codes(first, FrameCount(sprite), false);
  // Only the font is exchanged; index and name stay. An emptied slot is accepted too, since
  // deleting null does nothing.
  delete g_Fonts[index];
  g_Fonts[index] = new CFontKQ(sprite, codes, proportional, separation);
  return true;
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation) {
  if (index < 0 || index >= Font_Number()) return false;
  delete g_Fonts[index];
  g_Fonts[index] = new CFontKQ(sprite, characters, proportional, separation);
  return true;
}

int32_t Font_Add(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
  return Append(new CFontKQ(fileName ? fileName : "", size, bold, italic, first, last));
}

bool Font_Delete(int32_t index) {
  if (!Font_Exists(index)) return false;
  delete g_Fonts[index];
  // The slot is kept as null and not erased, because erasing would renumber every later font.
  g_Fonts[index] = nullptr;
  FreeText(g_FontNames[index]);
  return true;
}

void Font_InitTextures() {
  // InitTexture releases any earlier texture first, so repeated calls do not pile up textures.
  for (CFontKQ* f : g_Fonts)
    if (f) f->InitTexture();
}

void Font_FreeTextures() {
  for (CFontKQ* f : g_Fonts)
    if (f) f->FreeTexture();
}

void Font_Free() {
  Font_FreeTextures();
  Font_Init();
  Font_DeleteDefault();
}

CFontKQ* Font_CreateDefault(int32_t texture) {
  // The texture matters only on the first call; later calls return the existing font whatever they
  // pass. The font stays owned here until Font_DeleteDefault.
  if (!g_DebugFont) g_DebugFont = new CFontKQ(texture);
  return g_DebugFont;
}

void Font_DeleteDefault() {
  delete g_DebugFont;
  // The reset lets Font_CreateDefault build a new font, possibly on another texture.
  g_DebugFont = nullptr;
}
