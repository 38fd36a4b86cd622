// Fonts: the font table, the font object with its sorted glyphs, glyph search with the U+25AF
// fallback, measuring, the four ways of drawing one line, sprite fonts and the built-in debug font.
// Fonts rendered from font files at run time (font_add) are in font_freetype.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gamedata/chunk_check.h"

// Seven 16-bit values; in the game data, 16-byte records whose last u16 is unread.
struct FontGlyph {
  uint16_t character;
  int16_t x, y;
  int16_t width, height;
  int16_t shift;   // advance to the next character
  int16_t offset;  // pen to the glyph's left edge
};
static_assert(sizeof(FontGlyph) == 14, "the first 14 bytes of a glyph record");

constexpr uint16_t kGlyphUncached = 0xFFFF;
constexpr uint16_t kMissingGlyphChar = 0x25AF;

struct GlyphCacheCell;
struct GlyphCacheState;

// What sprite fonts need of sprites (the sprite module plugs it in).
struct FontSpriteSource {
  bool (*exists)(int32_t sprite);
  int32_t (*frameCount)(int32_t sprite);
  void (*size)(int32_t sprite, int32_t* width, int32_t* height);
  // The frame's horizontal extent inside the sprite: left and right (exclusive).
  void (*frameExtent)(int32_t sprite, int32_t frame, int32_t* left, int32_t* right);
  void (*draw)(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
               uint32_t colour, float alpha);
  // Part of a frame with four corner colours.
  void (*drawGeneral)(int32_t sprite, int32_t frame, float left, float top, float width, float height,
                      float x, float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                      uint32_t c3, uint32_t c4, float alpha);
};
void Font_SetSpriteSource(const FontSpriteSource* source);
// The source as installed (every member null until then).
const FontSpriteSource& Font_SpriteSource();

class CFontKQ {
 public:
  CFontKQ();
  // The built-in debug font over a 256 x 128 texture.
  explicit CFontKQ(int32_t debugTexture);
  // A sprite font over `characters` (UTF-8).
  CFontKQ(int32_t sprite, const char* characters, bool proportional, int32_t separation);
  // A sprite font of these characters, each drawn with its own frame; frames no character names
  // stay unused.
  struct SpriteCode {
    uint32_t code;
    int32_t frame;
  };
  CFontKQ(int32_t sprite, const std::vector<SpriteCode>& codes, bool proportional, int32_t separation);
  // A font rendered from a font file at run time.
  CFontKQ(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
  virtual ~CFontKQ();

  bool LoadFromChunk(const uint8_t* entry, uint8_t* base);
  void Clear();
  const FontGlyph* GetGlyph(uint32_t character);
  int32_t GetShift(uint32_t character);
  int32_t TextWidth(const uint16_t* text);
  int32_t TextHeight(const uint16_t*) const { return lineHeight_; }

  void Draw(float x, float y, const uint16_t* text, uint32_t colour, float alpha);
  void DrawTransformed(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                       uint32_t colour, float alpha);
  void DrawColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                  float alpha);
  void DrawColourTransformed(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                             uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

  // The page entry when the font has one (as a handle the caller validates), else the texture id.
  const uint8_t* GetPageEntry() const { return pageEntry_; }
  int32_t GetTextureId() const { return texture_; }
  void InitTexture();
  void FreeTexture();

  const char* GetFontName() const { return faceName_ ? faceName_ : ""; }
  int32_t GetSize() const { return size_; }
  bool GetBold() const { return bold_; }
  bool GetItalic() const { return italic_; }
  int32_t GetFirst() const { return first_; }
  int32_t GetLast() const { return last_; }
  int32_t GetCharset() const { return charset_; }
  int32_t GetAntiAlias() const { return antiAlias_; }
  int32_t GetSprite() const { return sprite_; }
  int32_t GetLineHeight() const { return lineHeight_; }
  int32_t GetGlyphCount() const { return glyphCount_; }
  const FontGlyph* GetGlyphAt(int32_t i) const { return glyphs_[i]; }
  float GetXScale() const { return xscale_; }
  float GetYScale() const { return yscale_; }
  int32_t GetImageWidth() const { return imageWidth_; }
  int32_t GetImageHeight() const { return imageHeight_; }
  // File fonts: the glyph cache (null for other fonts).
  GlyphCacheState* GetCache() const { return cache_; }

 private:
  friend struct FontFreeType;
  const FontGlyph* Search(uint32_t character, int32_t* index) const;
  // The texture a texture font draws with, -1 for none.
  int32_t DrawTexture() const;
  bool LoadFreeType();
  void BuildSpriteFont(int32_t sprite, const SpriteCode* codes, size_t count, bool proportional,
                       int32_t separation);
  void GlyphQuadTexCoords(const FontGlyph* g, float rw, float rh, float* s0, float* t0, float* s1,
                          float* t1) const;

  char* faceName_ = nullptr;
  int32_t size_ = 12;
  bool bold_ = false, italic_ = false;
  int32_t charset_ = 0;
  int32_t antiAlias_ = 0;
  int32_t first_ = 32, last_ = 128;
  int32_t sprite_ = -1;
  int32_t imageWidth_ = 0, imageHeight_ = 0;
  int32_t lineHeight_ = 0;
  uint8_t* alphaImage_ = nullptr;
  uint32_t alphaLength_ = 0;
  int32_t texture_ = -1;
  const uint8_t* pageEntry_ = nullptr;
  bool ownsPageEntry_ = false;
  int32_t glyphCount_ = 0;
  FontGlyph** glyphs_ = nullptr;
  // Sprite and debug fonts: the block holding their glyph records; file fonts own each record.
  FontGlyph* ownedGlyphs_ = nullptr;
  bool glyphsOwnedEach_ = false;
  float xscale_ = 1.0f, yscale_ = 1.0f;
  float expansion_ = 0.0f;
  uint8_t* fileData_ = nullptr;
  size_t fileSize_ = 0;
  GlyphCacheState* cache_ = nullptr;
};

// The font table.
void Font_Init();
bool Font_Load(uint8_t* body, uint32_t length, uint8_t* base);
// Checks a FONT chunk's layout before anything reads it.
bool Font_CheckChunk(ChunkCheck* check);
// Registers the FONT loader, its check and the table clearing with the dispatcher.
void Font_RegisterLoader();
int32_t Font_Number();
bool Font_Exists(int32_t index);
const char* Font_GetName(int32_t index);
int32_t Font_Find(const char* name);
CFontKQ* Font_Data(int32_t index);
int32_t Font_Add(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
bool Font_Delete(int32_t index);
void Font_InitTextures();
void Font_FreeTextures();
void Font_Free();
// The built-in debug font, made on first need; `texture` is the wrapped 256 x 128 debug image.
CFontKQ* Font_CreateDefault(int32_t texture);
// Deleted when text drawing resets; made again on next need.
void Font_DeleteDefault();
// The code of 8-bit code i from the FONT chunk's table (i itself without a table).
uint16_t Font_CodeTableEntry(int32_t i);

// Settings of fonts added later from files. The cache size is the side of each new file font's glyph
// cache texture: font_set_dynamic_texture_size, font_get_dynamic_texture_size and the variable
// font_texture_page_size all act on it.
void Font_SetCacheTextureSize(int32_t size);
int32_t Font_GetCacheTextureSize();
void Font_SetAddAntiAlias(bool on);
bool Font_GetAddAntiAlias();

// The built-in debug glyph table: x, y, width, height of characters 32..136.
extern const uint8_t kDebugGlyphTable[105][4];

size_t UTF16_Length(const uint16_t* text);
// Decodes UTF-8 into code points (invalid bytes become U+FFFD); returns the count written.
size_t Font_Utf8Decode(const char* text, uint32_t* out, size_t capacity);
