// Fonts rendered from font files at run time: glyph metrics from FreeType when the font is added,
// glyph images rendered on first use into a glyph-cache texture of fixed cells, the cell filled
// longest ago being reused.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "assets/asset_files.h"
#include "assets/asset_gfx.h"
#include "assets/font.h"
#include "assets/font_internal.h"
#include "assets/freetype_library.h"

struct GlyphCacheCell {
  GlyphCacheCell* next = nullptr;
  GlyphCacheCell* prev = nullptr;
  FontGlyph* glyph = nullptr;
  int32_t x = 0, y = 0;
  int64_t frame = -1;
};

struct GlyphCacheState {
  GlyphCacheCell* head = nullptr;  // filled most recently
  GlyphCacheCell* tail = nullptr;  // next to refill
  int32_t texture = -1;
  int32_t count = 0;
  FT_Face face = nullptr;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t textureWidth = 0, textureHeight = 0;
  int32_t gapX = 2, gapY = 2;
  int32_t ascender = 0;  // 26.6
  std::vector<GlyphCacheCell> cells;
  std::vector<GlyphCacheCell*> glyphCells;  // per glyph, parallel to the sorted glyphs
  std::vector<uint32_t> pixels;             // the texture's pixel copy
};

namespace {

FT_Library g_FreeType = nullptr;
int32_t g_CacheSize = 1024;
bool g_AddAntiAlias = true;

int32_t Ceil64(FT_Pos v) { return int32_t((v + 63) >> 6); }

constexpr uint32_t kClearCell = 0x00FFFFFFu;  // white, alpha 0

void CacheInit(GlyphCacheState* c, int32_t w, int32_t h, FT_Face face) {
  // Cell positions are 16-bit and 0xFFFF marks an uncached glyph, so the texture stays well below that.
  w = std::clamp(w, 8, 8192);
  h = std::clamp(h, 8, 8192);
  c->face = face;
  c->textureWidth = w;
  c->textureHeight = h;
  c->pixels.assign(size_t(w) * h, kClearCell);
  c->texture = AssetGfx_Get().createTexture(c->pixels.data(), w, h);
  c->cellWidth = Ceil64(face->size->metrics.max_advance);
  c->cellHeight = Ceil64(face->size->metrics.height);
  int32_t cw = std::max(c->cellWidth, 1), ch = std::max(c->cellHeight, 1);
  int32_t columns = (w - 4) / (cw + 2), rows = (h - 4) / (ch + 2);
  // A cell larger than the texture gives no cells: such a font measures but draws nothing.
  int32_t count = columns > 0 && rows > 0 ? columns * rows : 0;
  c->cells.resize(size_t(count));
  int32_t x = 2, y = 2;
  for (int32_t i = 0; i < count; i++) {
    GlyphCacheCell& cell = c->cells[size_t(i)];
    cell.x = x;
    cell.y = y;
    cell.next = i + 1 < count ? &c->cells[size_t(i) + 1] : nullptr;
    cell.prev = i > 0 ? &c->cells[size_t(i) - 1] : nullptr;
    x += cw + 2;
    if (x > w - cw) {
      x = 2;
      y += ch + 2;
    }
  }
  c->count = count;
  c->head = count ? &c->cells.front() : nullptr;
  c->tail = count ? &c->cells.back() : nullptr;
}

// Renders one glyph into the cell filled longest ago.
GlyphCacheCell* CacheFill(GlyphCacheState* c, FontGlyph* g, int64_t frame, bool antiAlias) {
  GlyphCacheCell* cell = c->tail;
  if (!cell) return nullptr;
  if (cell != c->head) {
    c->tail = cell->prev;
    c->tail->next = nullptr;
    cell->prev = nullptr;
    cell->next = c->head;
    c->head->prev = cell;
    c->head = cell;
  }
  const AssetGfx& gfx = AssetGfx_Get();
  if (cell->glyph) {
    // Quads of this frame may still show the old image: draw them before it is replaced.
    if (cell->frame == frame) gfx.flush();
    cell->glyph->x = int16_t(kGlyphUncached);
    cell->glyph->y = int16_t(kGlyphUncached);
    for (GlyphCacheCell*& p : c->glyphCells)
      if (p == cell) p = nullptr;
  }
  cell->glyph = g;
  g->x = int16_t(cell->x);
  g->y = int16_t(cell->y);
  int32_t W = c->textureWidth, H = c->textureHeight;
  int32_t cw = std::min(c->cellWidth, W - cell->x), ch = std::min(c->cellHeight, H - cell->y);
  for (int32_t r = 0; r < ch; r++)
    std::fill_n(&c->pixels[size_t(cell->y + r) * W + cell->x], std::max(cw, 0), kClearCell);
  FT_Face face = c->face;
  const FreeTypeLibrary* ft = FreeType();  // loaded: the face was made with it
  FT_UInt index = ft->Get_Char_Index(face, g->character);
  if (ft->Load_Glyph(face, index, 0) == 0 &&
      ft->Render_Glyph(face->glyph, antiAlias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
    const FT_Bitmap& b = face->glyph->bitmap;
    int32_t top = Ceil64(c->ascender - face->glyph->metrics.horiBearingY);
    for (int32_t r = 0; r < int32_t(b.rows); r++) {
      // Copies are clipped to the cell, so a large glyph never spills into its neighbours.
      int32_t ty = top + r;
      if (ty < 0 || ty >= ch) continue;
      const uint8_t* src = b.buffer + int64_t(r) * b.pitch;
      uint32_t* dst = &c->pixels[size_t(cell->y + ty) * W + cell->x];
      int32_t n = std::min(int32_t(b.width), cw);
      for (int32_t x = 0; x < n; x++) {
        uint32_t a;
        switch (b.pixel_mode) {
          case FT_PIXEL_MODE_MONO: a = (src[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0; break;
          case FT_PIXEL_MODE_GRAY:
          case FT_PIXEL_MODE_LCD:
          case FT_PIXEL_MODE_LCD_V: a = src[x]; break;
          case FT_PIXEL_MODE_GRAY2: a = (src[x >> 2] >> (6 - 2 * (x & 3)) & 3) * 63; break;
          case FT_PIXEL_MODE_GRAY4: a = (src[x >> 1] >> (4 - 4 * (x & 1)) & 15) * 7; break;
          default: n = 0; continue;
        }
        dst[x] = a << 24 | 0xFFFFFF;
      }
    }
  }
  if (cw > 0 && ch > 0)
    gfx.updateRegion(c->texture, &c->pixels[size_t(cell->y) * W + cell->x], W, cell->x, cell->y, cw, ch);
  return cell;
}

}  // namespace

// FreeType is loaded and set up when a font is first added from a file, not at every start. Each
// game starts with the settings' start values: a page of 1,024 and anti-aliasing on.
void FontFreeType_Init() {
  g_CacheSize = 1024;
  g_AddAntiAlias = true;
}

namespace {
FT_Library Library() {
  if (g_FreeType) return g_FreeType;
  const FreeTypeLibrary* ft = FreeType();
  if (!ft) return nullptr;
  FT_Error e = ft->Init_FreeType(&g_FreeType);
  if (e) {
    ReleaseConsole->Output("Error while initialising FreeType %d\n", e);
    g_FreeType = nullptr;
  }
  return g_FreeType;
}
}  // namespace

void Font_SetCacheTextureSize(int32_t size) { g_CacheSize = size; }
int32_t Font_GetCacheTextureSize() { return g_CacheSize; }
void Font_SetAddAntiAlias(bool on) { g_AddAntiAlias = on; }
bool Font_GetAddAntiAlias() { return g_AddAntiAlias; }

void GlyphCache_Touch(GlyphCacheState* c, int32_t i, FontGlyph* g, bool antiAlias) {
  if (i < 0 || size_t(i) >= c->glyphCells.size()) return;
  int64_t frame = AssetGfx_Get().frameNumber();
  if (uint16_t(g->x) == kGlyphUncached && uint16_t(g->y) == kGlyphUncached) {
    GlyphCacheCell* cell = CacheFill(c, g, frame, antiAlias);
    if (cell) c->glyphCells[size_t(i)] = cell;
  }
  if (GlyphCacheCell* cell = c->glyphCells[size_t(i)]) cell->frame = frame;
}

void GlyphCache_Destroy(GlyphCacheState* c) {
  // The texture is the font's own and is freed with it.
  if (c->face) FreeType()->Done_Face(c->face);
  delete c;
}

bool GlyphCache_Cached(const GlyphCacheState* c, int32_t glyphIndex) {
  return glyphIndex >= 0 && size_t(glyphIndex) < c->glyphCells.size() && c->glyphCells[size_t(glyphIndex)];
}
int32_t GlyphCache_CellCount(const GlyphCacheState* c) { return c->count; }
int32_t GlyphCache_TextureWidth(const GlyphCacheState* c) { return c->textureWidth; }
const uint32_t* GlyphCache_Pixels(const GlyphCacheState* c) { return c->pixels.data(); }

CFontKQ::CFontKQ(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
  Clear();
  size_t n = std::strlen(fileName);
  faceName_ = static_cast<char*>(KQ_ALLOC(n + 1));
  std::memcpy(faceName_, fileName, n + 1);
  size_ = size;
  bold_ = bold;
  italic_ = italic;
  first_ = first < 0 ? 0 : first;
  last_ = last > 255 ? 255 : last;
  charset_ = 0;
  antiAlias_ = g_AddAntiAlias ? 3 : 0;
  LoadFreeType();
  if (texture_ < 0) InitTexture();
}

bool CFontKQ::LoadFreeType() {
  std::string bytes;
  FT_Library library = Library();
  if (!library || !AssetFile_Read(faceName_, &bytes)) {
    ReleaseConsole->Output("FreeType :: unable to find font file %s\n", faceName_);
    return false;
  }
  size_t length = bytes.size();
  uint8_t* data = static_cast<uint8_t*>(KQ_ALLOC(length + 1));
  std::memcpy(data, bytes.data(), length);
  fileData_ = data;
  fileSize_ = length;
  const FreeTypeLibrary* ft = FreeType();
  FT_Face face = nullptr;
  FT_Error e = ft->New_Memory_Face(library, data, FT_Long(length), 0, &face);
  if (e) {
    ReleaseConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, faceName_);
    return false;
  }
  auto fail = [&](const char* what) {
    ReleaseConsole->Output("FreeType :: error = %08x(%d) :: %s\n", e, e, what);
    ft->Done_Face(face);
    return false;
  };
  // Sizes beyond a sane pixel height are refused rather than handed to the rasteriser (glyph metrics
  // are 16-bit). Sizes of 0 and below go to the library, which takes them as its smallest size.
  if (size_ > 2048) e = FT_Err_Invalid_Pixel_Size;
  if (e || (e = ft->Set_Char_Size(face, 0, FT_F26Dot6(size_) * 64, 96, 96)))
    return fail("Unable to set font pixel size");
  if ((e = ft->Select_Charmap(face, FT_ENCODING_UNICODE)))
    return fail("Unable to select unicode font character map");
  FT_Pos ascender = face->size->metrics.ascender;
  std::vector<FT_ULong> codes;
  FT_UInt gi = 0;
  for (FT_ULong ch = ft->Get_First_Char(face, &gi); gi != 0; ch = ft->Get_Next_Char(face, ch, &gi))
    if (ch <= 0xFFFF) codes.push_back(ch);  // glyph records hold 16-bit characters
  glyphCount_ = int32_t(codes.size()) + 1;
  glyphs_ = static_cast<FontGlyph**>(KQ_ALLOC_CLEAR(sizeof(FontGlyph*) * size_t(glyphCount_)));
  glyphsOwnedEach_ = true;
  auto make = [](FontGlyph v) {
    FontGlyph* g = static_cast<FontGlyph*>(KQ_ALLOC(sizeof(FontGlyph)));
    *g = v;
    return g;
  };
  int32_t spaceShift = 0;
  if (ft->Load_Glyph(face, ft->Get_Char_Index(face, 32), 0) == 0)
    spaceShift = Ceil64(face->glyph->metrics.horiAdvance);
  glyphs_[0] = make({32, 0, 0, 0, 0, int16_t(spaceShift), 0});
  for (size_t k = 0; k < codes.size(); k++) {
    FontGlyph v{uint16_t(codes[k]), int16_t(kGlyphUncached), int16_t(kGlyphUncached), 0, 0, 0, 0};
    if (ft->Load_Glyph(face, ft->Get_Char_Index(face, codes[k]), 0) == 0) {
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      v.width = int16_t(Ceil64(m.width));
      v.height = int16_t(Ceil64(ascender - m.horiBearingY + m.height));
      v.shift = int16_t(Ceil64(m.horiAdvance));
      v.offset = int16_t(Ceil64(m.horiBearingX));
    }
    glyphs_[k + 1] = make(v);
  }
  std::stable_sort(glyphs_, glyphs_ + glyphCount_,
                   [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
  lineHeight_ = Ceil64(face->size->metrics.height);
  cache_ = new GlyphCacheState();
  cache_->ascender = int32_t(ascender);
  CacheInit(cache_, g_CacheSize, g_CacheSize, face);
  cache_->glyphCells.assign(size_t(glyphCount_), nullptr);
  texture_ = cache_->texture;
  expansion_ = 0.0f;
  return true;
}
